// Why a document did not open. The library's Open says only E_FAIL for every
// file it cannot read as a compound file; facetdump looks at the file itself
// to tell the user which it is.
#pragma once

#include <filesystem>
#include <string>

// The reason found for the file at path (UTF-8): "no such file", "not a
// regular file: a folder", "permission denied", "too short for a compound
// file: ...", "not a compound file: ...", what opening it as a compound
// file gives, or the part of it that cannot be read (DamagedPart).
std::string OpenFailureReason(const char* path);

// Whether the style library can take the file name at path (UTF-8): it
// passes the name through the ANSI code page (Windows-1252), so a name with
// characters outside it ("样本.vnd") opens for the reader only.
bool StyleLibraryTakesName(const char* path);

// "a folder", "a FIFO", ...: what a file that is not a regular one is.
std::string FileKindName(std::filesystem::file_type type);
