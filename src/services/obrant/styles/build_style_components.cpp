/*
 * Turns a linked list of description attributes into a style's flags, two effect values,
 * components, background and lights. The walk keeps the first texture for each of slots 0 and 1,
 * the first skybox, the first effects and the first orientation, along with the last lights list.
 * It applies level attributes as it meets them. The outputs are then filled in a fixed order, and
 * each is skipped when its pointer is NULL. Records are held in unique_ptrs until a component
 * takes one, so any record that no output took is freed on return.
 */
#include "services/obrant/styles/build_style_components.h"

#include <cstring>
#include <memory>
#include <new>

#include "services/obrant/graphics/vector_compare.h"
#include "services/obrant/styles/skybox_record.h"
#include "services/obrant/styles/texture_map_record.h"

namespace {

// The level codes of bits 8-9 by level.
ULONG LevelCode(ULONG level) {
  // Example: level 50 gives code 2, which the caller shifts to 0x200; any level other than 35, 50
  // or 85 gives 0.
  switch (level) {
    case 35: return 3;
    case 50: return 2;
    case 85: return 1;
    default: return 0;
  }
}

TextureMapRecord* MakeTexture(const TextureAttribute& attribute) {
  TextureMapRecord* record = new (std::nothrow) TextureMapRecord;
  if (record == nullptr) return nullptr;
  record->flags = attribute.flags;
  record->runtimeWord = attribute.runtimeWord;
  record->scaleU = attribute.scaleU;
  record->scaleV = attribute.scaleV;
  record->offsetU = attribute.offsetU;
  record->offsetV = attribute.offsetV;
  record->rotation = attribute.rotation;
  record->weight = attribute.weight;
  record->transparentColor = attribute.transparentColor;
  // A file name that cannot be set frees the whole record; the caller reports any NULL as
  // E_OUTOFMEMORY.
  if (record->SetFileName(attribute.fileName) != S_OK) {
    delete record;
    return nullptr;
  }
  return record;
}

SkyboxRecord* MakeSkybox(const SkyboxAttribute& attribute) {
  SkyboxRecord* record = new (std::nothrow) SkyboxRecord;
  if (record == nullptr) return nullptr;
  record->kind = attribute.kind;
  // Only an environment box describes all kSides sides; any other kind takes side 0 alone.
  const int described = attribute.kind == kSkyboxEnvironmentBox ? SkyboxRecord::kSides : 1;
  for (int i = 0; i < described; ++i) {
    TextureMapRecord& side = record->sides[i];
    side.flags = attribute.sides[i].flags;
    side.runtimeWord = attribute.sides[i].runtimeWord;
    if (side.SetFileName(attribute.sides[i].fileName) != S_OK) {
      delete record;
      return nullptr;
    }
  }
  return record;
}

void ApplyOrientation(SkyboxRecord* skybox, const OrientationAttribute& orientation) {
  // Compared before the copy below: a changed direction, up vector or field of view frees the
  // extra records, while equal values keep them.
  if (!IsEqualVector3(skybox->direction, orientation.direction) || !IsEqualVector3(skybox->up, orientation.up) ||
      skybox->fieldOfView != orientation.fieldOfView)
    skybox->FreeExtraRecords();
  for (int i = 0; i < 3; ++i) {
    skybox->direction[i] = orientation.direction[i];
    skybox->up[i] = orientation.up[i];
  }
  skybox->fieldOfView = orientation.fieldOfView;
}

// Puts record (of kind, made for id) into the slot: into the slot's
// component when it is of that kind, else into a new one.
HRESULT PlaceBackground(StyleComponent** slot, ULONG id, ULONG kind, void* record) {
  // A component of the same kind keeps its old id; only a component of a new kind takes id.
  if (*slot != nullptr && (*slot)->kind() == kind) {
    // Made before the old component is deleted, so a failure leaves the slot as it was and the
    // record with the caller.
    StyleComponent* replaced = new (std::nothrow) StyleComponent((*slot)->id(), kind, record);
    if (replaced == nullptr) return E_OUTOFMEMORY;
    delete *slot;
    *slot = replaced;
    return S_OK;
  }
  StyleComponent* component = new (std::nothrow) StyleComponent(id, kind, record);
  if (component == nullptr) return E_OUTOFMEMORY;
  delete *slot;
  *slot = component;
  return S_OK;
}

// Stores a component of record at the end of the array. The slot is made
// first: a failure leaves the record with the caller, which frees it, rather
// than with a component freed here.
HRESULT Append(StyleComponentArray* components, ULONG id, ULONG kind, void* record) {
  const int at = components->GetSize();
  // The null placeholder grows the array first; SetSize(at) removes it again if the component
  // cannot be made.
  if (!components->SetAtGrow(at, nullptr)) return E_OUTOFMEMORY;
  StyleComponent* component = new (std::nothrow) StyleComponent(id, kind, record);
  if (component == nullptr) {
    components->SetSize(at);
    return E_OUTOFMEMORY;
  }
  components->SetAtGrow(at, component);
  return S_OK;
}

}  // namespace

