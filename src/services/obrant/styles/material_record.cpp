/*
 * Builds, copies and streams a surface material. Assign copies the values and clones each
 * component through AppendClone. WriteMaterial and ReadMaterial walk one order: flags, edge lines,
 * four colours, four scalars, a component count, the components and a trailer word. Reading
 * appends to the components already held.
 */
#include "services/obrant/styles/material_record.h"

#include <initializer_list>

#include "services/obrant/graphics/record_io.h"
#include "services/obrant/stream_end_watch.h"

// SetValueDefaults leaves the edge lines alone, so they get their own defaults here.
MaterialRecord::MaterialRecord() {
  edgeLines.SetDefaults();
  SetValueDefaults();
}

void MaterialRecord::SetValueDefaults() {
  flags = 1;
  diffuse = ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
  specular = ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
  ambient = ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
  emission = ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f);
  shininess = 0.9f;
  transparency = 0.0f;
  reflectivity = 0.0f;
  refraction = 0.0f;
  reserved = 0;
}

void MaterialRecord::Reset() {
  SetValueDefaults();
  components.SetSize(0);
}

void MaterialRecord::AssignValues(const MaterialRecord& source) {
  flags = source.flags;
  edgeLines = source.edgeLines;
  diffuse = source.diffuse;
  specular = source.specular;
  ambient = source.ambient;
  emission = source.emission;
  shininess = source.shininess;
  transparency = source.transparency;
  reflectivity = source.reflectivity;
  refraction = source.refraction;
  reserved = source.reserved;
}

HRESULT MaterialRecord::Assign(const MaterialRecord& source) {
  if (&source == this) return S_OK;
  AssignValues(source);
  return CloneComponents(source.components);
}

HRESULT AppendClone(StyleComponentArray* array, const StyleComponent* component) {
  StyleComponent* clone = nullptr;
  if (component != nullptr) {
    clone = component->Clone();
    if (clone == nullptr) return E_OUTOFMEMORY;
  }
  // A NULL component is appended as a NULL slot. When SetAtGrow fails, the clone is deleted here
  // so that it is not lost.
  if (!array->SetAtGrow(array->GetSize(), clone)) {
    delete clone;
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT MaterialRecord::CloneComponents(const StyleComponentArray& source) {
  // SetSize(0) would empty the array before its contents could be copied, so copying it into
  // itself does nothing.
  if (&source == &components) return S_OK;
  components.SetSize(0);
  for (int i = 0; i < source.GetSize(); ++i) {
    const HRESULT hr = AppendClone(&components, source.GetAt(i));
    if (hr != S_OK) return hr;
  }
  return S_OK;
}

HRESULT WriteComponent(IStream* stream, const StyleComponent* component) {
  // An empty slot is stored as a component of no kind, which reads back as
  // a component without a record.
  const HRESULT hr = component != nullptr ? component->Save(stream) : StyleComponent(0, 0, nullptr).Save(stream);
  // E_UNEXPECTED from Save counts as success, so a component that cannot be stored does not fail
  // the whole material.
  return hr == E_UNEXPECTED ? S_OK : hr;
}

HRESULT MaterialRecord::WriteMaterial(IStream* stream) const {
  HRESULT hr = WriteU32(stream, flags);
  if (hr == S_OK) hr = WriteLineAttributes(stream, edgeLines);
  for (const ColorRGBA* colour : {&diffuse, &specular, &ambient, &emission})
    if (hr == S_OK) hr = WriteColorRGBA(stream, *colour);
  for (float value : {shininess, transparency, reflectivity, refraction})
    if (hr == S_OK) hr = WriteF32(stream, value);
  if (hr == S_OK) hr = WriteU32(stream, ULONG(components.GetSize()));
  for (int i = 0; i < components.GetSize() && hr == S_OK; ++i) hr = WriteComponent(stream, components.GetAt(i));
  // The written trailer is always 0; ReadTrailer accepts values up to kMaxTrailer.
  if (hr == S_OK) hr = WriteU32(stream, 0);
  return hr;
}

HRESULT MaterialRecord::ReadMaterial(IStream* stream) {
  HRESULT hr = ReadU32(stream, &flags);
  if (hr == S_OK) hr = ReadLineAttributes(stream, &edgeLines);
  for (ColorRGBA* colour : {&diffuse, &specular, &ambient, &emission})
    if (hr == S_OK) hr = ReadColorRGBA(stream, colour);
  for (float* value : {&shininess, &transparency, &reflectivity, &refraction})
    if (hr == S_OK) hr = ReadF32(stream, value);
  ULONG count = 0;
  if (hr == S_OK) hr = ReadU32(stream, &count);
  if (hr != S_OK) return hr;
  // The count is signed in the stored form: a negative one reads nothing.
  if (LONG(count) < 0) count = 0;
  if (count > kMaxMaterialComponents) return E_FAIL;
  // Every component takes at least its id and kind from the stream, so the
  // loop ends where the stream does, however large the count.
  for (ULONG i = 0; i < count; ++i) {
    // Each pass starts from a fresh component of kind 0, so nothing of the previous record carries
    // over; the array keeps only a clone.
    StyleComponent read(0, 0, nullptr);
    hr = LoadStoredComponent(stream, &read);
    if (hr == S_OK) hr = AppendClone(&components, &read);
    if (hr != S_OK) return hr;
  }
  return ReadTrailer(stream);
}

HRESULT LoadStoredComponent(IStream* stream, StyleComponent* read) {
  StreamEndWatch watch(stream);
  const HRESULT hr = read->Load(&watch);
  // The watch tells whether the stream ran out inside the component; any other load failure
  // becomes S_OK, so the caller reads on.
  if (hr == E_OUTOFMEMORY || watch.ended()) return hr;
  return S_OK;
}

HRESULT ReadTrailer(IStream* stream) {
  ULONG trailer = 0;
  HRESULT hr = ReadU32(stream, &trailer);
  // 0xFFFF passes and 0x10000 gives E_FAIL; a failed read keeps its own result.
  if (hr == S_OK && trailer > kMaxTrailer) hr = E_FAIL;
  return hr;
}
