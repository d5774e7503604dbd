// Modules and their resources. Every module of the project registers a
// resource table for its module handle; NULL stands for the main program.
// A table holds string tables and typed binary resources (for example the
// registration scripts, type "REGISTRY", and the type library, "TYPELIB").
#pragma once

#include <cstddef>

#include "platform/export.h"
#include "platform/win_types.h"

VNF_PLATFORM_BEGIN_EXPORTS

#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)

#define RT_STRING MAKEINTRESOURCE(6)
#define RT_RCDATA MAKEINTRESOURCE(10)
#define RT_MESSAGETABLE MAKEINTRESOURCE(11)
#define RT_VERSION MAKEINTRESOURCE(16)

// One string of a module's string table. Ids are 16-bit, as on Win32; an
// empty text is the same as no string.
struct StringResource {
  UINT id;
  const WCHAR* text;
};

// A typed binary resource. type and name are each a MAKEINTRESOURCE id or a
// text, which is compared without regard to case; "#123" stands for id 123.
struct BinaryResource {
  const char* type;
  const char* name;
  const void* data;
  DWORD size;
};

struct ResourceTable {
  const StringResource* strings;
  size_t stringCount;
  const BinaryResource* resources;
  size_t resourceCount;
};

// Copies the table, so that it need not outlive the call. A module holds one
// table: registering a second one fails with ERROR_ALREADY_EXISTS until the
// first is unregistered, which invalidates the module's resource handles.
BOOL RegisterModuleResources(HMODULE module, const ResourceTable* table);
BOOL UnregisterModuleResources(HMODULE module);

// Copies at most size - 1 characters of the string (as Windows-1252) and a
// terminator; returns the count copied, 0 for a missing string. A size of 0
// or less, or a NULL buffer, copies nothing and returns 0.
int LoadStringA(HINSTANCE module, UINT id, char* buffer, int size);

// String tables are found as RT_STRING blocks: block b holds ids
// (b - 1) * 16 to (b - 1) * 16 + 15 as 16 counted UTF-16 strings (a u16 count,
// then the units), so SizeofResource gives the UTF-16 block's size.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);

VNF_PLATFORM_END_EXPORTS
