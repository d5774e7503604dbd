#include "services/obrant/styles/style_registry.h"

#include <cstring>
#include <new>

#include "services/obrant/graphics/graphic_record_body.h"
#include "services/obrant/graphics/graphic_record_type.h"
#include "services/obrant/graphics/record_io.h"
#include "services/obrant/styles/style_change_masks.h"
#include "services/obrant/styles/style_descriptions.h"

namespace {

// Pool nodes and map associations come in blocks of this many.
constexpr int kRegistryBlock = 10;
// The tag that opens every stored style entry.
constexpr ULONG kStyleEntryTag = 5;

void* IdKey(ULONG globalId) { return reinterpret_cast<void*>(uintptr_t(globalId)); }

// Drops one share of set, destroying it with the last.
void GiveUpShare(StyleAttributeSet* set) {
  if (set == nullptr) return;
  if (set->shareCount > 0) --set->shareCount;
  if (set->shareCount == 0) delete set;
}

BOOL SameComponent(const StyleComponent* a, const StyleComponent* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a->IsEqual(*b);
}

BOOL SameComponents(const StyleComponentArray& a, const StyleComponentArray& b) {
  if (a.GetSize() != b.GetSize()) return FALSE;
  for (int i = 0; i < a.GetSize(); ++i)
    if (!SameComponent(a.GetAt(i), b.GetAt(i))) return FALSE;
  return TRUE;
}

BOOL SameLine(const LineAttributes& a, const LineAttributes& b) {
  return a.width == b.width && a.secondWidth == b.secondWidth && a.patternScale == b.patternScale &&
         a.pattern == b.pattern && a.color.IsEqual(b.color);
}

BOOL SameLights(const GrowArray<LightRecord>& a, const GrowArray<LightRecord>& b) {
  if (a.GetSize() != b.GetSize()) return FALSE;
  for (int i = 0; i < a.GetSize(); ++i)
    if (std::memcmp(a.GetData()[i].bytes, b.GetData()[i].bytes, LightRecord::kStreamBytes) != 0) return FALSE;
  return TRUE;
}

// The stored numbers, compared one by one: the change masks fold some of
// them together (hidden lines that follow the edge lines) or leave them out.
BOOL SameNumbers(const StyleAttributeSet& a, const StyleAttributeSet& b) {
  return a.flags == b.flags && SameLine(a.edgeLines, b.edgeLines) && a.diffuse.IsEqual(b.diffuse) &&
         a.specular.IsEqual(b.specular) && a.ambient.IsEqual(b.ambient) && a.emission.IsEqual(b.emission) &&
         a.shininess == b.shininess && a.transparency == b.transparency && a.reflectivity == b.reflectivity &&
         a.refraction == b.refraction && a.viewFlags == b.viewFlags && SameLine(a.hiddenLines, b.hiddenLines) &&
         a.hiddenLines.independenceBits == b.hiddenLines.independenceBits &&
         a.hiddenLines.dimFactor == b.hiddenLines.dimFactor && a.antialias == b.antialias &&
         a.transparencyModifier == b.transparencyModifier && a.lineModifier == b.lineModifier &&
         a.backgroundColour.IsEqual(b.backgroundColour) && a.viewReflectivity == b.viewReflectivity;
}

// Material kinds keep the render mode and bits 8-15 of the default set.
HRESULT AssignMaterialPart(StyleAttributeSet* set, const MaterialRecord& source) {
  const ULONG kept = set->flags & 0x0000FFFF;
  HRESULT hr = static_cast<MaterialRecord*>(set)->Assign(source);
  set->flags = (source.flags & 0xFFFF0000) | kept;
  return hr;
}

StyleRegistry* g_registry = nullptr;

}  // namespace

BOOL BuildStyleSet(StyleAttributeSet* set, ULONG kind, const void* data) {
  switch (kind) {
    case kStyleDefaultMaterial:
    case kStyleDefaultViewStyle:
      return TRUE;
    case kStyleFullAttributes:
      return data != nullptr && set->Copy(*static_cast<const StyleAttributeSet*>(data)) == S_OK;
    case kStyleMaterialFromRecord:
      return data != nullptr && AssignMaterialPart(set, *static_cast<const MaterialRecord*>(data)) == S_OK;
    case kStyleViewStyle: {
      if (data == nullptr) return FALSE;
      const ViewStyleDescription& view = *static_cast<const ViewStyleDescription*>(data);
      set->ClearComponentsAndLights();
      return set->SetFromDescription(view.material) == S_OK && set->SetViewFromDescription(view) == S_OK;
    }
    case kStyleMaterial:
    case kStyleMaterialWithViewFlag: {
      if (data == nullptr) return FALSE;
      MaterialRecord material;
      if (material.SetFromDescription(*static_cast<const MaterialDescription*>(data)) != S_OK) return FALSE;
      if (AssignMaterialPart(set, material) != S_OK) return FALSE;
      if (kind == kStyleMaterialWithViewFlag) set->viewFlags |= kViewStyleKind10;
      return TRUE;
    }
    default:
      return FALSE;
  }
}

