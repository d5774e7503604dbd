#include "services/obrant/styles/display_style_library.h"

#include <cstdint>
#include <cstdio>
#include <new>

#include "services/obrant/gcompressed_stream.h"
#include "services/obrant/graphics/graphic_record.h"
#include "services/obrant/graphics/graphic_record_type.h"
#include "services/obrant/input3d/service_object_count.h"
#include "services/obrant/out_of_memory_guard.h"
#include "services/obrant/storage_helpers.h"
#include "services/obrant/styles/image_search.h"
#include "services/obrant/styles/style_attribute_set.h"
#include "services/obrant/styles/style_change_masks.h"
#include "services/obrant/styles/style_code.h"
#include "services/obrant/styles/style_descriptions.h"
#include "services/obrant/styles/style_library_enumerator.h"
#include "services/obrant/styles/style_registry.h"

namespace {

// The smallest step by which the ids of the entries made grow.
constexpr int kLeastCreatedStep = 16;

// The stored entry records are written in this version.
constexpr USHORT kStyleEntryVersion = 0x0101;

// Kinds whose set is built from the caller's data.
bool KindNeedsData(ULONG kind) { return kind != kStyleDefaultMaterial && kind != kStyleDefaultViewStyle; }

bool IsBuiltKind(ULONG kind) {
  return (kind >= kStyleDefaultMaterial && kind <= kStyleMaterialFromRecord) || kind == kStyleMaterialWithViewFlag;
}

// The compressed stream "Library<number>" of styles; NULL for NULL styles.
// opened as CreateCompressedStream says.
GCompressedStream* LibraryStream(IStorage* styles, ULONG number, BOOL create, HRESULT* opened = nullptr) {
  char name[32];
  std::snprintf(name, sizeof name, "Library%lu", static_cast<unsigned long>(number));
  return CreateCompressedStream(styles, name, create, opened);
}

}  // namespace

DisplayStyleLibrary* DisplayStyleLibrary::Create(IUnknown* outer, ULONG) {
  return new (std::nothrow) DisplayStyleLibrary(outer);
}

DisplayStyleLibrary::DisplayStyleLibrary(IUnknown* outer)
    : inner_(this),
      controlling_(outer != nullptr ? outer : &inner_),
      opaque_(nullptr),
      owner_(nullptr) {
  AddServiceObject();
}

DisplayStyleLibrary::~DisplayStyleLibrary() {
  if (owner_ != nullptr) {
    // The owner's server keeps the styles: they outlive the library.
    owner_->Release();
  } else if (StyleRegistry* registry = GetStyleRegistry()) {
    for (int i = 0; i < created_.GetSize(); ++i) {
      StyleEntry* entry = registry->Lookup(created_.GetData()[i]);
      if (entry != nullptr && entry->library == this) registry->ReleaseEntry(entry);
    }
  }
  owner_ = nullptr;
  opaque_ = nullptr;
  ReleaseServiceObject();
}

HRESULT DisplayStyleLibrary::Inner::QueryInterface(REFIID riid, void** out) {
  // The two attributes are handed out as the addresses of their fields.
  // Every hit counts on the inner unknown, also the library's own interface,
  // whose AddRef would go to the controlling unknown.
  static const ComInterfaceEntry kInterfaces[] = {
      MemberEntry(IID_IUnknown, &DisplayStyleLibrary::inner_),
      InterfaceEntry<DisplayStyleLibrary, IDisplayStyleLibrary>(IID_IDisplayStyleLibrary),
      MemberEntry(IID_IDisplayStyleServer, &DisplayStyleLibrary::owner_),
      MemberEntry(IID_IStyleLibraryAttribute4, &DisplayStyleLibrary::opaque_),
      {nullptr, 0},
  };
  return QueryInterfaceFromTable(library_, kInterfaces, riid, out, kQueryCountOnFirstEntry);
}

ULONG DisplayStyleLibrary::Inner::AddRef() { return library_->refs_.AddRef(); }

ULONG DisplayStyleLibrary::Inner::Release() {
  DisplayStyleLibrary* library = library_;
  return library->refs_.Release([library] { delete library; });
}

ULONG DisplayStyleLibrary::Inner::InnerSlot3() { return 0; }

HRESULT DisplayStyleLibrary::QueryInterface(REFIID riid, void** out) {
  return controlling_->QueryInterface(riid, out);
}

