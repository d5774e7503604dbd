// Loads arbitrary bytes as a compressed storage image, then walks the
// compound file it opens: every storage, every stream read whole. One storage
// serves every input, as the unified cache store serves every body, so each
// load also lays its image over the blocks of the one before.
//
// Byte 0: bit 0 reads the rest through a compressed stream, bit 1 opens the
// image read-write (else read-only), bit 2 saves the image after the walk.
// The seeds in corpus/compressed_storage: images (size word, STATSTG, blocks
// cut after the file's last byte) of the compound files of the storage
// engine's corpus, plain, and compressed with their blocks whole as Save
// writes them, and an empty source.
#include <cstdint>
#include <vector>

#include "services/obrant/gcompressed_stream.h"
#include "services/obrant/icompressed_storage.h"
#include "services/obrant/startup.h"

namespace {

constexpr DWORD kRead = STGM_READ | STGM_SHARE_EXCLUSIVE;

ICompressedStorage* TheStorage = nullptr;

void ReadStream(IStream* stream) {
  char buffer[4096];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got != 0) {
  }
}

void Walk(IStorage* root) {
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
        if (st.type == STGTY_STORAGE) {
          IStorage* child = nullptr;
          if (SUCCEEDED(storage->OpenStorage(st.pwcsName, nullptr, kRead, nullptr, 0, &child)))
            pending.push_back(child);
        } else {
          IStream* stream = nullptr;
          if (SUCCEEDED(storage->OpenStream(st.pwcsName, nullptr, kRead, 0, &stream))) {
            ReadStream(stream);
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartServices();
  return CreateCompressedStorage(&TheStorage, nullptr, nullptr, 0) == S_OK ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  IStream* bytes = nullptr;
  CreateStreamOnHGlobal(nullptr, TRUE, &bytes);
  bytes->Write(data + 1, ULONG(size - 1), nullptr);
  LARGE_INTEGER start;
  start.QuadPart = 0;
  bytes->Seek(start, STREAM_SEEK_SET, nullptr);
  IStream* source = bytes;
  if (flags & 1) {
    GCompressedStream* compressed = new GCompressedStream(bytes);
    compressed->AddRef();
    bytes->Release();
    source = compressed;
  }
  const DWORD mode = (flags & 2) ? STGM_READWRITE | STGM_SHARE_EXCLUSIVE : kRead;
  TheStorage->Load(source, mode);
  source->Release();
  IStorage* root = TheStorage->GetStorage();
  if (root != nullptr) {
    Walk(root);
    root->Release();
  }
  if (flags & 4) {
    IStream* sink = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &sink);
    TheStorage->Save(sink);
    sink->Release();
  }
  return 0;
}
