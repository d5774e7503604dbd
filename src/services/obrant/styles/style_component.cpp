/*
 * A StyleComponent owns one record whose type is fixed by kind_. Each accessor, copy, free and
 * comparison switches on the kind, so the void pointer is cast only to its matching type. Clone
 * and Assign both build new records through CopyRecord. Gradient records are copied and compared,
 * but Load and Save handle only texture maps and skyboxes.
 */
#include "services/obrant/styles/style_component.h"

#include <new>

#include "services/obrant/graphics/record_io.h"
#include "services/obrant/styles/gradient_record.h"
#include "services/obrant/styles/skybox_record.h"
#include "services/obrant/styles/texture_map_record.h"

StyleComponent::StyleComponent(ULONG id, ULONG kind, void* record) : id_(id), kind_(kind), record_(record) {}

StyleComponent::~StyleComponent() { FreeRecord(); }

TextureMapRecord* StyleComponent::textureMap() const {
  return kind_ == kComponentTextureMap ? static_cast<TextureMapRecord*>(record_) : nullptr;
}

SkyboxRecord* StyleComponent::skybox() const {
  return kind_ == kComponentSkyboxKind ? static_cast<SkyboxRecord*>(record_) : nullptr;
}

GradientRecord* StyleComponent::gradient() const {
  return kind_ == kComponentGradient ? static_cast<GradientRecord*>(record_) : nullptr;
}

void* StyleComponent::CopyRecord(const StyleComponent& source, HRESULT* hr) {
  *hr = S_OK;
  // A missing record, like an unhandled kind below, gives NULL with *hr still S_OK, and Clone then
  // returns a copy without a record.
  if (source.record_ == nullptr) return nullptr;
  switch (source.kind_) {
    case kComponentTextureMap: {
      TextureMapRecord* copy = new (std::nothrow) TextureMapRecord;
      *hr = copy == nullptr ? E_OUTOFMEMORY : copy->CopyConstruct(*source.textureMap());
      // Anything but S_OK from CopyConstruct discards the copy and leaves that code in *hr.
      if (*hr == S_OK) return copy;
      delete copy;
      return nullptr;
    }
    case kComponentSkyboxKind: {
      SkyboxRecord* copy = new (std::nothrow) SkyboxRecord;
      *hr = copy == nullptr ? E_OUTOFMEMORY : copy->CopyConstruct(*source.skybox());
      if (*hr == S_OK) return copy;
      delete copy;
      return nullptr;
    }
    case kComponentGradient: {
      GradientRecord* copy = new (std::nothrow) GradientRecord;
      if (copy == nullptr) {
        *hr = E_OUTOFMEMORY;
        return nullptr;
      }
      copy->CopyConstruct(*source.gradient());
      return copy;
    }
    default:
      return nullptr;
  }
}

StyleComponent* StyleComponent::Clone() const {
  // Made with no record first, so deleting it after a failed CopyRecord frees nothing else.
  StyleComponent* copy = new (std::nothrow) StyleComponent(id_, kind_, nullptr);
  if (copy == nullptr) return nullptr;
  HRESULT hr;
  copy->record_ = CopyRecord(*this, &hr);
  if (hr == S_OK) return copy;
  delete copy;
  return nullptr;
}

HRESULT StyleComponent::Assign(const StyleComponent& source) {
  // Without this guard, FreeRecord below would delete the very record about to be copied.
  if (&source == this) return S_OK;
  id_ = source.id_;
  // Same kind with both records present: the existing record object is assigned in place.
  if (kind_ == source.kind_ && record_ != nullptr && source.record_ != nullptr) {
    switch (kind_) {
      case kComponentTextureMap: return textureMap()->Assign(*source.textureMap());
      case kComponentSkyboxKind: return skybox()->Assign(*source.skybox());
      case kComponentGradient: gradient()->CopyConstruct(*source.gradient()); return S_OK;
      default: break;
    }
  }
  // The old record is freed before copying, so on failure record_ is NULL and kind_ already holds
  // source's kind.
  FreeRecord();
  kind_ = source.kind_;
  HRESULT hr;
  record_ = CopyRecord(source, &hr);
  return hr;
}

void StyleComponent::FreeRecord() {
  if (record_ == nullptr) return;
  switch (kind_) {
    // Deleted through the typed pointer so the matching destructor runs.
    case kComponentTextureMap: delete textureMap(); break;
    case kComponentSkyboxKind: delete skybox(); break;
    case kComponentGradient: delete gradient(); break;
    default:
      // No part of the system makes an External record; should one arrive,
      // it is a plain block of bytes to the system.
      ::operator delete(record_);
      break;
  }
  // Cleared so a second call, or the destructor after a failed Assign or Load, does nothing.
  record_ = nullptr;
}

BOOL StyleComponent::IsEqual(const StyleComponent& other) const {
  if (id_ != other.id_ || kind_ != other.kind_ || record_ == nullptr || other.record_ == nullptr) return FALSE;
  switch (kind_) {
    case kComponentTextureMap: return textureMap()->IsEqual(*other.textureMap());
    case kComponentSkyboxKind: return skybox()->IsEqual(*other.skybox());
    case kComponentGradient: return gradient()->IsEqual(*other.gradient());
    default: return FALSE;
  }
}

HRESULT StyleComponent::Load(IStream* stream) {
  HRESULT hr = ReadU32(stream, &id_);
  // The kind is read into a local, so a failed read leaves the old kind and record in place,
  // though id_ is read in place.
  ULONG kind = kind_;
  if (hr == S_OK) hr = ReadU32(stream, &kind);
  if (hr != S_OK) return hr;
  // The old record is freed only after both header words are read.
  FreeRecord();
  kind_ = kind;
  switch (kind_) {
    case kComponentTextureMap: {
      TextureMapRecord* record = new (std::nothrow) TextureMapRecord;
      if (record == nullptr) return E_OUTOFMEMORY;
      // Attached before loading, so a partly read record is still owned and freed later.
      record_ = record;
      return record->Load(stream);
    }
    case kComponentSkyboxKind: {
      SkyboxRecord* record = new (std::nothrow) SkyboxRecord;
      if (record == nullptr) return E_OUTOFMEMORY;
      record_ = record;
      return record->Load(stream);
    }
    default:
      return E_UNEXPECTED;
  }
}

HRESULT StyleComponent::Save(IStream* stream) const {
  HRESULT hr = WriteU32(stream, id_);
  if (hr == S_OK) hr = WriteU32(stream, kind_);
  if (hr != S_OK) return hr;
  // A texture or skybox component always has a record once made; should one
  // lack it, default fields keep the stream readable.
  switch (kind_) {
    case kComponentTextureMap:
      return record_ != nullptr ? textureMap()->Save(stream) : TextureMapRecord().Save(stream);
    case kComponentSkyboxKind:
      return record_ != nullptr ? skybox()->Save(stream) : SkyboxRecord().Save(stream);
    default:
      return E_UNEXPECTED;
  }
}