ULONG DisplayStyleLibrary::AddRef() { return controlling_->AddRef(); }

ULONG DisplayStyleLibrary::Release() { return controlling_->Release(); }

HRESULT DisplayStyleLibrary::GetAttribute(ULONG id, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  switch (id) {
    case kStyleLibraryOwner:
      *out = owner_;
      return S_OK;
    case kStyleLibraryOpaque:
      *out = opaque_;
      return S_OK;
    default:
      *out = nullptr;
      return E_NOTIMPL;
  }
}

HRESULT DisplayStyleLibrary::SetAttribute(ULONG id, void* value) {
  switch (id) {
    case kStyleLibraryOwner:
      // The caller's reference becomes the library's: the destructor
      // releases it.
      owner_ = static_cast<IDisplayStyleServer*>(value);
      return S_OK;
    case kStyleLibraryOpaque:
      opaque_ = value;
      return S_OK;
    default:
      return E_NOTIMPL;
  }
}

StyleEntry* DisplayStyleLibrary::EntryOf(ULONG globalId) const {
  StyleRegistry* registry = GetStyleRegistry();
  return registry != nullptr ? registry->Lookup(globalId) : nullptr;
}

BOOL DisplayStyleLibrary::IsOwnEntry(const StyleEntry* entry) const {
  return entry != nullptr && entry->library == this && EntryOf(entry->globalId) == entry;
}

HRESULT DisplayStyleLibrary::KeepCreated(ULONG globalId) {
  const int size = created_.GetSize();
  if (size == INT32_MAX) return E_FAIL;
  // The array's own step stops at 1,024 elements, which would copy the ids
  // of a large library over and over; doubling keeps a load linear.
  const int step = size > kLeastCreatedStep ? size : kLeastCreatedStep;
  if (size == created_.GetCapacity() && !created_.SetSize(size + 1, step)) return E_OUTOFMEMORY;
  return created_.SetAtGrow(size, globalId) ? S_OK : E_OUTOFMEMORY;
}

HRESULT DisplayStyleLibrary::MakeStyle(ULONG documentId, const char* name, ULONG kind, const void* data,
                                       StyleEntry** out) {
  *out = nullptr;
  StyleRegistry* registry = GetStyleRegistry();
  if (registry == nullptr) return E_FAIL;
  StyleEntry* entry = nullptr;
  HRESULT hr = registry->CreateStyleEntry(this, documentId, name, kind, data, &entry);
  if (FAILED(hr)) return hr;
  // Kept before anything else can fail, so that the entry goes with the
  // library whatever happens to the maps.
  hr = KeepCreated(entry->globalId);
  if (FAILED(hr)) {
    registry->ReleaseEntry(entry);
    return hr;
  }
  if (!documentIds_.Set(documentId, entry->globalId) || !names_.Set(name != nullptr ? name : "", entry->globalId))
    return E_OUTOFMEMORY;
  *out = entry;
  return S_OK;
}

HRESULT DisplayStyleLibrary::Load(IStorage* styles, ULONG number) {
  return GuardOutOfMemory(E_OUTOFMEMORY, [&] { return LoadStyles(styles, number); });
}

HRESULT DisplayStyleLibrary::LoadStyles(IStorage* styles, ULONG number) {
  if (styles == nullptr) return S_OK;
  // Only a shortage gives no stream for a storage; a missing one gives a
  // stream whose reads fail. One that a damaged storage could not find is no
  // missing one.
  HRESULT opened = S_OK;
  const ComRef<IStream> stream(LibraryStream(styles, number, FALSE, &opened));
  if (!stream) return E_OUTOFMEMORY;
  if (IsDamagedLookup(opened)) return opened;
  // Texture records search for the images they cannot open; many name the
  // same missing files, which are looked for once in the whole load.
  const ImageSearchCache images;
  for (;;) {
    StyleEntry read(0, 0, nullptr, nullptr, nullptr, 0);
    // A record that could not be read for want of memory is no end of the
    // library: the styles after it would be lost.
    const HRESULT hr = ReadStyleEntry(&read, stream.Get());
    if (IsShortage(hr)) return E_OUTOFMEMORY;
    // The record readers answer bad bytes with errors of their own, a read
    // fault among them; only the stream tells one of the document.
    if (hr != S_OK) return EndedByReadFault(stream.Get()) ? STG_E_READFAULT : S_OK;
    StyleEntry* entry = nullptr;
    const HRESULT made = MakeStyle(read.documentId, read.name.AnsiText(), kStyleFullAttributes, read.data, &entry);
    // A set that builds no style ends the library there, as a record that
    // fails to read does.
    if (FAILED(made)) return made == E_OUTOFMEMORY ? made : S_OK;
    entry->kind = read.kind;
  }
}

