// The file system: access tests, folder listings and the file search of
// Win32 and its C runtime. Paths take '\' or '/' alike, and a component whose
// case differs from the entry on disk is found without regard to ASCII case,
// because stored paths come from file systems that ignore case. ANSI names
// pass to the file system as bytes; wide names go as UTF-8.
#pragma once

#include "platform/export.h"
#include "platform/win_types.h"

VNF_PLATFORM_BEGIN_EXPORTS

#ifndef ERROR_NO_MORE_FILES
#define ERROR_NO_MORE_FILES 18L
#endif

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#ifndef FILE_ATTRIBUTE_NORMAL
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#endif

// Modes of _access and _waccess: existence, write, read, both.
#define ACCESS_EXISTS 0
#define ACCESS_WRITE 2
#define ACCESS_READ 4
#define ACCESS_READ_WRITE 6

// 0 when the file or folder exists and allows the mode; -1 when it does not,
// for a NULL or empty path and for any other mode.
int _access(const char* path, int mode);
int _waccess(const WCHAR* path, int mode);

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  char cFileName[MAX_PATH];
  char cAlternateFileName[14];
};

// Lists the entries of a folder that match the last component of pattern,
// where '*' stands for any run of characters and '?' for one ("*" and "*.*"
// match every entry). "." and ".." are listed as Win32 lists them. The
// entries come sorted without regard to case, so that a search that takes
// the first match finds the same file on every file system. Entries whose
// names do not fit cFileName are left out. The listing is taken whole at the
// first call. No match: INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND, or
// ERROR_PATH_NOT_FOUND when the folder is missing.
HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data);
// FALSE with ERROR_NO_MORE_FILES after the last entry, and with
// ERROR_INVALID_HANDLE for a handle that is not an open listing.
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE find);

// Looks for a file named fileName (with extension appended when the name has
// none) in each ';'-separated folder of path in turn, or, when path is NULL,
// in the system's order: the program's folder, the current folder, then the
// folders of PATH. An absolute fileName is looked at where it is. The answer
// is the folder as given joined to the name. Returns its length without the
// terminator, with *filePart (when given) at the file name inside buffer;
// when buffer is too small, the size it needs, terminator included, with the
// buffer untouched; 0 with ERROR_FILE_NOT_FOUND when there is none.
DWORD SearchPathA(const char* path, const char* fileName, const char* extension, DWORD bufferLength, char* buffer,
                  char** filePart);

// Folder listings kept for a stretch of work that looks up many names in the
// same folders, such as the image search of a whole style library. Between
// BeginFolderListingCache and its EndFolderListingCache, the calling thread's
// file-system calls read each folder's entries at most once: a name looked
// up without regard to case, and FindFirstFileA, use the entries read first,
// while a name spelt as on disk is still looked at directly. So a file added
// meanwhile to a folder already read is found by its exact name only, and
// listed once the cache has ended. Pairs nest; the listings go with the
// outermost end. Other threads are not affected.
void BeginFolderListingCache();
void EndFolderListingCache();

// The identity of a file or folder: its volume and its index there, the pair
// that GetFileInformationByHandle reports, taken here from a path. Links are
// followed, so every path of one folder gives one identity, which lets a walk
// over folders notice one it has entered before. FALSE when path names
// nothing.
BOOL GetFileIdentity(const char* path, ULONGLONG* volume, ULONGLONG* index);

VNF_PLATFORM_END_EXPORTS
