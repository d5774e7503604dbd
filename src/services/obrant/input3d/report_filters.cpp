/*
 * Turns device samples into what the client sees and reacts to device buttons. ReportHasMotion
 * decides whether a sample is new data. ApplyReportFilters works on context->current: it clears
 * axes whose flags are off, keeps only the largest axis in dominant-axis mode, and multiplies each
 * value by its scale and gain. HandleDeviceButtons toggles those flags and scales on new presses.
 */
#include <cmath>

#include "services/obrant/input3d/input_device_context.h"
#include "services/obrant/input3d/input_device_types.h"
#include "services/obrant/input3d/input_driver.h"
#include "services/obrant/render_settings.h"

namespace {

constexpr double kMotionThreshold = 1e-10;

// The six motion values in the order of the gains and scales.
double* MotionValue(InputReport* report, int i) {
  double* values[6] = {&report->tx, &report->ty, &report->tz, &report->rx, &report->ry, &report->rz};
  return values[i];
}

// Button bits of HandleDeviceButtons.
constexpr ULONG kButtonTranslation = 1u << 0;
constexpr ULONG kButtonRotation = 1u << 1;
// Either of the two bits toggles dominant-axis mode.
constexpr ULONG kButtonDominantAxis = (1u << 2) | (1u << 11);
constexpr ULONG kButtonHalve = 1u << 4;
constexpr ULONG kButtonDouble = 1u << 5;
constexpr ULONG kButtonReset = 1u << 6;

}  // namespace

BOOL ReportHasMotion(const InputReport* report) {
  // The reserved values count too, so a sample at rest counts as no motion only when they are
  // cleared.
  const double values[12] = {report->tx, report->ty, report->tz, report->rx, report->ry, report->rz,
                             report->reservedValues[0], report->reservedValues[1], report->reservedValues[2],
                             report->reservedValues[3], report->reservedValues[4], report->reservedValues[5]};
  for (double v : values)
    if (std::fabs(v) > kMotionThreshold) return TRUE;
  return FALSE;
}

void DominantAxisFilter(InputReport* report) {
  // On equal magnitudes the earlier axis wins, since only a strictly larger one replaces the
  // candidate: tx = 0.3, rz = -0.5, rx = 0.5 keeps rz.
  double* order[6] = {&report->tx, &report->ty, &report->tz, &report->rz, &report->rx, &report->ry};
  double* candidate = order[0];
  for (double* value : order)
    if (std::fabs(*value) > std::fabs(*candidate)) candidate = value;
  for (double* value : order)
    if (value != candidate) *value = 0.0;
}

void ApplyReportFilters(InputDeviceContext* context) {
  InputReport* report = &context->current;
  if ((context->flags & kInputTranslation) == 0) report->tx = report->ty = report->tz = 0.0;
  if ((context->flags & kInputRotation) == 0) report->rx = report->ry = report->rz = 0.0;
  if (context->flags & kInputDominantAxis) DominantAxisFilter(report);
  for (int i = 0; i < 6; ++i) {
    double* value = MotionValue(report, i);
    *value = context->properties.scales[i] * context->gains[i] * *value;
  }
}

void HandleDeviceButtons(InputDeviceContext* context, ULONG buttons) {
  CriticalSectionLock lock(&context->lock);
  // Only bits that were off in the last call act, so a held button toggles once.
  const ULONG pressed = buttons & ~context->previousButtons;
  double factor = 1.0;
  bool reset = false;
  if (pressed & kButtonTranslation) {
    context->flags ^= kInputTranslation;
    DeviceBeep(context, (context->flags & kInputTranslation) ? 2 : 1);
  }
  if (pressed & kButtonRotation) {
    context->flags ^= kInputRotation;
    DeviceBeep(context, (context->flags & kInputRotation) ? 2 : 1);
  }
  if (pressed & kButtonDominantAxis) {
    context->flags ^= kInputDominantAxis;
    DeviceBeep(context, (context->flags & kInputDominantAxis) ? 1 : 2);
  }
  if (pressed & kButtonHalve) {
    factor = 0.5;
    DeviceBeep(context, 1);
  }
  if (pressed & kButtonDouble) {
    // Halve and double pressed together cancel: 0.5 * 2 leaves the scales unchanged.
    factor *= 2.0;
    DeviceBeep(context, 1);
  }
  if (pressed & kButtonReset) {
    context->flags = (context->flags | kInputTranslation | kInputRotation) & ~kInputDominantAxis;
    for (double& scale : context->properties.scales) scale = 1.0;
    factor = 1.0;
    reset = true;
    DeviceBeep(context, 1);
  }
  for (double& scale : context->properties.scales) scale *= factor;
  // After a reset the previous buttons are 0, so buttons still held count as new presses on the
  // next call.
  context->previousButtons = reset ? 0 : buttons;
  // Written on every call, pressed or not; only the first scale is stored.
  WriteRenderDouble("InputDeviceScale", context->properties.scales[0]);
}

void DeviceBeep(InputDeviceContext* context, int count) {
  if (context->deviceType != kInputDeviceSpaceball && context->deviceType != kInputDeviceMagellan) return;
  const InputDriver* driver = FindInputDriver(context->deviceType);
  if (driver != nullptr && driver->beep != nullptr) driver->beep(context->port, count);
}
