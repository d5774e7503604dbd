/*
 * Opens or creates a storage's named children through one open-then-make path, wraps a child
 * stream in a compressed stream, and supplies helpers for read faults and time stamps. OpenOrMake
 * chooses between opening and making, and turns the storage's answers into one HRESULT.
 * WithWideName converts a narrow name and runs the wide form under an out-of-memory guard. The
 * pointer-returning forms drop that HRESULT. Every OpenChild form sets its out pointer to NULL
 * before it can fail.
 */
#include "services/obrant/storage_helpers.h"

#include <new>

#include "platform/sync.h"
#include "services/obrant/gcompressed_stream.h"
#include "services/obrant/gwide_string.h"
#include "services/obrant/out_of_memory_guard.h"

namespace {

// Child elements of a compound file must be opened share-exclusive; create chooses read-write over
// read.
DWORD ChildMode(BOOL create) { return STGM_SHARE_EXCLUSIVE | (create ? STGM_READWRITE : STGM_READ); }

// The child that open gives (open(mode, out)), or with create set the one
// that make makes when there is none to open; a shortage while opening is
// no missing child, so nothing is made then.
template <class Child, class Open, class Make>
HRESULT OpenOrMake(BOOL create, Child** out, Open open, Make make) {
  const DWORD mode = ChildMode(create);
  HRESULT hr = open(mode, out);
  // Cleared on failure, so only a child given along with a success counts as found.
  if (FAILED(hr)) *out = nullptr;
  // Example: when open gives STG_E_FILENOTFOUND with create = 1, make runs; with create = 0 that
  // result is returned as it is.
  if (*out == nullptr && create && !IsShortage(hr)) {
    hr = make(mode, out);
    if (FAILED(hr)) *out = nullptr;
  }
  // A success that gave no child becomes E_FAIL, so S_OK always comes with a child.
  return *out != nullptr ? S_OK : FAILED(hr) ? hr : E_FAIL;
}

// The form of a name-taking helper for a narrow name, through the ANSI code
// page.
template <class Child>
HRESULT WithWideName(IStorage* storage, const char* name, BOOL create, Child** out,
                     HRESULT (*wide)(IStorage*, const OLECHAR*, BOOL, Child**)) {
  *out = nullptr;
  if (storage == nullptr) return E_INVALIDARG;
  // A conversion that runs out of memory gives E_OUTOFMEMORY, with *out still NULL from the line
  // above.
  return GuardOutOfMemory(E_OUTOFMEMORY, [&] {
    GWideString wideName(name);
    return wide(storage, wideName.Text(), create, out);
  });
}

}  // namespace

HRESULT OpenChildStream(IStorage* storage, const OLECHAR* name, BOOL create, IStream** out) {
  *out = nullptr;
  if (storage == nullptr) return E_INVALIDARG;
  return OpenOrMake(
      create, out, [&](DWORD mode, IStream** child) { return storage->OpenStream(name, nullptr, mode, 0, child); },
      [&](DWORD mode, IStream** child) { return storage->CreateStream(name, mode, 0, 0, child); });
}

HRESULT OpenChildStream(IStorage* storage, const char* name, BOOL create, IStream** out) {
  return WithWideName<IStream>(storage, name, create, out, OpenChildStream);
}

HRESULT OpenChildStorage(IStorage* storage, const OLECHAR* name, BOOL create, IStorage** out) {
  *out = nullptr;
  if (storage == nullptr) return E_INVALIDARG;
  return OpenOrMake(
      create, out,
      [&](DWORD mode, IStorage** child) { return storage->OpenStorage(name, nullptr, mode, nullptr, 0, child); },
      [&](DWORD mode, IStorage** child) { return storage->CreateStorage(name, mode, 0, 0, child); });
}

HRESULT OpenChildStorage(IStorage* storage, const char* name, BOOL create, IStorage** out) {
  return WithWideName<IStorage>(storage, name, create, out, OpenChildStorage);
}

IStream* OpenOrCreateStream(IStorage* storage, const OLECHAR* name, BOOL create) {
  IStream* stream = nullptr;
  // The HRESULT is dropped; stream stays NULL on any failure because OpenChildStream clears it.
  OpenChildStream(storage, name, create, &stream);
  return stream;
}

IStream* OpenOrCreateStream(IStorage* storage, const char* name, BOOL create) {
  IStream* stream = nullptr;
  OpenChildStream(storage, name, create, &stream);
  return stream;
}

IStorage* OpenOrCreateStorage(IStorage* storage, const OLECHAR* name, BOOL create) {
  IStorage* child = nullptr;
  OpenChildStorage(storage, name, create, &child);
  return child;
}

IStorage* OpenOrCreateStorage(IStorage* storage, const char* name, BOOL create) {
  IStorage* child = nullptr;
  OpenChildStorage(storage, name, create, &child);
  return child;
}

GCompressedStream* CreateCompressedStream(IStorage* storage, const OLECHAR* name, BOOL create, HRESULT* opened) {
  // E_INVALIDARG stays in *opened only for a NULL storage; otherwise the open result overwrites
  // it.
  if (opened != nullptr) *opened = E_INVALIDARG;
  if (storage == nullptr) return nullptr;
  GCompressedStream* stream = nullptr;
  {
    // The compressed stream takes its own reference to the plain one. A
    // stream that could not be opened for want of memory is not a missing
    // one: there is then no compressed stream either.
    ComRef<IStream> inner;
    const HRESULT hr = OpenChildStream(storage, name, create, inner.Out());
    if (opened != nullptr) *opened = hr;
    if (IsShortage(hr)) return nullptr;
    stream = GuardOutOfMemory<GCompressedStream*>(
        nullptr, [&] { return new (std::nothrow) GCompressedStream(inner.Get()); });
  }
  // The caller's reference; inner has gone out of scope by this line, and the compressed stream
  // took its own reference to it.
  if (stream != nullptr) stream->AddRef();
  return stream;
}

GCompressedStream* CreateCompressedStream(IStorage* storage, const char* name, BOOL create, HRESULT* opened) {
  // E_OUTOFMEMORY is preset for a conversion that fails before the wide form can write *opened;
  // the wide form replaces it otherwise.
  if (opened != nullptr) *opened = storage == nullptr ? E_INVALIDARG : E_OUTOFMEMORY;
  if (storage == nullptr) return nullptr;
  return GuardOutOfMemory<GCompressedStream*>(nullptr, [&] {
    GWideString wideName(name);
    return CreateCompressedStream(storage, wideName.Text(), create, opened);
  });
}

// A zero-byte read with no buffer moves no data and only returns the failure that the compressed
// stream kept.
bool EndedByReadFault(IStream* compressed) { return compressed->Read(nullptr, 0, nullptr) == STG_E_READFAULT; }

FILETIME CurrentFileTime() {
  SYSTEMTIME now;
  GetSystemTime(&now);
  // Zeroed so that a failed conversion gives time 0 and not stack contents.
  FILETIME time = {0, 0};
  SystemTimeToFileTime(&now, &time);
  return time;
}
