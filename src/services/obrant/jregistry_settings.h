// The product's registry key paths, and REG_DWORD settings below the user's
// DEBUG key.
#pragma once

#include "platform/registry.h"

// Below HKEY_CURRENT_USER.
const char* JGetUserProductKey();  // "Software\Vexmoor Group\Varnel"
const char* JGetUserVersionKey();  // the product key + "\Version 11"
const char* JGetDebugKey();        // the version key + "\DEBUG"
// Below HKEY_LOCAL_MACHINE.
const char* JGetMachineProductKey();  // "SOFTWARE\Vexmoor Group\Varnel"
const char* JGetMachineVersionKey();  // the product key + "\Version 11"

// out := the debug key, plus "\" and subkey when subkey is neither NULL nor
// empty. out must hold JGetDebugKey(), '\', subkey and the terminator.
char* JBuildDebugKeyPath(char* out, const char* subkey);

// These hand out the setting in *out and return 0 when the registry gave it
// (or create stored the default), 1 when the default was handed out.
// create: store the default when the value is missing or no REG_DWORD;
// write: store the default over a REG_DWORD that is there.
int JQueryDwordValue(HKEY key, const char* name, DWORD defaultValue, DWORD* out, BOOL create, BOOL write);
int JReadDwordSetting(const char* name, DWORD defaultValue, const char* keyPath, DWORD* out, BOOL create,
                      BOOL write, HKEY root);
// Below HKEY_CURRENT_USER\<debug key>[\subkey].
int JReadUserDword(const char* name, DWORD defaultValue, DWORD* out, const char* subkey, BOOL create, BOOL write);
DWORD JReadDebugDword(const char* name, DWORD defaultValue, const char* subkey, BOOL create, BOOL write);
