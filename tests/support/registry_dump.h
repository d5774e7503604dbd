// The keys and values below a registry key as text, one line each, for
// tests that compare whole trees: "Key\Sub" for a key, "Key\Sub @ = s 'text'"
// for its default value and "Key\Sub Name = d 7" or "= b 0a0b" or
// "= type 9 0a0b" for named values; keys in enumeration order, values in
// the order they were set. "" when the key does not exist.
#pragma once

#include <string>

#include "platform/registry.h"

std::string RegistryTreeText(HKEY root, const std::string& path);
