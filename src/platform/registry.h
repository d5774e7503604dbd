// The registry (advapi32): keys and values below four root keys, kept in one
// human-readable text file per user.
//
// The file's path is the environment variable VNFACET_REGISTRY, else
// $XDG_CONFIG_HOME/vnfacet/registry.txt, else ~/.config/vnfacet/registry.txt.
// Every change is saved at once: under a lock on "<file>.lock" the file is
// read again, the change applied to what it holds, and the result written to
// a temporary file that replaces the old one by rename. Changes that other
// processes saved are seen by the next call. A missing file is an empty
// registry; a damaged one gives its readable part, with a message on standard
// error. A change that cannot be saved fails with ERROR_CANTWRITE. When the
// save failed while the new file was written, synced or renamed (a full or
// failing disk), the file is as it was, but the change is kept in memory:
// the calls after it see it, and the next save that succeeds writes it too.
// A change refused before anything was written (the file cannot be read or
// locked, its folder is missing) is not kept.
//
// HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE and HKEY_USERS are
// four independent trees here: HKEY_CLASSES_ROOT is no merged view of the
// Classes keys, and HKEY_CURRENT_USER is no alias below HKEY_USERS.
#pragma once

#include "platform/export.h"
#include "platform/win_types.h"

VNF_PLATFORM_BEGIN_EXPORTS

typedef LONG LSTATUS;
typedef DWORD ACCESS_MASK;
typedef ACCESS_MASK REGSAM;
// Only passed through: the registry keeps no security descriptors.
struct SECURITY_ATTRIBUTES;

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))
#define HKEY_USERS ((HKEY)(ULONG_PTR)((LONG)0x80000003))

// Value types. Any other type number is stored and returned as given.
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_RESOURCE_LIST 8
#define REG_FULL_RESOURCE_DESCRIPTOR 9
#define REG_RESOURCE_REQUIREMENTS_LIST 10
#define REG_QWORD 11

// Access rights.
#define DELETE 0x00010000L
#define READ_CONTROL 0x00020000L
#define WRITE_DAC 0x00040000L
#define WRITE_OWNER 0x00080000L
#define SYNCHRONIZE 0x00100000L
#define STANDARD_RIGHTS_REQUIRED 0x000F0000L
#define STANDARD_RIGHTS_READ READ_CONTROL
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#define STANDARD_RIGHTS_EXECUTE READ_CONTROL
#define STANDARD_RIGHTS_ALL 0x001F0000L
#define MAXIMUM_ALLOWED 0x02000000L
#define GENERIC_READ 0x80000000L
#define GENERIC_WRITE 0x40000000L
#define GENERIC_EXECUTE 0x20000000L
#define GENERIC_ALL 0x10000000L

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_WOW64_RES 0x0300
#define KEY_READ ((STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY) & (~SYNCHRONIZE))
#define KEY_WRITE ((STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) & (~SYNCHRONIZE))
#define KEY_EXECUTE ((KEY_READ) & (~SYNCHRONIZE))
#define KEY_ALL_ACCESS                                                                                     \
  ((STANDARD_RIGHTS_ALL | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS | \
    KEY_NOTIFY | KEY_CREATE_LINK) &                                                                        \
   (~SYNCHRONIZE))

// Key options. A volatile key is saved like any other: the file outlives no
// restart that would drop it.
#define REG_OPTION_RESERVED 0x00000000L
#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_OPTION_VOLATILE 0x00000001L
#define REG_OPTION_CREATE_LINK 0x00000002L
#define REG_OPTION_BACKUP_RESTORE 0x00000004L
#define REG_OPTION_OPEN_LINK 0x00000008L

// Dispositions of RegCreateKeyExA.
#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

#ifndef ERROR_BAD_PATHNAME
#define ERROR_BAD_PATHNAME 161L
#endif

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options, REGSAM desired,
                        const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition);
LSTATUS RegCloseKey(HKEY key);
// A NULL or empty name is the key's default value.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName);
// Deletes a key that has no subkeys; an empty subKey deletes the key itself.
LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey);
// Deletes subKey with every key and value below it; a NULL subKey deletes
// the subkeys and values of key itself and keeps key. All or nothing: a
// read-only key anywhere in the tree gives ERROR_ACCESS_DENIED and nothing
// is deleted. A missing subKey gives ERROR_FILE_NOT_FOUND; the root keys
// themselves cannot be deleted (ERROR_ACCESS_DENIED).
LSTATUS RegDeleteTreeA(HKEY key, LPCSTR subKey);
// Subkeys come in the order of their names, compared without regard to case.
LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved, LPSTR className,
                      LPDWORD classLength, FILETIME* lastWriteTime);
// Values come in the order in which they were first set.
LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameLength, LPDWORD reserved,
                      LPDWORD type, LPBYTE data, LPDWORD size);
LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR className, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                         LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                         LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptorSize,
                         FILETIME* lastWriteTime);

// The path of the registry file in use, for display. Returns the length
// without the terminator (0 when the registry lives in memory only), or the
// size needed when the buffer is too small.
DWORD RegGetFilePathA(char* buffer, DWORD size);

// Why the registry file in use cannot be read, for display, as in "cannot
// open /home/u/r.txt (Permission denied)": while it cannot, the registry is
// empty and every setting has its default. The file is looked at again
// first. Returns the length without the terminator, or the size needed when
// the buffer is too small; 0 with ERROR_SUCCESS in GetLastError when the
// file was read (damaged lines and all), does not exist yet, or the registry
// lives in memory only; 0 with ERROR_NOT_ENOUGH_MEMORY on a shortage.
DWORD RegGetFileProblemA(char* buffer, DWORD size);

VNF_PLATFORM_END_EXPORTS
