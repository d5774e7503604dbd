/*
 * Handles a style attribute set's view part next to the material part. Assign, AssignValues,
 * WriteMaterial and ReadMaterial deal with the material part. WriteAttributes and ReadAttributes
 * share one stream order: material; view numbers; a presence word and background; a presence word
 * and fog; counted view components; a sized, counted light block; and a trailer. The set owns its
 * fog and background records and deletes them on destruction. Copy and CopyMaterial copy every
 * part they can and report the first failure.
 */
#include "services/obrant/styles/style_attribute_set.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "services/obrant/graphics/record_io.h"
#include "services/obrant/styles/component_lists.h"

namespace {

// Streamable means a record is present and the kind is a texture map or a skybox.
bool HasStreamForm(const StyleComponent* component) {
  return component != nullptr && component->record() != nullptr &&
         (component->kind() == kComponentTextureMap || component->kind() == kComponentSkyboxKind);
}

}  // namespace

HRESULT SetFog(StyleAttributeSet* set, const FogRecord* fog) {
  // A null fog frees the record. An existing record is overwritten by copy assignment, and a new
  // one is made only when there is none.
  if (fog == nullptr) {
    delete set->fog;
    set->fog = nullptr;
    return S_OK;
  }
  if (set->fog == nullptr) {
    set->fog = new (std::nothrow) FogRecord;
    if (set->fog == nullptr) return E_OUTOFMEMORY;
  }
  *set->fog = *fog;
  return S_OK;
}

HRESULT SetBackground(StyleAttributeSet* set, const StyleComponent* component) {
  // The old background is deleted before the clone is made, so a failed clone leaves no background
  // and returns E_OUTOFMEMORY.
  delete set->background;
  set->background = nullptr;
  if (component == nullptr) return S_OK;
  set->background = component->Clone();
  return set->background != nullptr ? S_OK : E_OUTOFMEMORY;
}

// SetViewDefaults nulls fog and background, which the destructor's deletes depend on.
StyleAttributeSet::StyleAttributeSet() : shareCount(0) {
  hiddenLines.SetDefaults();
  SetViewDefaults();
}

StyleAttributeSet::~StyleAttributeSet() {
  delete fog;
  delete background;
}

// Any result but S_OK from Copy, even a partial copy, discards the new set and returns NULL.
StyleAttributeSet* StyleAttributeSet::CreateCopy(const StyleAttributeSet& source) {
  StyleAttributeSet* copy = new (std::nothrow) StyleAttributeSet;
  if (copy != nullptr && copy->Copy(source) != S_OK) {
    delete copy;
    copy = nullptr;
  }
  return copy;
}

void StyleAttributeSet::SetViewDefaults() {
  viewFlags = 0;
  antialias = 0;
  transparencyModifier = 1.0f;
  lineModifier = 1.0f;
  backgroundColour = ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
  background = nullptr;
  fog = nullptr;
  viewReflectivity = 0.0f;
  viewReserved = 0;
}

HRESULT StyleAttributeSet::CopyLights(const GrowArray<LightRecord>& source) {
  if (&source == &lights) return S_OK;
  // The lights are copied as raw records; the array is first resized to the source's count.
  if (!lights.SetSize(source.GetSize(), -1)) return E_OUTOFMEMORY;
  if (source.GetSize() != 0)
    std::memcpy(static_cast<void*>(lights.GetData()), source.GetData(), sizeof(LightRecord) * size_t(source.GetSize()));
  return S_OK;
}

HRESULT StyleAttributeSet::Copy(const StyleAttributeSet& source) {
  if (&source == this) return S_OK;
  // Every part is copied even after an earlier one fails. hr keeps the first failure, taking
  // Assign's result first, then background, fog, view components and lights in that order.
  HRESULT hr = Assign(source);
  viewFlags = source.viewFlags;
  hiddenLines = source.hiddenLines;
  antialias = source.antialias;
  transparencyModifier = source.transparencyModifier;
  lineModifier = source.lineModifier;
  backgroundColour = source.backgroundColour;
  const HRESULT backgroundResult = SetBackground(this, source.background);
  const HRESULT fogResult = SetFog(this, source.fog);
  viewReflectivity = source.viewReflectivity;
  viewComponents.SetSize(0);
  HRESULT viewResult = S_OK;
  // The view components are emptied, then clones are appended until one fails, leaving the ones
  // appended before it.
  for (int i = 0; i < source.viewComponents.GetSize() && viewResult == S_OK; ++i)
    viewResult = AppendClone(&viewComponents, source.viewComponents.GetAt(i));
  const HRESULT lightResult = CopyLights(source.lights);
  viewReserved = source.viewReserved;
  for (HRESULT part : {backgroundResult, fogResult, viewResult, lightResult})
    if (hr == S_OK) hr = part;
  return hr;
}

