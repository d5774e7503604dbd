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

// NULL for a NULL storage or when the stream can be neither opened nor, with
// create set, made.
IStream* OpenOrCreateStream(IStorage* storage, const OLECHAR* name, BOOL create);
IStream* OpenOrCreateStream(IStorage* storage, const char* name, BOOL create);

// As OpenOrCreateStream, for a child storage.
IStorage* OpenOrCreateStorage(IStorage* storage, const OLECHAR* name, BOOL create);
IStorage* OpenOrCreateStorage(IStorage* storage, const char* name, BOOL create);

// A compressed stream over OpenOrCreateStream(storage, name, create), with a
// reference count of 1. It is made even when the inner stream cannot be
// opened; then its every Read, Write and Commit fails with E_FAIL. NULL for a
// NULL storage, or when there is no memory for the stream.
GCompressedStream* CreateCompressedStream(IStorage* storage, const OLECHAR* name, BOOL create);
GCompressedStream* CreateCompressedStream(IStorage* storage, const char* name, BOOL create);

// The current UTC time.
FILETIME CurrentFileTime();
