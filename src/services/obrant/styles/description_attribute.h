// The host's description attributes: a typed list that ends a material or
// view-style description and carries its texture, bump map, skybox, skybox
// orientation, shadow and reflection values, lights and level code. The
// records live in the host's memory; the system only reads them.
#pragma once

#include "platform/win_types.h"
#include "services/obrant/graphics/color_rgba.h"
#include "services/obrant/styles/light_record.h"

enum DescriptionAttributeKind : ULONG {
  kAttributeTexture = 1,         // TextureAttribute
  kAttributeSkybox = 2,          // SkyboxAttribute
  kAttributeSurfaceEffects = 3,  // SurfaceEffectsAttribute
  kAttributeOrientation = 4,     // OrientationAttribute
  kAttributeLights = 7,          // LightsAttribute
  kAttributeLevel = 8,           // LevelAttribute
};

struct DescriptionAttribute {
  ULONG kind;
  const DescriptionAttribute* next;  // NULL at the end
  ULONG size;                        // byte size of data; not read
  const void* data;
};

struct TextureAttribute {
  ULONG slot;  // 0 texture, 1 bump map
  ULONG flags;
  ULONG runtimeWord;
  const WCHAR* fileName;  // may be NULL
  ULONG unused;
  float scaleU;
  float scaleV;
  float offsetU;
  float offsetV;
  float rotation;
  float weight;
  ColorRGBA transparentColor;
};

struct SkyboxSideDescription {
  ULONG flags;
  ULONG runtimeWord;
  const WCHAR* fileName;
  ULONG unused;
};

// Six side descriptions follow the kind when it is 0, one otherwise.
struct SkyboxAttribute {
  ULONG kind;
  SkyboxSideDescription sides[6];
};

struct SurfaceEffectsAttribute {
  ULONG flagBits;  // bit 0 cast shadows, bit 1 accept shadows
  float firstValue;
  float secondValue;
};

struct OrientationAttribute {
  double direction[3];
  double up[3];
  float fieldOfView;  // degrees
};

struct LightsAttribute {
  ULONG count;
  const LightRecord* lights;
};

struct LevelAttribute {
  ULONG enabled;
  ULONG level;
};
