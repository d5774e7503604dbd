/*
 * Enumerates a display style library's styles in the document id map's walk order, answering only
 * the entries in the filter's style group. Next runs Fill under the out-of-memory guard. Fill
 * turns each document id into a global id, looks the entry up in the style registry, tests it with
 * IsStyleOfKind and fills one StyleInfo with FillStyleInfo. Between calls the walk is kept as the
 * key of the next association and is looked up again each time. Clone goes through Create, so the
 * copy starts at the beginning with the same filter.
 */
#include "services/obrant/styles/style_library_enumerator.h"

#include <new>

#include "platform/com_object.h"
#include "services/obrant/input3d/service_object_count.h"
#include "services/obrant/out_of_memory_guard.h"
#include "services/obrant/styles/display_style_library.h"
#include "services/obrant/styles/style_registry.h"

StyleLibraryEnumerator* StyleLibraryEnumerator::Create(DisplayStyleLibrary* library, const StyleInfo* filter) {
  StyleLibraryEnumerator* enumerator = new (std::nothrow) StyleLibraryEnumerator(library, filter);
  if (enumerator != nullptr) enumerator->AddRef();
  return enumerator;
}

StyleLibraryEnumerator::StyleLibraryEnumerator(DisplayStyleLibrary* library, const StyleInfo* filter)
    : library_(library), libraryHold_(ComRef<IUnknown>::Share(library->inner())), filter_(), position_(Position::kEnd), nextDocumentId_(0) {
  if (filter != nullptr)
    filter_ = *filter;
  else
    filter_.kind = kStyleInfoMaterialDescriptor;
  // An empty library starts at kEnd, so the first Next returns S_FALSE without touching the map.
  Reset();
  AddServiceObject();
}

StyleLibraryEnumerator::~StyleLibraryEnumerator() {
  // The library goes before this object stops counting as a service object.
  libraryHold_.Reset();
  ReleaseServiceObject();
}

HRESULT StyleLibraryEnumerator::QueryInterface(REFIID riid, void** out) {
  static const ComInterfaceEntry kInterfaces[] = {
      InterfaceEntry<StyleLibraryEnumerator, IStyleLibraryEnumerator>(IID_IStyleLibraryEnumerator),
      {nullptr, 0},
  };
  return QueryInterfaceFromTable(this, kInterfaces, riid, out);
}

ULONG StyleLibraryEnumerator::AddRef() { return refs_.AddRef(); }

ULONG StyleLibraryEnumerator::Release() {
  return refs_.Release([this] { delete this; });
}

HRESULT StyleLibraryEnumerator::Next(ULONG count, StyleInfo* items, ULONG* fetched) {
  return GuardOutOfMemory(E_OUTOFMEMORY, [&] { return Fill(count, items, fetched); });
}

HRESULT StyleLibraryEnumerator::Fill(ULONG count, StyleInfo* items, ULONG* fetched) {
  // Zeroed first, so every early return reports nothing fetched.
  if (fetched != nullptr) *fetched = 0;
  // A zero count is answered before items is checked, so a NULL array with count 0 gives S_FALSE
  // and not E_POINTER.
  if (count == 0) return S_FALSE;
  if (items == nullptr) return E_POINTER;
  const DocumentIdMap& ids = library_->documentIds();
  StyleRegistry* registry = GetStyleRegistry();
  ULONG filled = 0;
  while (filled < count && position_ != Position::kEnd) {
    // If the saved key was removed since the last call, Find gives NULL and the walk ends there.
    const DocumentIdMap::Assoc* assoc = position_ == Position::kStart ? ids.First() : ids.Find(nextDocumentId_);
    if (assoc == nullptr) {
      position_ = Position::kEnd;
      break;
    }
    // The walk moves on before the entry is tested, so an entry that the registry lacks or the
    // filter rejects still advances it.
    if (const DocumentIdMap::Assoc* next = ids.Next(assoc)) {
      position_ = Position::kAt;
      nextDocumentId_ = DocumentIdMap::DocumentIdOf(next);
    } else {
      position_ = Position::kEnd;
    }
    StyleEntry* entry = registry != nullptr ? registry->Lookup(DocumentIdMap::GlobalIdOf(assoc)) : nullptr;
    // Only matching entries use a slot. For example, count 2 over three entries where only the
    // third matches fills items[0] and leaves the walk at the end.
    if (entry != nullptr && IsStyleOfKind(entry, filter_.kind)) FillStyleInfo(entry, &items[filled++], filter_.kind);
  }
  if (fetched != nullptr) *fetched = filled;
  // Any match gives S_OK: asking for 3 with only 2 matches left gives fetched 2 and S_OK, and the
  // following call gives S_FALSE.
  return filled > 0 ? S_OK : S_FALSE;
}

HRESULT StyleLibraryEnumerator::Skip(ULONG) { return S_OK; }

HRESULT StyleLibraryEnumerator::Reset() {
  position_ = library_->documentIds().GetCount() > 0 ? Position::kStart : Position::kEnd;
  return S_OK;
}

HRESULT StyleLibraryEnumerator::Clone(IStyleLibraryEnumerator** out) {
  if (out == nullptr) return E_POINTER;
  *out = Create(library_, &filter_);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}
