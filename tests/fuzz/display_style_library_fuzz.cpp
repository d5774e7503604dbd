// Loads arbitrary bytes as the plain content of a document's style library
// stream (the bytes go through the compressed stream writer first, so that
// the records themselves are what varies). Every style loaded is used as a
// caller uses one, the library is saved and loaded again, and everything is
// released, so that the sanitizers see every access and every leak.
#include <cstddef>
#include <cstdint>

#include "platform/storage.h"
#include "services/obrant/gcompressed_stream.h"
#include "services/obrant/storage_helpers.h"
#include "services/obrant/styles/display_style_library.h"
#include "services/obrant/styles/style_registry.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

IStorage* NewStorage() {
  ILockBytes* bytes = nullptr;
  if (CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes) != S_OK) return nullptr;
  IStorage* storage = nullptr;
  if (StgCreateDocfileOnILockBytes(bytes, STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, &storage) != S_OK)
    storage = nullptr;
  bytes->Release();
  return storage;
}

DisplayStyleLibrary* NewLibrary(IDisplayStyleLibrary** library) {
  DisplayStyleLibrary* made = DisplayStyleLibrary::Create(nullptr, 0);
  if (made == nullptr ||
      made->inner()->QueryInterface(IID_IDisplayStyleLibrary, reinterpret_cast<void**>(library)) != S_OK)
    return nullptr;
  return made;
}

// Every use a caller makes of one loaded style.
void UseStyle(IDisplayStyleLibrary* library, StyleEntry* entry, IStream* scratch) {
  StyleInfo info{};
  for (ULONG kind :
       {kStyleInfoViewDescriptor, kStyleInfoAttributeSet, kStyleInfoMaterialDescriptor, kStyleInfoOneLineText,
        kStyleInfoTaggedText, kStyleInfoIdentity})
    library->GetStyleInfo(entry, &info, kind);
  for (ULONG query = 0; query <= 7; ++query) IsStyleOfKind(entry, query);
  WriteStyleEntry(entry, scratch);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartServicesForStyleFuzzing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IStorage* styles = NewStorage();
  if (styles == nullptr) return 0;
  if (GCompressedStream* stream = CreateCompressedStream(styles, "Library0", TRUE)) {
    ULONG written = 0;
    if (size != 0) stream->Write(data, ULONG(size), &written);
    stream->Release();
  }
  IDisplayStyleLibrary* library = nullptr;
  if (DisplayStyleLibrary* made = NewLibrary(&library)) {
    library->Load(styles, 0);
    IStream* scratch = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &scratch);
    const DocumentIdMap& ids = made->documentIds();
    for (const DocumentIdMap::Assoc* assoc = ids.First(); assoc != nullptr; assoc = ids.Next(assoc)) {
      StyleEntry* entry = nullptr;
      if (library->FindStyleById(DocumentIdMap::DocumentIdOf(assoc), &entry) == S_OK && scratch != nullptr)
        UseStyle(library, entry, scratch);
    }
    if (scratch != nullptr) scratch->Release();
    IStyleLibraryEnumerator* enumerator = nullptr;
    StyleInfo any{};
    if (library->CreateEnumerator(&any, &enumerator) == S_OK) {
      StyleInfo items[4];
      ULONG fetched = 0;
      while (enumerator->Next(4, items, &fetched) == S_OK) {
      }
      enumerator->Release();
    }
    if (IStorage* again = NewStorage()) {
      library->Save(again, 0);
      IDisplayStyleLibrary* reloaded = nullptr;
      if (NewLibrary(&reloaded) != nullptr) {
        reloaded->Load(again, 0);
        reloaded->Release();
      }
      again->Release();
    }
    library->Release();
  }
  styles->Release();
  return 0;
}
