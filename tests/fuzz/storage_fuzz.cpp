// Opens arbitrary bytes as a compound file through an in-memory ILockBytes,
// walks every storage and reads every stream; then opens them read-write,
// changes them, and reads what the writer left.
//
// The seeds in corpus/storage: empty files of both versions, a document
// layout, mini and regular streams of both versions and a right-leaning and
// an unordered sibling tree (written by the engine and the test writer), and
// one file of another writer (gsf createole).
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/storage.h"

namespace {

constexpr DWORD kRead = STGM_READ | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kReadWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

void ReadStream(IStream* stream) {
  char buffer[4096];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof(buffer), &got)) && got != 0) {
  }
  STATSTG st{};
  if (SUCCEEDED(stream->Stat(&st, STATFLAG_DEFAULT))) CoTaskMemFree(st.pwcsName);
  LARGE_INTEGER back;
  back.QuadPart = -100;
  stream->Seek(back, STREAM_SEEK_END, nullptr);
  IStream* clone = nullptr;
  if (SUCCEEDED(stream->Clone(&clone))) {
    clone->Read(buffer, 200, &got);
    clone->Release();
  }
}

// Every storage below root, without recursion; writes too when asked.
void Walk(IStorage* root, bool write) {
  root->AddRef();
  std::vector<IStorage*> pending(1, root);
  while (!pending.empty()) {
    IStorage* storage = pending.back();
    pending.pop_back();
    IEnumSTATSTG* children = nullptr;
    if (SUCCEEDED(storage->EnumElements(0, nullptr, 0, &children))) {
      STATSTG st{};
      ULONG fetched = 0;
      while (children->Next(1, &st, &fetched) == S_OK && fetched == 1) {
        DWORD mode = write ? kReadWrite : kRead;
        if (st.type == STGTY_STORAGE) {
          IStorage* child = nullptr;
          if (SUCCEEDED(storage->OpenStorage(st.pwcsName, nullptr, mode, nullptr, 0, &child))) pending.push_back(child);
        } else {
          IStream* stream = nullptr;
          if (SUCCEEDED(storage->OpenStream(st.pwcsName, nullptr, mode, 0, &stream))) {
            ReadStream(stream);
            if (write) {
              ULONG put = 0;
              stream->Write("grow", 4, &put);
              // Bounded: a stated size may be anything, and a name may
              // stand for a sibling of another size.
              ULARGE_INTEGER size;
              size.QuadPart = st.cbSize.QuadPart / 2 < 65536 ? st.cbSize.QuadPart / 2 : 65536;
              stream->SetSize(size);
            }
            stream->Release();
          }
        }
        CoTaskMemFree(st.pwcsName);
      }
      children->Release();
    }
    storage->Release();
  }
}

void Change(IStorage* root, const uint8_t* data, size_t size) {
  IStream* stream = nullptr;
  if (SUCCEEDED(root->CreateStream(u"Fuzz", STGM_CREATE | kReadWrite, 0, 0, &stream))) {
    ULONG put = 0;
    stream->Write(data, ULONG(size < 6000 ? size : 6000), &put);
    stream->Release();
  }
  IStorage* storage = nullptr;
  if (SUCCEEDED(root->CreateStorage(u"Made", STGM_CREATE | kReadWrite, 0, 0, &storage))) storage->Release();
  IEnumSTATSTG* children = nullptr;
  if (SUCCEEDED(root->EnumElements(0, nullptr, 0, &children))) {
    STATSTG st{};
    ULONG fetched = 0;
    if (children->Next(1, &st, &fetched) == S_OK && fetched == 1) {
      root->DestroyElement(st.pwcsName);
      CoTaskMemFree(st.pwcsName);
    }
    children->Release();
  }
  root->Commit(STGC_OVERWRITE);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ILockBytes* bytes = nullptr;
  if (FAILED(CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes))) return 0;
  ULARGE_INTEGER zero;
  zero.QuadPart = 0;
  ULONG put = 0;
  bytes->WriteAt(zero, data, ULONG(size), &put);
  IStorage* root = nullptr;
  if (SUCCEEDED(StgOpenStorageOnILockBytes(bytes, nullptr, kRead, nullptr, 0, &root))) {
    Walk(root, false);
    root->Release();
    if (SUCCEEDED(StgOpenStorageOnILockBytes(bytes, nullptr, kReadWrite, nullptr, 0, &root))) {
      Walk(root, true);
      Change(root, data, size);
      root->Release();
    }
    if (SUCCEEDED(StgOpenStorageOnILockBytes(bytes, nullptr, kRead, nullptr, 0, &root))) {
      Walk(root, false);
      root->Release();
    }
  }
  bytes->Release();
  return 0;
}
