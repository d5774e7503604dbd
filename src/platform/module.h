// Modules: the handles of the program and of the shared objects loaded into
// the process. A module handle is the address at which the module is mapped,
// as on Win32.
#pragma once

#include "platform/win_types.h"

// A lookup only: it never loads. NULL gives the main program's handle.
// "ntdll.dll" (any case, with or without ".dll") gives a pseudo handle whose
// message table holds the NT status texts for FormatMessageA. Any other name
// is compared, without regard to case and without its folder, with the file
// names of the loaded objects; "X.dll" also finds "libX.so" and "X.so", and
// "X.exe" the program "X". An unknown name gives NULL with ERROR_MOD_NOT_FOUND.
HMODULE GetModuleHandleA(const char* moduleName);
