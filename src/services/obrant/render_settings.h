// The readers and the writer of the per-user render settings key,
// HKEY_CURRENT_USER\Software\Vexmoor Group\Varnel\Render. A missing key or
// value gives the caller's default, and reading never creates or writes
// anything. The readers open the key for all access, so a key that the user
// may read but not write gives the defaults too.
#pragma once

#include "platform/win_types.h"
#include "services/obrant/thread_slot.h"

BOOL ReadRenderFlag(const char* name, int defaultValue);
int ReadRenderInt(const char* name, int defaultValue);
double ReadRenderDouble(const char* name, double defaultValue);
// The text lives in a buffer of 260 characters, one per thread, overwritten
// by the next call on that thread; longer texts are cut to 259 characters.
// A NULL default gives an empty text. When memory runs out for the value or
// its default, std::bad_alloc: neither text would be the answer.
char* ReadRenderText(const char* name, const char* defaultText);
char* ReadRegistryText(const char* fullPath, const char* defaultText);
// The threads' text buffers of ReadRegistryText, made and freed by the
// start-up, before and after every step that reads a setting.
ThreadSlot& ThreadRegistryTexts();
// Creates the key when it is missing; keeps a value stored as a number a
// number. Returns 0 whatever the registry says.
int WriteRenderDouble(const char* name, double value);
// "HKEY_CURRENT_USER/Software/Vexmoor Group/Varnel/Render".
const char* RenderKeyPath();
// Whether the readers find the value stored, rather than give the default.
BOOL IsRenderValueStored(const char* name);
