// ICompressedStorage: the owner's view of a compound file held in memory,
// which it can load from and save to a stream as one image. A plain
// interface table without IUnknown; the object behind it is counted through
// its ILockBytes.
//
// Image, little-endian: u32 logical size; the 72-byte STATSTG of the lock
// bytes (u32 name, written as 0 and read as no name; u32 type; u64 cbSize;
// mtime, ctime and atime as two u32 each; u32 grfMode; u32
// grfLocksSupported; the clsid as u32, u16, u16 and 8 bytes; u32
// grfStateBits; u32 reserved); then every 65,536-byte block of the block
// table, whole and in order.
#pragma once

#include "platform/storage.h"

struct ICompressedStorage {
  // The object itself.
  virtual void* GetOwner() = 0;
  // The compound file, AddRef'd; NULL when none is open.
  virtual IStorage* GetStorage() = 0;
  // Closes the open compound file and lays the image of source over the
  // blocks, then opens it with grfMode; a NULL source, or one that delivers
  // nothing, gives a fresh compound file instead. Returns the result of
  // opening or creating the compound file, or the failure of a bad image,
  // which leaves no compound file open, the size 0 and the blocks zeroed:
  // STG_E_READFAULT for a header cut short, STG_E_MEDIUMFULL for an image
  // past kMaxCompressedStorageBytes, E_OUTOFMEMORY when blocks cannot be had.
  // A size word or cbSize that claims more than the blocks delivered is cut
  // to what they delivered.
  virtual HRESULT Load(IStream* source, DWORD grfMode) = 0;
  // Commits and closes the compound file, writes the image to target and
  // reopens the compound file read-write. Returns the first failure of the
  // commit or of the writes, else S_OK.
  virtual HRESULT Save(IStream* target) = 0;
  // Writes every block of the table, and nothing else, to the file at path.
  virtual HRESULT DumpToFile(const char* path) = 0;
};

// Makes a storage with a fresh compound file (source NULL) or with the image
// of source opened with grfMode. *storage, when storage is not NULL, gets
// GetStorage's answer, NULL when the compound file could not be made or
// opened; that is no failure. E_INVALIDARG for a NULL out; E_OUTOFMEMORY
// when the object cannot be made.
HRESULT CreateCompressedStorage(ICompressedStorage** out, IStorage** storage, IStream* source, DWORD grfMode);

// Closes the compound file and drops the creator's reference. The open
// compound file holds references on the lock bytes, so without this the
// object could never be destroyed while a compound file is open.
void ReleaseCompressedStorage(ICompressedStorage* compressedStorage);