HRESULT DisplayStyleLibrary::Save(IStorage* styles, ULONG number) {
  return GuardOutOfMemory(E_OUTOFMEMORY, [&] { return SaveStyles(styles, number); });
}

HRESULT DisplayStyleLibrary::SaveStyles(IStorage* styles, ULONG number) {
  const ComRef<IStream> stream(LibraryStream(styles, number, TRUE));
  if (!stream) return S_OK;
  HRESULT first = S_OK;
  for (const DocumentIdMap::Assoc* assoc = documentIds_.First(); assoc != nullptr; assoc = documentIds_.Next(assoc)) {
    const StyleEntry* entry = EntryOf(DocumentIdMap::GlobalIdOf(assoc));
    if (entry == nullptr) continue;
    const HRESULT hr = WriteStyleEntry(entry, stream.Get());
    if (hr != S_OK && first == S_OK) first = hr;
  }
  // The stream's last release finishes it.
  return first;
}

HRESULT DisplayStyleLibrary::AddStyle(ULONG documentId, const char* name, ULONG kind, void* data, StyleEntry** out) {
  return GuardOutOfMemory(E_OUTOFMEMORY, [&]() -> HRESULT {
    if (name == nullptr || !IsBuiltKind(kind) || (KindNeedsData(kind) && data == nullptr)) return E_INVALIDARG;
    StyleEntry* entry = nullptr;
    const HRESULT hr = MakeStyle(documentId, name, kind, data, &entry);
    if (FAILED(hr)) return hr == E_OUTOFMEMORY ? hr : E_FAIL;
    if (out != nullptr) *out = entry;
    return S_OK;
  });
}

HRESULT DisplayStyleLibrary::ModifyStyle(StyleEntry* entry, ULONG kind, void* data) {
  return GuardOutOfMemory(E_OUTOFMEMORY, [&]() -> HRESULT {
    if (!IsOwnEntry(entry)) return E_INVALIDARG;
    if (data == nullptr) {
      entry->kind = kind;
      return S_OK;
    }
    // Kinds without a builder leave the style as it is.
    if (!IsBuiltKind(kind)) return S_OK;
    StyleAttributeSet built;
    // A set that memory ran out for is no set the data cannot build.
    HRESULT hr = S_OK;
    if (kind == kStyleMaterialWithViewFlag) {
      MaterialRecord material;
      hr = material.SetFromDescription(*static_cast<const MaterialDescription*>(data));
      if (hr == S_OK) hr = built.CopyMaterial(material);
      if (hr == S_OK) built.viewFlags |= kViewStyleKind10;
    } else {
      hr = BuildStyleSet(&built, kind, data);
    }
    if (hr != S_OK) return hr == E_OUTOFMEMORY ? hr : E_FAIL;
    // The set is shared: every entry that holds it changes with it, and the
    // registry finds it by its new content from then on. A part that memory
    // ran out for leaves the set between its old and new content, which the
    // caller learns, to change it again.
    GetStyleRegistry()->AssignToSet(entry, built, &hr);
    return hr == E_OUTOFMEMORY ? hr : S_OK;
  });
}

HRESULT DisplayStyleLibrary::RemoveStyle(StyleEntry* entry) {
  return GuardOutOfMemory(E_OUTOFMEMORY, [&]() -> HRESULT {
    if (!IsOwnEntry(entry)) return E_INVALIDARG;
    ULONG globalId = 0;
    // Only this entry's own keys: an id or name that a later style took over
    // keeps finding that style.
    if (documentIds_.Lookup(entry->documentId, &globalId) && globalId == entry->globalId)
      documentIds_.Remove(entry->documentId);
    const char* name = entry->name.AnsiText();
    if (names_.Lookup(name, &globalId) && globalId == entry->globalId) names_.Remove(name);
    GetStyleRegistry()->RemoveFromPool(entry);
    return S_OK;
  });
}

