// The registrar: runs the registration scripts that in-process servers carry
// as REGISTRY resources, writing their keys in register mode and deleting
// them in unregister mode, over the registry API (platform/registry.h).
//
// A script is a sequence of root blocks, each "ROOT { entries }", ROOT one
// of HKCR, HKCU, HKLM, HKU or their long names (HKEY_CLASSES_ROOT ...). An
// entry is
//     [ForceRemove | NoRemove | Delete] name [= type value] [{ entries }]
//     [NoRemove] val name = type value
// where a name is a token or a quoted text and the value's type is s (REG_SZ,
// a quoted text), d (REG_DWORD, a decimal or 0x-hexadecimal number) or b
// (REG_BINARY, a quoted text of hexadecimal digit pairs). A token runs to the
// next white space, so "=", "{" and "}" stand alone between spaces; a quoted
// text is 'text' with '' for a quote inside it. The keywords compare without
// regard to case.
//
// %NAME% inside a token or a quoted text is replaced by the replacement of
// that name (compared without regard to case), taken as literal text: a
// quote in it is part of the value and never ends the text, so that a
// module path with a quote registers as it is. %% is one '%'.
//
// Register mode: a ForceRemove key is deleted with all it holds before it is
// written; a Delete key is deleted (with all it holds) and neither written
// nor entered; other keys are created or opened, their default value and
// named values set, their subkeys entered. Unregister mode: the subkeys are
// undone first; then a NoRemove key stays, a ForceRemove key is deleted with
// all it holds, and any other key is deleted when no subkey remains in it;
// named values of a key that stays are deleted unless flagged NoRemove. Keys
// that are missing are skipped. The root keys are never deleted.
//
// The whole script is read before the registry is touched: a script that
// does not parse changes nothing. A registry call that fails stops the run
// with its code as an HRESULT; what was done before it stays.
#pragma once

#include <cstddef>

#include "platform/export.h"
#include "platform/win_types.h"

VNF_PLATFORM_BEGIN_EXPORTS

struct RegistrarReplacement {
  const char* name;   // without the percent signs
  const char* value;  // inserted as literal text
};

// A token or text out of place, a missing or extra brace, an unknown value
// type, a value for a root key or a Delete key, an unterminated text.
#define REGISTRAR_E_SYNTAX MAKE_HRESULT(1, FACILITY_ITF, 0x2201)
// A root name other than the eight above.
#define REGISTRAR_E_UNKNOWNROOT MAKE_HRESULT(1, FACILITY_ITF, 0x2202)
// %NAME% without a replacement, or a '%' without its closing '%'.
#define REGISTRAR_E_UNKNOWNREPLACEMENT MAKE_HRESULT(1, FACILITY_ITF, 0x2203)
// A d value that is no 32-bit number, a b value that is no hexadecimal pairs.
#define REGISTRAR_E_BADVALUE MAKE_HRESULT(1, FACILITY_ITF, 0x2204)
// Keys nested deeper than kRegistrarMaxDepth below their root.
#define REGISTRAR_E_TOODEEP MAKE_HRESULT(1, FACILITY_ITF, 0x2205)

constexpr int kRegistrarMaxDepth = 64;

// script holds length bytes of Windows-1252 text (no terminator needed).
// E_INVALIDARG for a NULL script with a length, or NULL replacements with a
// count.
HRESULT RegistrarRunScript(const char* script, size_t length, const RegistrarReplacement* replacements,
                           size_t replacementCount, BOOL doRegister);

// Runs the module's resource of that name and type (for example
// MAKEINTRESOURCE(102), "REGISTRY"). A missing resource gives
// HRESULT_FROM_WIN32 of FindResourceA's error.
HRESULT RegistrarRunResource(HMODULE module, LPCSTR name, LPCSTR type, const RegistrarReplacement* replacements,
                             size_t replacementCount, BOOL doRegister);

VNF_PLATFORM_END_EXPORTS
