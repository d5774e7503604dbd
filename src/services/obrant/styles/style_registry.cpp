/*
 * Keeps every StyleEntry under a global id and lets entries share StyleAttributeSets through a
 * pool. CreateStyle builds a set from the kind's data with BuildStyleSet, reuses an equal pooled
 * set or pools a copy, and then gives the new entry the next global id. shareCount counts the
 * entries holding a set; GiveUpShare destroys the set with the last one. The pool's critical
 * section guards the id counter, the entry map and the pool. The record functions read, write and
 * destroy stored style entries for the graphic record body registry.
 */
#include "services/obrant/styles/style_registry.h"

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

// The entry map hashes its keys as addresses, without their low four bits:
// a global id goes in shifted past them, so that consecutive ids, which is
// what a load makes, lie in consecutive buckets.
void* EntryKey(ULONG globalId) { return reinterpret_cast<void*>(uintptr_t(globalId) << 4); }

// Drops one share of set, destroying it with the last.
void GiveUpShare(StyleAttributeSet* set) {
  // A NULL set holds no share.
  if (set == nullptr) return;
  // A count already at zero is not taken below it, and the set is still deleted.
  if (set->shareCount > 0) --set->shareCount;
  if (set->shareCount == 0) delete set;
}

// Material kinds keep the render mode and bits 8-15 of the default set.
HRESULT AssignMaterialPart(StyleAttributeSet* set, const MaterialRecord& source) {
  // Keeps the low 16 bits of the target and takes the high 16 from source: target 0x12345678 with
  // source 0xABCD0000 ends as 0xABCD5678.
  const ULONG kept = set->flags & 0x0000FFFF;
  // Assign through the MaterialRecord base overwrites flags as well, which is why the kept half is
  // saved first and put back after.
  HRESULT hr = static_cast<MaterialRecord*>(set)->Assign(source);
  set->flags = (source.flags & 0xFFFF0000) | kept;
  return hr;
}

StyleRegistry* g_registry = nullptr;

}  // namespace