HRESULT StyleAttributeSet::CopyMaterial(const MaterialRecord& source) {
  const ULONG old = flags;
  AssignValues(source);
  const HRESULT hr = CloneComponents(source.components);
  // With kViewAllowOverrides set, only bits 8 to 15 of the old flags survive. For example, old
  // 0x1234 and source 0xABCD give 0x00CD | 0x1200 = 0x12CD. Without it, bits 0 to 15 survive,
  // giving 0x1234.
  const ULONG lowMask = (viewFlags & kViewAllowOverrides) != 0 ? 0x0000FF00u : 0x0000FFFFu;
  flags = (source.flags & ~lowMask) | (old & lowMask);
  return hr;
}

void StyleAttributeSet::ClearComponentsAndLights() {
  components.SetSize(0);
  viewComponents.SetSize(0);
  lights.SetSize(0, -1);
}

void StyleAttributeSet::RemoveComponents(StyleComponentArray& array, int index, int count) {
  // Removes from the highest index down so that each removal leaves the indices still to go
  // unchanged. For example, index 2 and count 3 remove 4, then 3, then 2.
  for (int i = index + count; i-- > index;) array.RemoveAt(i);
}

void StyleAttributeSet::RemoveViewComponent(ULONG kind, ULONG id) { RemoveMaterialComponent(viewComponents, kind, id); }

void StyleAttributeSet::FreeComponents(StyleComponent** block, int count) {
  for (int i = count; i-- > 0;) {
    delete block[i];
    block[i] = nullptr;
  }
}

// Checks the view-component and light limits that ReadAttributes applies. Every view component
// must be streamable, since WriteAttributes calls Save on each one; a null view component fails
// here too.
BOOL StyleAttributeSet::IsWithinReaderLimits() const {
  if (ULONG(components.GetSize()) > kMaxMaterialComponents) return FALSE;
  if (viewComponents.GetSize() > kMaxViewComponents || lights.GetSize() > kMaxLights) return FALSE;
  for (int i = 0; i < viewComponents.GetSize(); ++i)
    if (!HasStreamForm(viewComponents.GetAt(i))) return FALSE;
  // A texture or skybox whose record fails to load fails the whole set.
  for (int i = 0; i < components.GetSize(); ++i) {
    const StyleComponent* component = components.GetAt(i);
    if (component != nullptr && !HasStreamForm(component) &&
        (component->kind() == kComponentTextureMap || component->kind() == kComponentSkyboxKind))
      return FALSE;
  }
  return TRUE;
}

HRESULT StyleAttributeSet::WriteAttributes(IStream* stream) const {
  // A set that fails the limits returns E_INVALIDARG before any byte is written.
  if (!IsWithinReaderLimits()) return E_INVALIDARG;
  HRESULT hr = WriteMaterial(stream);
  if (hr == S_OK) hr = WriteU32(stream, viewFlags);
  if (hr == S_OK) hr = WriteHiddenLineAttributes(stream, hiddenLines);
  if (hr == S_OK) hr = WriteU32(stream, antialias);
  if (hr == S_OK) hr = WriteF32(stream, transparencyModifier);
  if (hr == S_OK) hr = WriteF32(stream, lineModifier);
  if (hr == S_OK) hr = WriteColorRGBA(stream, backgroundColour);
  if (hr == S_OK) hr = WriteF32(stream, viewReflectivity);
  if (hr == S_OK) hr = WriteU32(stream, background != nullptr ? 1 : 0);
  if (hr == S_OK && background != nullptr) hr = WriteComponent(stream, background);
  if (hr == S_OK) hr = WriteU32(stream, fog != nullptr ? 1 : 0);
  if (hr == S_OK && fog != nullptr) hr = fog->Write(stream);
  if (hr == S_OK) hr = WriteU32(stream, ULONG(viewComponents.GetSize()));
  for (int i = 0; i < viewComponents.GetSize() && hr == S_OK; ++i) hr = viewComponents.GetAt(i)->Save(stream);
  // The block size counts the 4-byte count word plus kStreamBytes per light. For 2 lights it is 2
  // * kStreamBytes + 4, so it is never 0.
  if (hr == S_OK) hr = WriteU32(stream, LightRecord::kStreamBytes * ULONG(lights.GetSize()) + 4);
  if (hr == S_OK) hr = WriteU32(stream, ULONG(lights.GetSize()));
  for (int i = 0; i < lights.GetSize() && hr == S_OK; ++i)
    hr = WriteExact(stream, lights.GetData()[i].bytes, LightRecord::kStreamBytes);
  if (hr == S_OK) hr = WriteU32(stream, 0);
  return hr;
}