StyleEntry::StyleEntry(ULONG kind_, ULONG documentId_, const char* name_, StyleAttributeSet* data_,
                       DisplayStyleLibrary* library_, ULONG globalId_)
    : data(data_), library(library_), globalId(globalId_), documentId(documentId_), kind(kind_) {
  if (name_ != nullptr) name.Assign(name_);
  if (data != nullptr) ++data->shareCount;
}

StyleEntry::~StyleEntry() { GiveUpShare(data); }

void StyleEntry::Assign(const StyleEntry& source) {
  data = source.data;
  library = source.library;
  globalId = source.globalId;
  documentId = source.documentId;
  name.Assign(source.name);
  kind = source.kind;
  if (data != nullptr) ++data->shareCount;
}

StyleRegistry::StyleRegistry() : entries_(kRegistryBlock), pool_(kRegistryBlock), nextGlobalId_(1) {}

StyleRegistry::~StyleRegistry() { entries_.RemoveAll(); }

ULONG StyleRegistry::nextGlobalId() {
  LockedPtrListGuard guard(&pool_);
  return nextGlobalId_;
}

ULONG StyleRegistry::entryCount() {
  LockedPtrListGuard guard(&pool_);
  return entries_.GetCount();
}

ULONG StyleRegistry::ShareCount(const StyleEntry* entry) {
  if (entry == nullptr) return 0;
  LockedPtrListGuard guard(&pool_);
  return entry->data != nullptr ? entry->data->shareCount : 0;
}

StyleAttributeSet* StyleRegistry::FindPooled(const StyleAttributeSet& set) {
  pool_.Rewind();
  while (void* item = pool_.GetNext()) {
    StyleAttributeSet* pooled = static_cast<StyleAttributeSet*>(item);
    if (IsSameStyle(*pooled, set)) return pooled;
  }
  return nullptr;
}

StyleEntry* StyleRegistry::CreateStyle(DisplayStyleLibrary* library, ULONG documentId, const char* name,
                                       ULONG kind, const void* data) {
  StyleAttributeSet built;
  if (!BuildStyleSet(&built, kind, data)) return nullptr;

  LockedPtrListGuard guard(&pool_);
  StyleAttributeSet* set = FindPooled(built);
  StyleAttributeSet* added = nullptr;
  if (set == nullptr) {
    added = StyleAttributeSet::CreateCopy(built);
    if (added == nullptr) return nullptr;
    if (pool_.AddTail(added) == nullptr) {
      delete added;
      return nullptr;
    }
    set = added;
  }
  // The id is taken only once everything is allocated, so a failed call
  // leaves it to the next one.
  const ULONG globalId = nextGlobalId_;
  StyleEntry* entry = new (std::nothrow) StyleEntry(kind, documentId, name, set, library, globalId);
  void** slot = entry != nullptr ? entries_[IdKey(globalId)] : nullptr;
  if (slot == nullptr) {
    if (entry != nullptr) {
      entry->data = nullptr;
      --set->shareCount;
      delete entry;
    }
    if (added != nullptr) {
      pool_.Remove(added);
      delete added;
    }
    return nullptr;
  }
  *slot = entry;
  ++nextGlobalId_;
  return entry;
}

void StyleRegistry::RemoveFromPool(StyleEntry* entry) {
  if (entry == nullptr || entry->data == nullptr) return;
  LockedPtrListGuard guard(&pool_);
  if (entry->data->shareCount == 1) pool_.Remove(entry->data);
}

StyleEntry* StyleRegistry::Lookup(ULONG globalId) {
  LockedPtrListGuard guard(&pool_);
  ULONG bucket = 0;
  PointerMap::Assoc* assoc = entries_.GetAssocAt(IdKey(globalId), bucket);
  return assoc != nullptr ? static_cast<StyleEntry*>(assoc->value) : nullptr;
}

