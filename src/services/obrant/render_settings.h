// The readers and the writer of the per-user render settings key.
#pragma once

#include "platform/win_types.h"

BOOL ReadRenderFlag(const char* name, int defaultValue);
int ReadRenderInt(const char* name, int defaultValue);
double ReadRenderDouble(const char* name, double defaultValue);
// The text lives in one static buffer, overwritten by the next call.
char* ReadRenderText(const char* name, const char* defaultText);
char* ReadRegistryText(const char* fullPath, const char* defaultText);
int WriteRenderDouble(const char* name, double value);
const char* RenderKeyPath();
