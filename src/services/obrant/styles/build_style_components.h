// Turns a description attribute list into the parts of a style attribute set.
#pragma once

#include "services/obrant/grow_array.h"
#include "services/obrant/styles/description_attribute.h"
#include "services/obrant/styles/light_record.h"
#include "services/obrant/styles/style_component_array.h"

// Flag bits that the attributes set.
constexpr ULONG kFlagsLevelMask = 0x300;  // bits 8-9: the level code
constexpr ULONG kFlagsCastShadows = 0x10000;
constexpr ULONG kFlagsAcceptShadows = 0x20000;

// Every output may be NULL (not wanted). value1 and value2 receive the
// surface-effects values as raw 32-bit words. The background slot, when
// given, takes the texture, else the skybox, else is emptied; the texture,
// bump map and skybox not taken by it are appended to components. A lights
// item replaces the lights. E_OUTOFMEMORY when a record or component cannot
// be made; the outputs then hold what was built so far.
HRESULT BuildStyleComponents(const DescriptionAttribute* list, ULONG* flags, ULONG* value1, ULONG* value2,
                             StyleComponentArray* components, StyleComponent** background,
                             GrowArray<LightRecord>* lights);
