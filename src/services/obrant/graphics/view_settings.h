// The two render settings of the view code, read once at start-up into
// process-wide flags that no operation consults yet.
#pragma once

#include "platform/win_types.h"

struct ViewSettings {
  BOOL telephotoZoom;              // TelephotoZoom (default 1)
  BOOL supportPerspectiveCameras;  // SupportPerspectiveCameras (default 0)
};

// All zero until ReadViewSettings runs.
extern ViewSettings TheViewSettings;

void ReadViewSettings();
