// StyleComponent: an image or background attached to a style, {id, kind,
// record}, owning its record.
#pragma once

#include "platform/com.h"

class GradientRecord;
class SkyboxRecord;
class TextureMapRecord;

enum StyleComponentId : ULONG {
  kComponentTexture = 1,
  kComponentBumpMap = 2,
  kComponentSkybox = 3,
};

enum StyleComponentKind : ULONG {
  kComponentTextureMap = 1,  // record is a TextureMapRecord
  kComponentSkyboxKind = 2,  // record is a SkyboxRecord
  kComponentGradient = 3,    // record is a GradientRecord
  kComponentExternal = 4,    // a record of a type the system does not define
};

class StyleComponent {
 public:
  // Takes over record, which must be of the kind's type (or NULL).
  StyleComponent(ULONG id, ULONG kind, void* record);
  // FreeRecord.
  ~StyleComponent();
  StyleComponent(const StyleComponent&) = delete;
  StyleComponent& operator=(const StyleComponent&) = delete;

  // A heap copy whose record is copied by kind (an External record is never
  // shared: the copy has none); NULL when memory runs out.
  StyleComponent* Clone() const;
  // The id always; a record of the same kind is assigned in place, any other
  // replaced by a copy made as Clone makes it. E_OUTOFMEMORY when a copy
  // cannot be made; the target then holds no record.
  HRESULT Assign(const StyleComponent& source);
  // Deletes the record by its kind; an absent record is skipped.
  void FreeRecord();
  // Ids and kinds equal, and the records equal by kind. A component without a
  // record, and any External one, equals no other component.
  BOOL IsEqual(const StyleComponent& other) const;

  // Id and kind, then the record of a texture map or skybox. Any other kind
  // reads no record and gives E_UNEXPECTED, with id and kind set. A failed
  // record load gives its failure; the record read so far stays attached.
  HRESULT Load(IStream* stream);
  // Id and kind, then the record of a texture map or skybox; the first failed
  // write. Any other kind writes id and kind alone and gives E_UNEXPECTED.
  HRESULT Save(IStream* stream) const;

  ULONG id() const { return id_; }
  ULONG kind() const { return kind_; }
  void* record() const { return record_; }
  // The record when the component is of that kind, else NULL.
  TextureMapRecord* textureMap() const;
  SkyboxRecord* skybox() const;
  GradientRecord* gradient() const;

 private:
  // A copy of source's record by source's kind: NULL for none, for an
  // External kind, and with *hr E_OUTOFMEMORY when memory runs out.
  static void* CopyRecord(const StyleComponent& source, HRESULT* hr);

  ULONG id_;
  ULONG kind_;
  void* record_;
};
