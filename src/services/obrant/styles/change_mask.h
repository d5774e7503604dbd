// Change masks: the field groups in which two styles differ, or which an
// assignment changed, one bit per group.
#pragma once

#include "platform/win_types.h"

constexpr ULONG ChangeMaskEdgeColour = 0x1;
constexpr ULONG ChangeMaskEdgeWidth = 0x2;
constexpr ULONG ChangeMaskEdgeSecondWidth = 0x4;
constexpr ULONG ChangeMaskEdgePattern = 0x8;  // pattern scale or pattern
constexpr ULONG ChangeMaskHiddenReserved = 0x10;
constexpr ULONG ChangeMaskHiddenColour = 0x20;
constexpr ULONG ChangeMaskHiddenWidth = 0x40;
constexpr ULONG ChangeMaskHiddenSecondWidth = 0x80;
constexpr ULONG ChangeMaskHiddenPattern = 0x100;
constexpr ULONG ChangeMaskHiddenDim = 0x200;
constexpr ULONG ChangeMaskRenderMode = 0x400;   // flags bits 0-7
constexpr ULONG ChangeMaskStyleFlags = 0x800;   // flags bits 8-31
constexpr ULONG ChangeMaskDiffuse = 0x1000;
constexpr ULONG ChangeMaskSpecular = 0x2000;
constexpr ULONG ChangeMaskAmbient = 0x4000;
constexpr ULONG ChangeMaskEmission = 0x8000;
constexpr ULONG ChangeMaskShininess = 0x10000;
constexpr ULONG ChangeMaskTransparency = 0x20000;  // or the transparency modifier
constexpr ULONG ChangeMaskReflectivity = 0x40000;
constexpr ULONG ChangeMaskRefraction = 0x80000;
constexpr ULONG ChangeMaskTexture = 0x100000;  // texture and bump-map components
constexpr ULONG ChangeMaskSkybox = 0x200000;   // the skybox component
constexpr ULONG ChangeMaskMaterialReserved = 0x400000;
constexpr ULONG ChangeMaskViewFlags = 0x800000;  // bits other than 1 and 4
constexpr ULONG ChangeMaskAntialiasBit0 = 0x1000000;
constexpr ULONG ChangeMaskAntialias = 0x2000000;  // bit 1 or the level
constexpr ULONG ChangeMaskBackground = 0x4000000;
constexpr ULONG ChangeMaskViewTexture = 0x8000000;
constexpr ULONG ChangeMaskViewSkybox = 0x10000000;
constexpr ULONG ChangeMaskFog = 0x20000000;
constexpr ULONG ChangeMaskViewReflectivity = 0x40000000;
constexpr ULONG ChangeMaskSetReserved = 0x80000000;  // the material's reserved word, whole-set functions

// What a change of the line modifier counts as: every edge and hidden-line
// width and pattern.
constexpr ULONG ChangeMaskLineModifier = ChangeMaskEdgeWidth | ChangeMaskEdgeSecondWidth | ChangeMaskEdgePattern |
                                         ChangeMaskHiddenWidth | ChangeMaskHiddenSecondWidth |
                                         ChangeMaskHiddenPattern;