BOOL BuildStyleSet(StyleAttributeSet* set, ULONG kind, const void* data) {
  switch (kind) {
    // The default kinds leave the set as constructed.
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
      // Cleared first so that the set holds only what the description gives.
      set->ClearComponentsAndLights();
      return set->SetFromDescription(view.material) == S_OK && set->SetViewFromDescription(view) == S_OK;
    }
    case kStyleMaterial:
    case kStyleMaterialWithViewFlag: {
      if (data == nullptr) return FALSE;
      // The description goes through a MaterialRecord so that its flags merge through
      // AssignMaterialPart, as for kStyleMaterialFromRecord.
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

// Nothing walks the entry map, so it grows with the entries.
StyleRegistry::StyleRegistry() : entries_(kRegistryBlock, true), pool_(kRegistryBlock), nextGlobalId_(1) {}

StyleRegistry::~StyleRegistry() { entries_.RemoveAll(); }

ULONG StyleRegistry::nextGlobalId() {
  CriticalSectionLock guard(pool_.lock());
  return nextGlobalId_;
}

ULONG StyleRegistry::entryCount() {
  CriticalSectionLock guard(pool_.lock());
  return entries_.GetCount();
}

ULONG StyleRegistry::ShareCount(const StyleEntry* entry) {
  if (entry == nullptr) return 0;
  CriticalSectionLock guard(pool_.lock());
  return entry->data != nullptr ? entry->data->shareCount : 0;
}

void StyleRegistry::Unpool(const StyleAttributeSet* set) {
  if (LockedPtrList::Node* node = pooled_.Remove(set)) pool_.RemoveNode(node);
}

StyleEntry* StyleRegistry::CreateStyle(DisplayStyleLibrary* library, ULONG documentId, const char* name,
                                       ULONG kind, const void* data) {
  // Built before the lock is taken; only the pool search and the id need it.
  StyleAttributeSet built;
  if (!BuildStyleSet(&built, kind, data)) return nullptr;

  CriticalSectionLock guard(pool_.lock());
  // An equal pooled set is reused, so two equal styles share one set.
  StyleAttributeSet* set = pooled_.FindSame(built);
  StyleAttributeSet* added = nullptr;
  if (set == nullptr) {
    added = StyleAttributeSet::CreateCopy(built);
    if (added == nullptr) return nullptr;
    LockedPtrList::Node* node = pool_.AddTail(added);
    // If either the pool node or the index entry can't be made, both are undone and the copy is
    // freed.
    if (node == nullptr || !pooled_.Add(added, node)) {
      if (node != nullptr) pool_.RemoveNode(node);
      delete added;
      return nullptr;
    }
    set = added;
  }
  // The id is taken only once everything is allocated, so a failed call
  // leaves it to the next one.
  const ULONG globalId = nextGlobalId_;
  StyleEntry* entry = new (std::nothrow) StyleEntry(kind, documentId, name, set, library, globalId);
  // A NULL slot means the entry map could not make room for the key.
  void** slot = entry != nullptr ? entries_[EntryKey(globalId)] : nullptr;
  if (slot == nullptr) {
    if (entry != nullptr) {
      // The share is dropped by hand and data cleared, so deleting the entry cannot free a set
      // that may still be pooled; that set is dealt with below.
      entry->data = nullptr;
      --set->shareCount;
      delete entry;
    }
    // Only a set pooled by this call is unpooled and freed; a reused set stays with its count back
    // as it was.
    if (added != nullptr) {
      Unpool(added);
      delete added;
    }
    return nullptr;
  }
  *slot = entry;
  // The id goes up only on success: with nextGlobalId_ at 7, a failed call leaves 7 for the next
  // one.
  ++nextGlobalId_;
  return entry;
}

void StyleRegistry::RemoveFromPool(StyleEntry* entry) {
  if (entry == nullptr || entry->data == nullptr) return;
  CriticalSectionLock guard(pool_.lock());
  // Only the last holder unpools: a set shared by two entries stays pooled when one of them goes.
  if (entry->data->shareCount == 1) Unpool(entry->data);
}

StyleEntry* StyleRegistry::Lookup(ULONG globalId) {
  CriticalSectionLock guard(pool_.lock());
  ULONG bucket = 0;
  // bucket is filled by GetAssocAt but not used here.
  PointerMap::Assoc* assoc = entries_.GetAssocAt(EntryKey(globalId), bucket);
  return assoc != nullptr ? static_cast<StyleEntry*>(assoc->value) : nullptr;
}

void StyleRegistry::ReleaseEntry(StyleEntry* entry) {
  if (entry == nullptr) return;
  CriticalSectionLock guard(pool_.lock());
  RemoveFromPool(entry);
  // Only the map entry that is this entry's own: a Lookup after the release
  // must not hand out freed memory.
  ULONG bucket = 0;
  PointerMap::Assoc* assoc = entries_.GetAssocAt(EntryKey(entry->globalId), bucket);
  if (assoc != nullptr && assoc->value == entry) entries_.RemoveKey(EntryKey(entry->globalId));
  // The destructor gives up the entry's share and frees the set if this was the last one.
  delete entry;
}

ULONG StyleRegistry::AssignToSet(StyleEntry* entry, const StyleAttributeSet& source) {
  if (entry == nullptr || entry->data == nullptr) return 0;
  CriticalSectionLock guard(pool_.lock());
  const ULONG mask = AssignAttributes(*entry->data, source);
  // The attributes have changed, so the set's place in the pool index is computed again; FindSame
  // would otherwise search for it by its old contents.
  pooled_.Rehash(entry->data);
  return mask;
}

StyleRegistry* GetStyleRegistry() { return g_registry; }

void CreateStyleRegistry() {
  // A second call keeps the first registry. A failed allocation leaves it NULL, and CreateStyle
  // then returns NULL.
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
  // h * 33 plus each byte as a signed char, wrapping mod 2^32: "ab" gives 97, then 97 * 33 + 98 =
  // 3299. Bytes above 0x7F add negative values.
  for (const char* p = key; *p != 0; ++p) h = h * 33 + ULONG(LONG(static_cast<signed char>(*p)));
  return h;
}

BOOL CompareElements(const GWideString* stored, const char* const* key) {
  // The ANSI key is converted to a wide string on every comparison.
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
  // The entry starts without a set, so deleting it on failure never touches the set. The set is
  // attached only after the whole record has been read.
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
  // A read entry has its set to itself, outside the pool, with global id 0.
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
// Deleting the entry drops its share of the set.
void DestroyStyleEntryRecord(void* object) { delete static_cast<StyleEntry*>(object); }
}  // namespace

void RegisterStyleEntryRecord() {
  // Ties kStyleEntryRecord to these three functions.
  RegisterGraphicRecordBody(kStyleEntryRecord, {ReadStyleEntryRecord, WriteStyleEntryRecord, DestroyStyleEntryRecord});
}
