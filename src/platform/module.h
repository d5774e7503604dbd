// Modules: the handles of the program and of the shared objects loaded into
// the process. A module handle is the address at which the module is mapped,
// as on Win32.
#pragma once

#include "platform/export.h"
#include "platform/win_types.h"

VNF_PLATFORM_BEGIN_EXPORTS

// A lookup only: it never loads. NULL gives the main program's handle.
// "ntdll.dll" (any case, with or without ".dll") gives a pseudo handle whose
// message table holds the NT status texts for FormatMessageA; "oleaut32.dll"
// gives the platform library's own handle, whose exports include the
// automation functions looked up at run time. Any other name
// is compared, without regard to case and without its folder, with the file
// names and the sonames of the loaded objects; "X.dll" also finds "libX.so"
// and "X.so", and "X.exe" the program "X". A name ending in ".so", with or
// without a version, also finds a longer version of itself: "X.dll" finds
// the soname link "libX.so.0" and the real file "libX.so.0.1.0" of a
// versioned library, "libX.so.0" finds "libX.so.0.1.0", but "libX.so.1"
// never finds "libX.so.0". A module that LoadLibrary loaded is also found by
// the file name it was loaded by. An unknown name gives NULL with
// ERROR_MOD_NOT_FOUND.
HMODULE GetModuleHandleA(const char* moduleName);

// ---- Loading ----
//
// LoadLibrary maps a shared object with the dynamic linker (all symbols bound
// at once, none made global) and counts its loads; FreeLibrary unloads it when
// the count falls to zero. A module handle stays the address of the mapping.
//
// Names follow Win32: '\' separates folders like '/', a file name without a
// point gets ".dll", and a trailing point stands for no extension. A name
// without a folder is first the loaded module that GetModuleHandleA finds by
// it (as Win32 takes a loaded module of that name), else it goes through the
// dynamic linker's search path. A name with a folder (relative names start
// at the current folder) names one file: when a folder or the file is not
// there in the case given, it is looked up without regard to ASCII case in
// its folder, because the stored paths come from a file system that ignores
// case and are often upper-cased; where several entries match, the first in
// byte order wins. "X.dll" that is not there also finds "libX.so" and then
// "X.so", as GetModuleHandleA does; where none of them is, a module loaded
// from that folder under a name GetModuleHandleA finds is taken (a versioned
// "libX.so.0" installed without its development link "libX.so"). A versioned
// file that is not loaded yet is loaded only by its own name.
//
// Errors: ERROR_INVALID_PARAMETER (NULL or empty name), ERROR_MOD_NOT_FOUND
// (no file, or a shared object whose dependencies cannot be bound),
// ERROR_BAD_EXE_FORMAT (a file that is no shared object).

// Win32 uses FARPROC as a generic function pointer that callers convert to the
// real type; a function without arguments and result converts to any other
// function type without a cast warning.
typedef void (*FARPROC)();

#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
// Dependencies of the module are found from its own folder on Win32. The
// dynamic linker finds them through the module's own run path instead, so
// the flag changes nothing here.
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

#ifndef ERROR_BAD_EXE_FORMAT
#define ERROR_BAD_EXE_FORMAT 193L
#endif

HMODULE LoadLibraryA(const char* fileName);
// file must be NULL; flags 0 or LOAD_WITH_ALTERED_SEARCH_PATH, others fail
// with ERROR_INVALID_PARAMETER.
HMODULE LoadLibraryExA(const char* fileName, HANDLE file, DWORD flags);
// TRUE once for every load. A module that LoadLibrary did not load (the
// program and the objects it was linked with) stays for the life of the
// process: freeing it does nothing and succeeds. Any other handle fails with
// ERROR_MOD_NOT_FOUND.
BOOL FreeLibrary(HMODULE module);
// Only the module's own exports are found, by name (ordinals are not
// supported); anything else gives NULL with ERROR_PROC_NOT_FOUND.
FARPROC GetProcAddress(HMODULE module, const char* procName);
// The path the module was loaded by (absolute for modules that LoadLibrary
// loaded by a folder; for a versioned library that the program was linked
// with, the path of its soname link), NULL giving the program's. Returns the length copied
// without the terminator; a short buffer receives size - 1 characters and
// the terminator, and the result is size with ERROR_INSUFFICIENT_BUFFER. 0
// with ERROR_MOD_NOT_FOUND for an unknown handle.
DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size);
// A lookup that leaves the load count alone: flags must hold
// GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, and may hold
// GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, with which moduleName is an address
// inside the module (code or data) instead of a name. Other flags fail with
// ERROR_INVALID_PARAMETER.
BOOL GetModuleHandleExA(DWORD flags, const char* moduleName, HMODULE* module);

VNF_PLATFORM_END_EXPORTS
