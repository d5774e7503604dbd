// FaceInfo: the face a strip belongs to, as the strip enumerator hands it out.
#pragma once

#include "platform/win_types.h"

struct FaceInfo {
  ULONG faceId;     // the id word of the strip's GeometryNode
  ULONG faceStyle;  // the node's highest non-zero style slot; 0 when it has none
};
