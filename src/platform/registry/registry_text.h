// The text form of the registry file. Private to the platform's registry.
//
//   [HKEY_CURRENT_USER\Software\Vexmoor Group] readonly class="REG_DWORD"
//   "EnableAutoProbe"=dword:00000001
//   "SearchPath"=sz:"c:\\images"
//   @=binary:05 00 00 00
//
// A line "[root\key\...]" starts a key; '%', '[', ']', '"', control and
// non-ASCII bytes of key names are written %XX. After it may follow
// "readonly" and class="...". A key that holds nothing but subkeys has no
// line: its subkeys' lines make it. Below a root, a key is at most
// kMaxKeyDepth levels deep and its name kMaxKeyNameLength characters long;
// a key line that breaks them is damaged. The values of the key follow it,
// one a line: a quoted name (or @ for the default value), '=', the type and
// ':', the data.
// Types: dword (8 hex digits of a 4-byte value); sz, expand_sz and multi_sz
// (a quoted text whose final terminator is implied); binary and hex(N) for any
// type number N (hex bytes). Quoted texts escape \\ \" \n \r \t \0 and \xHH.
// Blank lines and lines starting with ';' or '#' are comments.
#pragma once

#include <string>

#include "platform/registry/registry_tree.h"

namespace vnreg {

struct ParseReport {
  int damagedLines = 0;
  int firstDamagedLine = 0;  // 1-based; 0 when none
  // What is wrong with that line, for the user who mends the file.
  const char* firstReason = nullptr;
};

// Adds what the text holds to the tree; lines that cannot be read are
// skipped and counted, together with the values of a key whose line is
// damaged. Keys get the given last-write time.
void ParseRegistryText(const std::string& text, const FILETIME& keyTime, RegTree* tree, ParseReport* report);
std::string FormatRegistryText(const RegTree& tree);

}  // namespace vnreg