void StyleRegistry::ReleaseEntry(StyleEntry* entry) {
  if (entry == nullptr) return;
  LockedPtrListGuard guard(&pool_);
  RemoveFromPool(entry);
  // Only the map entry that is this entry's own: a Lookup after the release
  // must not hand out freed memory.
  ULONG bucket = 0;
  PointerMap::Assoc* assoc = entries_.GetAssocAt(IdKey(entry->globalId), bucket);
  if (assoc != nullptr && assoc->value == entry) entries_.RemoveKey(IdKey(entry->globalId));
  delete entry;
}

BOOL IsSameStyle(const StyleAttributeSet& a, const StyleAttributeSet& b) {
  if (AttributeDifference(a, b) != 0 || !SameNumbers(a, b)) return FALSE;
  if (!SameComponents(a.components, b.components) || !SameComponents(a.viewComponents, b.viewComponents))
    return FALSE;
  if (!SameComponent(a.background, b.background)) return FALSE;
  if (a.fog == nullptr || b.fog == nullptr) {
    if (a.fog != b.fog) return FALSE;
  } else if (!a.fog->IsEqual(*b.fog)) {
    return FALSE;
  }
  return SameLights(a.lights, b.lights);
}

StyleRegistry* GetStyleRegistry() { return g_registry; }

void CreateStyleRegistry() {
  if (g_registry == nullptr) g_registry = new (std::nothrow) StyleRegistry;
}

void DestroyStyleRegistry() {
  delete g_registry;
  g_registry = nullptr;
}

StyleEntry* CreateStyle(DisplayStyleLibrary* library, ULONG documentId, const char* name, ULONG kind,
                        const void* data) {
  return g_registry != nullptr ? g_registry->CreateStyle(library, documentId, name, kind, data) : nullptr;
}

ULONG HashKey(const char* key) {
  ULONG h = 0;
  for (const char* p = key; *p != 0; ++p) h = h * 33 + ULONG(LONG(static_cast<signed char>(*p)));
  return h;
}

BOOL CompareElements(const GWideString* stored, const char* const* key) {
  const GWideString converted(*key);
  return GWideString::IsEqual(*stored, converted) ? TRUE : FALSE;
}

HRESULT ReadStyleEntryRecord(IStream* stream, USHORT, void** object, IMemAllocator*) {
  *object = nullptr;
  ULONG tag = 0;
  HRESULT hr = ReadU32(stream, &tag);
  if (hr != S_OK) return hr;
  // Another tag holds no entry: the record is its end byte.
  if (tag != kStyleEntryTag) return ReadEndByte(stream);
  StyleAttributeSet* set = new (std::nothrow) StyleAttributeSet;
  StyleEntry* entry = set != nullptr ? new (std::nothrow) StyleEntry(0, 0, nullptr, nullptr, nullptr, 0) : nullptr;
  if (entry == nullptr) {
    delete set;
    return E_OUTOFMEMORY;
  }
  hr = ReadU32(stream, &entry->kind);
  if (hr == S_OK) hr = ReadU32(stream, &entry->documentId);
  if (hr == S_OK) hr = entry->name.ReadFromStream(stream);
  if (hr == S_OK) hr = set->ReadAttributes(stream);
  if (hr == S_OK) hr = ReadEndByte(stream);
  if (hr != S_OK) {
    delete set;
    delete entry;
    return hr;
  }
  set->shareCount = 1;
  entry->data = set;
  *object = entry;
  return S_OK;
}

HRESULT WriteStyleEntryRecord(IStream* stream, const void* object) {
  if (object == nullptr) return E_POINTER;
  const StyleEntry& entry = *static_cast<const StyleEntry*>(object);
  if (entry.data == nullptr) return E_POINTER;
  // Only the end byte's result counts, as for every body writer.
  WriteU32(stream, kStyleEntryTag);
  WriteU32(stream, entry.kind);
  WriteU32(stream, entry.documentId);
  entry.name.WriteToStream(stream);
  entry.data->WriteAttributes(stream);
  return WriteEndByte(stream);
}

namespace {
void DestroyStyleEntryRecord(void* object) { delete static_cast<StyleEntry*>(object); }
}  // namespace

void RegisterStyleEntryRecord() {
  RegisterGraphicRecordBody(kStyleEntryRecord, {ReadStyleEntryRecord, WriteStyleEntryRecord, DestroyStyleEntryRecord});
}
