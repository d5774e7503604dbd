// Opening and creating the named children of a storage, the compressed
// stream factory and the time stamps of the compressed storage.
//
// Readers pass create = 0 and get the child share-exclusive and read-only;
// writers pass create = 1 and get it share-exclusive and read-write, made
// when it does not exist yet. The narrow names are converted through the
// ANSI code page.
#pragma once

#include "platform/storage.h"

class GCompressedStream;

// S_OK with the stream in *out. Otherwise *out is NULL and the result says
// why: the storage's failure (STG_E_FILENOTFOUND for a missing name, and a
// shortage as the storage reports it, when no stream is made then),
// E_INVALIDARG for a NULL storage, E_OUTOFMEMORY when a narrow name cannot
// be converted.
HRESULT OpenChildStream(IStorage* storage, const OLECHAR* name, BOOL create, IStream** out);
HRESULT OpenChildStream(IStorage* storage, const char* name, BOOL create, IStream** out);

// As OpenChildStream, for a child storage.
HRESULT OpenChildStorage(IStorage* storage, const OLECHAR* name, BOOL create, IStorage** out);
HRESULT OpenChildStorage(IStorage* storage, const char* name, BOOL create, IStorage** out);

// OpenChildStream and OpenChildStorage for a caller that needs no reason:
// NULL when there is no child.
IStream* OpenOrCreateStream(IStorage* storage, const OLECHAR* name, BOOL create);
IStream* OpenOrCreateStream(IStorage* storage, const char* name, BOOL create);
IStorage* OpenOrCreateStorage(IStorage* storage, const OLECHAR* name, BOOL create);
IStorage* OpenOrCreateStorage(IStorage* storage, const char* name, BOOL create);

// A compressed stream over OpenChildStream(storage, name, create), with a
// reference count of 1. It is made even when the inner stream cannot be
// opened; then its every Read, Write and Commit fails with E_FAIL. NULL for a
// NULL storage, or when there is no memory for the stream or its inner
// stream. opened, when given, receives what opening the inner stream gave,
// which tells a stream that the storage lacks from one that it could not
// look up (IsDamagedLookup).
GCompressedStream* CreateCompressedStream(IStorage* storage, const OLECHAR* name, BOOL create,
                                          HRESULT* opened = nullptr);
GCompressedStream* CreateCompressedStream(IStorage* storage, const char* name, BOOL create,
                                          HRESULT* opened = nullptr);

// True for what a storage's lookup or enumeration answers when the storage is
// damaged (its tree links to entries that are not there) or its bytes could
// not be read: the element asked for may be there all the same, so it is no
// missing one. A read's STG_E_DOCFILECORRUPT is another matter: bad bytes in
// a stream whose place is known.
inline bool IsDamagedLookup(HRESULT hr) { return hr == STG_E_DOCFILECORRUPT || hr == STG_E_READFAULT; }

// True when a compressed stream's reading ended with a read fault of its
// inner stream: the disk or a cut file, never bad bytes, which the readers of
// its records take for the end of the data. The compressed stream keeps the
// failure that ended its reading and answers every later read with it.
bool EndedByReadFault(IStream* compressed);

// The current UTC time.
FILETIME CurrentFileTime();
