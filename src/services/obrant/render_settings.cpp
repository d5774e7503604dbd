#include "services/obrant/render_settings.h"

#include <cstring>
#include <new>
#include <string>

#include "services/obrant/jregistry_settings.h"
#include "services/obrant/jregistry_value.h"
#include "services/obrant/platform_helpers.h"
#include "services/obrant/render_setting_table.h"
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

// facetdump --settings prints the settings table as the whole of what the
// system reads: a value read that the table lacks, or holds with another
// reader or default, would be missing there or shown wrong. Such a read is
// said on the debug output, which a test of every read watches.
const RenderSetting* Declared(const char* name) {
  const RenderSetting* setting = FindRenderSetting(name != nullptr ? name : "");
  if (setting == nullptr)
    OutputDebugMessage("Render setting %s is read but not in the settings table\r\n", name != nullptr ? name : "");
  return setting;
}

// The entry of name when it is read with reader; else NULL.
const RenderSetting* DeclaredAs(const char* name, RenderSettingReader reader) {
  const RenderSetting* setting = Declared(name);
  if (setting == nullptr || setting->reader == reader) return setting;
  OutputDebugMessage("Render setting %s is read as a %s, not as the %s of the settings table\r\n", setting->name,
                     RenderSettingReaderName(reader), RenderSettingReaderName(setting->reader));
  return nullptr;
}

// No default text reads as an empty one.
bool SameText(const char* a, const char* b) { return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0; }

void CheckDefault(const RenderSetting* setting, bool same) {
  if (setting != nullptr && !same)
    OutputDebugMessage("Render setting %s is read with another default than the settings table's\r\n", setting->name);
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
  const RenderSetting* declared = DeclaredAs(name, RenderSettingReader::kFlag);
  CheckDefault(declared, declared == nullptr || RenderSettingDefault(*declared) == defaultValue);
  JRegistryValue value(RenderValuePath(name).c_str(), DWORD(defaultValue), JRegistryValue::kModeOpenExisting, 0);
  return value.GetInt() != 0;
}

int ReadRenderInt(const char* name, int defaultValue) {
  const RenderSetting* declared = DeclaredAs(name, RenderSettingReader::kInt);
  CheckDefault(declared, declared == nullptr || RenderSettingDefault(*declared) == defaultValue);
  JRegistryValue value(RenderValuePath(name).c_str(), DWORD(defaultValue), JRegistryValue::kModeOpenExisting, 0);
  return value.GetInt();
}

double ReadRenderDouble(const char* name, double defaultValue) {
  const RenderSetting* declared = DeclaredAs(name, RenderSettingReader::kDouble);
  CheckDefault(declared, declared == nullptr || declared->defaultDouble == defaultValue);
  JRegistryValue value(RenderValuePath(name).c_str(), defaultValue, JRegistryValue::kModeOpenExisting, 0);
  return value.GetDouble();
}

char* ReadRenderText(const char* name, const char* defaultText) {
  const RenderSetting* declared = DeclaredAs(name, RenderSettingReader::kText);
  CheckDefault(declared, declared == nullptr || SameText(declared->defaultText, defaultText));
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
  DeclaredAs(name, RenderSettingReader::kDouble);
  JRegistryValue stored(RenderValuePath(name).c_str(), value, JRegistryValue::kModeOpenExisting, 0);
  stored.SetDouble(value);
  return 0;
}

BOOL IsRenderValueStored(const char* name) {
  Declared(name);
  JRegistryValue value(RenderValuePath(name).c_str(), DWORD(0), JRegistryValue::kModeOpenExisting, 0);
  return value.IsLoaded() != 0 ? TRUE : FALSE;
}