HRESULT DisplayStyleLibrary::RenameStyle(StyleEntry* entry, const char* name) {
  return GuardOutOfMemory(E_OUTOFMEMORY, [&]() -> HRESULT {
    if (name == nullptr || !IsOwnEntry(entry)) return E_INVALIDARG;
    entry->name.Assign(name);
    return S_OK;
  });
}

HRESULT DisplayStyleLibrary::FindStyleByName(const char* name, StyleEntry** out) {
  return GuardOutOfMemory(E_OUTOFMEMORY, [&]() -> HRESULT {
    if (name == nullptr) return E_INVALIDARG;
    ULONG globalId = 0;
    if (!names_.Lookup(name, &globalId)) return E_FAIL;
    StyleEntry* entry = EntryOf(globalId);
    if (entry == nullptr) return E_FAIL;
    if (out != nullptr) *out = entry;
    return S_OK;
  });
}

HRESULT DisplayStyleLibrary::FindStyleById(ULONG documentId, StyleEntry** out) {
  return GuardOutOfMemory(E_OUTOFMEMORY, [&] { return FindById(documentId, out); });
}

HRESULT DisplayStyleLibrary::FindById(ULONG documentId, StyleEntry** out) {
  ULONG globalId = 0;
  StyleEntry* entry = nullptr;
  if (documentIds_.Lookup(documentId, &globalId)) {
    entry = EntryOf(globalId);
    if (entry == nullptr) return E_FAIL;
  } else {
    if (!IsPackedStyleCode(documentId)) return E_FAIL;
    // A packed code names a plain material that the document never stored:
    // it is made once and then found like any other style.
    char name[16];
    std::snprintf(name, sizeof name, "0x%8.8x", unsigned(documentId));
    MaterialRecord material;
    material.DecodeStyleCode(&documentId);
    // A style that memory ran out for is no absent style: its defaults
    // would pass for its values.
    const HRESULT hr = MakeStyle(documentId, name, kStyleMaterialFromRecord, &material, &entry);
    if (FAILED(hr)) return hr == E_OUTOFMEMORY ? hr : E_FAIL;
  }
  if (out != nullptr) *out = entry;
  return S_OK;
}

HRESULT DisplayStyleLibrary::GetStyleInfo(StyleEntry* entry, StyleInfo* info, ULONG kind) {
  return GuardOutOfMemory(E_OUTOFMEMORY, [&] { return FillStyleInfo(entry, info, kind); });
}

HRESULT DisplayStyleLibrary::GetStyleInfoById(ULONG documentId, StyleInfo* info, ULONG kind) {
  return GuardOutOfMemory(E_OUTOFMEMORY, [&]() -> HRESULT {
    StyleEntry* entry = nullptr;
    const HRESULT hr = FindStyleById(documentId, &entry);
    if (hr == E_OUTOFMEMORY) return hr;
    if (FAILED(hr) || entry == nullptr) return E_FAIL;
    return FillStyleInfo(entry, info, kind);
  });
}

HRESULT DisplayStyleLibrary::Reserved15(void*, void*) { return E_NOTIMPL; }

HRESULT DisplayStyleLibrary::Reserved16(void*, void*) { return E_NOTIMPL; }

HRESULT DisplayStyleLibrary::CreateEnumerator(const StyleInfo* filter, IStyleLibraryEnumerator** out) {
  return GuardOutOfMemory(E_OUTOFMEMORY, [&]() -> HRESULT {
    if (out == nullptr) return E_POINTER;
    *out = StyleLibraryEnumerator::Create(this, filter);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT ReadStyleEntry(StyleEntry* into, IStream* stream) {
  if (into == nullptr) return E_POINTER;
  GraphicRecord record;
  const HRESULT hr = record.Read(stream, nullptr);
  if (FAILED(hr)) return hr;
  // Another record type, or an entry record without an entry, ends a library.
  if (record.type() != kStyleEntryRecord || record.object() == nullptr) return E_FAIL;
  into->Assign(*static_cast<const StyleEntry*>(record.object()));
  return S_OK;
}

HRESULT WriteStyleEntry(const StyleEntry* entry, IStream* stream) {
  if (entry == nullptr || entry->data == nullptr) return E_POINTER;
  // Refused before the header: a reader would stop at this record and lose
  // every style written after it.
  if (!entry->data->IsWithinReaderLimits()) return E_INVALIDARG;
  GraphicRecord record;
  return record.Write(stream, kStyleEntryRecord, kStyleEntryVersion, const_cast<StyleEntry*>(entry), 0);
}
