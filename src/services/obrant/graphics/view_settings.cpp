/*
 * Holds the process-wide view flags and fills them from two render settings, nonzero meaning on.
 */
#include "services/obrant/graphics/view_settings.h"

#include "services/obrant/render_settings.h"

ViewSettings TheViewSettings = {};

void ReadViewSettings() {
  TheViewSettings.telephotoZoom = ReadRenderFlag("TelephotoZoom", 1) != 0;
  TheViewSettings.supportPerspectiveCameras = ReadRenderFlag("SupportPerspectiveCameras", 0) != 0;
}
