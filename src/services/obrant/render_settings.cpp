#include "services/obrant/render_settings.h"

#include <cstring>
#include <new>
#include <string>

#include "services/obrant/jregistry_settings.h"
#include "services/obrant/jregistry_value.h"
#include "services/obrant/thread_object.h"

namespace {

const size_t kRegistryTextSize = 260;

// One buffer per thread: settings read at use (image and section folders)
// may be read on several threads at once.
struct RegistryText {
  char text[kRegistryTextSize];
};
ThreadObject<RegistryText> g_registryTexts;

std::string RenderValuePath(const char* name) {
  return std::string(RenderKeyPath()) + "/" + (name != nullptr ? name : "");
}

}  // namespace

const char* RenderKeyPath() {
  static const std::string path = [] {
    std::string p = std::string("HKEY_CURRENT_USER") + "\\" + JGetUserProductKey() + "\\" + "Render";
    for (char& c : p)
      if (c == '\\') c = '/';
    return p;
  }();
  return path.c_str();
}

BOOL ReadRenderFlag(const char* name, int defaultValue) {
  JRegistryValue value(RenderValuePath(name).c_str(), DWORD(defaultValue), JRegistryValue::kModeOpenExisting, 0);
  return value.GetInt() != 0;
}

int ReadRenderInt(const char* name, int defaultValue) {
  JRegistryValue value(RenderValuePath(name).c_str(), DWORD(defaultValue), JRegistryValue::kModeOpenExisting, 0);
  return value.GetInt();
}

double ReadRenderDouble(const char* name, double defaultValue) {
  JRegistryValue value(RenderValuePath(name).c_str(), defaultValue, JRegistryValue::kModeOpenExisting, 0);
  return value.GetDouble();
}

char* ReadRenderText(const char* name, const char* defaultText) {
  return ReadRegistryText(RenderValuePath(name).c_str(), defaultText);
}

ThreadSlot& ThreadRegistryTexts() { return g_registryTexts.slot(); }

char* ReadRegistryText(const char* fullPath, const char* defaultText) {
  char* text = g_registryTexts.Get().text;
  JRegistryValue value(fullPath, defaultText, JRegistryValue::kModeOpenExisting, 0);
  const char* stored = value.GetText();
  // A text that memory ran out for is neither the stored one nor the
  // default: the caller's own shortage, as that of the text it copies to.
  if (value.RanOutOfMemory()) throw std::bad_alloc();
  size_t length = 0;
  while (length < kRegistryTextSize - 1 && stored[length] != 0) ++length;
  std::memcpy(text, stored, length);
  text[length] = 0;
  return text;
}

int WriteRenderDouble(const char* name, double value) {
  JRegistryValue stored(RenderValuePath(name).c_str(), value, JRegistryValue::kModeOpenExisting, 0);
  stored.SetDouble(value);
  return 0;
}

BOOL IsRenderValueStored(const char* name) {
  JRegistryValue value(RenderValuePath(name).c_str(), DWORD(0), JRegistryValue::kModeOpenExisting, 0);
  return value.IsLoaded() != 0 ? TRUE : FALSE;
}