HRESULT BuildStyleComponents(const DescriptionAttribute* list, ULONG* flags, ULONG* value1, ULONG* value2,
                             StyleComponentArray* components, StyleComponent** background,
                             GrowArray<LightRecord>* lights) {
  std::unique_ptr<TextureMapRecord> texture;
  std::unique_ptr<TextureMapRecord> bumpMap;
  std::unique_ptr<SkyboxRecord> skybox;
  const SurfaceEffectsAttribute* effects = nullptr;
  const OrientationAttribute* orientation = nullptr;
  const LightsAttribute* lightList = nullptr;
  HRESULT hr = S_OK;

  for (const DescriptionAttribute* item = list; item != nullptr; item = item->next) {
    switch (item->kind) {
      case kAttributeTexture: {
        const TextureAttribute& attribute = *static_cast<const TextureAttribute*>(item->data);
        // Texture slots other than 0 and 1 are ignored.
        std::unique_ptr<TextureMapRecord>* target =
            attribute.slot == 0 ? &texture : attribute.slot == 1 ? &bumpMap : nullptr;
        // Later textures for a filled slot are skipped. A failure sets hr but the walk goes on, so
        // level attributes are still applied.
        if (target != nullptr && *target == nullptr) {
          target->reset(MakeTexture(attribute));
          if (*target == nullptr) hr = E_OUTOFMEMORY;
        }
        break;
      }
      case kAttributeSkybox:
        if (skybox == nullptr) {
          skybox.reset(MakeSkybox(*static_cast<const SkyboxAttribute*>(item->data)));
          if (skybox == nullptr) hr = E_OUTOFMEMORY;
        }
        break;
      case kAttributeSurfaceEffects:
        if (effects == nullptr) effects = static_cast<const SurfaceEffectsAttribute*>(item->data);
        break;
      case kAttributeOrientation:
        if (orientation == nullptr) orientation = static_cast<const OrientationAttribute*>(item->data);
        break;
      case kAttributeLights:
        // There is no first-only check here: a later lights list replaces an earlier one.
        lightList = static_cast<const LightsAttribute*>(item->data);
        break;
      case kAttributeLevel:
        if (flags != nullptr) {
          const LevelAttribute& level = *static_cast<const LevelAttribute*>(item->data);
          *flags &= ~kFlagsLevelMask;
          if (level.enabled != 0) *flags |= LevelCode(level.level) << 8;
        }
        break;
      default:
        break;
    }
  }

  // Done whatever hr is, and before the skybox can be handed to a component.
  if (skybox != nullptr && orientation != nullptr) ApplyOrientation(skybox.get(), *orientation);

  if (background != nullptr && hr == S_OK) {
    // A texture wins over a skybox; with neither, the background is deleted and set to NULL.
    if (texture != nullptr) {
      hr = PlaceBackground(background, kComponentTexture, kComponentTextureMap, texture.get());
      // Released only after success: the component now owns the record, and the null unique_ptr
      // keeps it from being appended below as well.
      if (hr == S_OK) texture.release();
    } else if (skybox != nullptr) {
      hr = PlaceBackground(background, kComponentSkybox, kComponentSkyboxKind, skybox.get());
      if (hr == S_OK) skybox.release();
    } else {
      delete *background;
      *background = nullptr;
    }
  }

  if (components != nullptr && hr == S_OK) {
    // hr is assigned inside the condition, so the first failure stops the appends after it and
    // leaves that record to be freed on return.
    if (texture != nullptr && (hr = Append(components, kComponentTexture, kComponentTextureMap, texture.get())) == S_OK)
      texture.release();
    if (hr == S_OK && bumpMap != nullptr &&
        (hr = Append(components, kComponentBumpMap, kComponentTextureMap, bumpMap.get())) == S_OK)
      bumpMap.release();
    if (hr == S_OK && skybox != nullptr &&
        (hr = Append(components, kComponentSkybox, kComponentSkyboxKind, skybox.get())) == S_OK)
      skybox.release();
  }

  if (lights != nullptr && lightList != nullptr && hr == S_OK) {
    // The old lights are dropped before the copy, and the copy stops at the first growth that
    // fails.
    lights->SetSize(0, -1);
    for (ULONG i = 0; i < lightList->count && hr == S_OK; ++i)
      if (!lights->SetAtGrow(lights->GetSize(), lightList->lights[i])) hr = E_OUTOFMEMORY;
  }

  // Effects are applied even after a failure above.
  if (effects != nullptr) {
    // memcpy copies the fields' bytes as they are, whatever their type.
    if (value1 != nullptr) std::memcpy(value1, &effects->firstValue, sizeof *value1);
    if (value2 != nullptr) std::memcpy(value2, &effects->secondValue, sizeof *value2);
    if (flags != nullptr) {
      *flags = (effects->flagBits & 1) != 0 ? *flags | kFlagsCastShadows : *flags & ~kFlagsCastShadows;
      *flags = (effects->flagBits & 2) != 0 ? *flags | kFlagsAcceptShadows : *flags & ~kFlagsAcceptShadows;
    }
  }
  // hr is the first failure; any records still held are freed as the unique_ptrs go out of scope.
  return hr;
}