HRESULT StyleAttributeSet::ReadAttributes(IStream* stream) {
  // A failed material read returns at once. After that, each read runs only while hr is S_OK.
  HRESULT hr = ReadMaterial(stream);
  if (FAILED(hr)) return hr;
  hr = ReadU32(stream, &viewFlags);
  if (hr == S_OK) hr = ReadHiddenLineAttributes(stream, &hiddenLines);
  if (hr == S_OK) hr = ReadU32(stream, &antialias);
  if (hr == S_OK) hr = ReadF32(stream, &transparencyModifier);
  if (hr == S_OK) hr = ReadF32(stream, &lineModifier);
  if (hr == S_OK) hr = ReadColorRGBA(stream, &backgroundColour);
  if (hr == S_OK) hr = ReadF32(stream, &viewReflectivity);

  ULONG hasBackground = 0;
  if (hr == S_OK) hr = ReadPresenceWord(stream, &hasBackground);
  // Only a presence word of 1 loads a component. A loaded background replaces the old one and
  // empties the view components before they are read below.
  if (hr == S_OK && hasBackground == 1) {
    StyleComponent read(0, 0, nullptr);
    hr = LoadStoredComponent(stream, &read);
    if (hr == S_OK) hr = SetBackground(this, &read);
    if (hr == S_OK) viewComponents.SetSize(0);
  }
  if (hr != S_OK) return hr;

  ULONG hasFog = 0;
  hr = ReadPresenceWord(stream, &hasFog);
  if (hr == S_OK && hasFog == 1) {
    FogRecord read;
    hr = read.Read(stream);
    if (hr == S_OK) hr = SetFog(this, &read);
  }
  if (hr != S_OK) return hr;

  ULONG count = 0;
  hr = ReadU32(stream, &count);
  if (hr != S_OK) return hr;
  // The count is compared as a LONG, so a stored count of 0x80000000 or above is negative, passes
  // the check and reads no components.
  if (LONG(count) > kMaxViewComponents) return E_UNEXPECTED;
  for (LONG i = 0; i < LONG(count); ++i) {
    StyleComponent read(0, 0, nullptr);
    hr = read.Load(stream);
    // An out-of-memory failure passes through; any other failed load becomes E_UNEXPECTED, and the
    // components appended before it stay.
    if (hr == E_OUTOFMEMORY) return hr;
    if (FAILED(hr)) return E_UNEXPECTED;
    hr = AppendClone(&viewComponents, &read);
    if (hr != S_OK) return hr;
  }

  ULONG blockBytes = 0;
  hr = ReadU32(stream, &blockBytes);
  if (hr != S_OK) return hr;
  // A block size of 0 skips the count and reads no lights. Lights that are read are appended to
  // those the set already holds.
  if (blockBytes > kMaxLightBlockBytes) return E_FAIL;
  if (blockBytes != 0) {
    hr = ReadU32(stream, &count);
    if (hr != S_OK) return hr;
    if (LONG(count) > kMaxLights) return E_UNEXPECTED;
    for (LONG i = 0; i < LONG(count); ++i) {
      LightRecord light;
      // A short read of a light gives E_UNEXPECTED; the lights read before it stay in the set.
      if (FAILED(ReadExact(stream, light.bytes, LightRecord::kStreamBytes))) return E_UNEXPECTED;
      if (!lights.SetAtGrow(lights.GetSize(), light)) return E_OUTOFMEMORY;
    }
  }
  // On success, the result is that of ReadTrailer.
  return ReadTrailer(stream);
}

void RemoveMaterialComponent(StyleAttributeSet& set, ULONG kind, ULONG id) {
  RemoveMaterialComponent(set.components, kind, id);
}

// Only the material component lists are compared; the view components take no part.
ULONG CompareComponentLists(const StyleAttributeSet& a, const StyleAttributeSet& b) {
  return CompareComponentLists(a.components, b.components);
}
