#include "services/obrant/storage_helpers.h"

#include <new>

#include "platform/sync.h"
#include "services/obrant/gcompressed_stream.h"
#include "services/obrant/gwide_string.h"
#include "services/obrant/out_of_memory_guard.h"

namespace {

DWORD ChildMode(BOOL create) { return STGM_SHARE_EXCLUSIVE | (create ? STGM_READWRITE : STGM_READ); }

}  // namespace

IStream* OpenOrCreateStream(IStorage* storage, const OLECHAR* name, BOOL create) {
  if (storage == nullptr) return nullptr;
  const DWORD mode = ChildMode(create);
  IStream* stream = nullptr;
  if (FAILED(storage->OpenStream(name, nullptr, mode, 0, &stream))) stream = nullptr;
  if (stream == nullptr && create && FAILED(storage->CreateStream(name, mode, 0, 0, &stream))) stream = nullptr;
  return stream;
}

IStream* OpenOrCreateStream(IStorage* storage, const char* name, BOOL create) {
  if (storage == nullptr) return nullptr;
  return GuardOutOfMemory<IStream*>(nullptr, [&] {
    GWideString wideName(name);
    return OpenOrCreateStream(storage, wideName.Text(), create);
  });
}

IStorage* OpenOrCreateStorage(IStorage* storage, const OLECHAR* name, BOOL create) {
  if (storage == nullptr) return nullptr;
  const DWORD mode = ChildMode(create);
  IStorage* child = nullptr;
  if (FAILED(storage->OpenStorage(name, nullptr, mode, nullptr, 0, &child))) child = nullptr;
  if (child == nullptr && create && FAILED(storage->CreateStorage(name, mode, 0, 0, &child))) child = nullptr;
  return child;
}

IStorage* OpenOrCreateStorage(IStorage* storage, const char* name, BOOL create) {
  if (storage == nullptr) return nullptr;
  return GuardOutOfMemory<IStorage*>(nullptr, [&] {
    GWideString wideName(name);
    return OpenOrCreateStorage(storage, wideName.Text(), create);
  });
}

GCompressedStream* CreateCompressedStream(IStorage* storage, const OLECHAR* name, BOOL create) {
  if (storage == nullptr) return nullptr;
  GCompressedStream* stream = nullptr;
  {
    // The compressed stream takes its own reference to the plain one.
    const ComRef<IStream> inner(OpenOrCreateStream(storage, name, create));
    stream = GuardOutOfMemory<GCompressedStream*>(
        nullptr, [&] { return new (std::nothrow) GCompressedStream(inner.Get()); });
  }
  if (stream != nullptr) stream->AddRef();
  return stream;
}

GCompressedStream* CreateCompressedStream(IStorage* storage, const char* name, BOOL create) {
  if (storage == nullptr) return nullptr;
  return GuardOutOfMemory<GCompressedStream*>(nullptr, [&] {
    GWideString wideName(name);
    return CreateCompressedStream(storage, wideName.Text(), create);
  });
}

FILETIME CurrentFileTime() {
  SYSTEMTIME now;
  GetSystemTime(&now);
  FILETIME time = {0, 0};
  SystemTimeToFileTime(&now, &time);
  return time;
}
