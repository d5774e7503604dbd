// Change masks: the field groups in which two styles differ, or which an
// assignment changed, one bit per group.
#pragma once

#include "platform/win_types.h"

constexpr ULONG ChangeMaskTexture = 0x100000;  // texture and bump-map components
constexpr ULONG ChangeMaskSkybox = 0x200000;   // the skybox component
