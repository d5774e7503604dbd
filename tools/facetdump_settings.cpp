#include "facetdump_settings.h"

#include <new>
#include <string>
#include <vector>

#include "facetdump_output.h"
#include "platform/registry.h"
#include "services/obrant/jregistry_settings.h"
#include "services/obrant/render_setting_table.h"
#include "services/obrant/render_settings.h"

namespace {

const char* SourceName(const SettingReport& report) { return report.fromRegistry ? "registry" : "default"; }

// The key as the registry file writes it, with '\' between its names (the
// readers' own form of the render key separates them with '/').
std::string KeyText(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

}  // namespace

int PrintSettings() {
  // The readers here are the services' own, which facetdump links beside the
  // module without starting them: the one per-thread slot they use (the
  // text a registry read copies to) is made for this listing alone.
  ThreadSlot& texts = ThreadRegistryTexts();
  if (!texts.Make()) throw std::bad_alloc();
  struct Release {
    ThreadSlot& slot;
    ~Release() { slot.Free(); }
  } release{texts};
  char path[4096];
  DWORD length = RegGetFilePathA(path, sizeof(path));
  Print("Registry file: %s\n\n", length == 0          ? "(none: in memory only)"
                                 : length < sizeof(path) ? path
                                                         : "(path too long to show)");

  Print("Render settings (%s)\n", KeyText(RenderKeyPath()).c_str());
  Print("  %-27s %-7s %-20s %s\n", "value", "reader", "effective", "from");
  for (size_t i = 0; i < kRenderSettingCount; ++i) {
    const RenderSetting& setting = kRenderSettings[i];
    SettingReport report = ReportRenderSetting(setting);
    Print("  %-27s %-7s %-20s %s\n", setting.name, RenderSettingReaderName(setting.reader),
          report.value.c_str(), SourceName(report));
  }

  Print("\nDebug settings (HKEY_CURRENT_USER\\%s)\n", JGetDebugKey());
  Print("  %-27s %-7s %-20s %s\n", "value", "reader", "effective", "from");
  for (size_t i = 0; i < kDebugSettingCount; ++i) {
    const DebugSetting& setting = kDebugSettings[i];
    SettingReport report = ReportDebugSetting(setting);
    Print("  %-27s %-7s %-20s %s\n", setting.name, "dword", report.value.c_str(), SourceName(report));
  }
  return 0;
}

void ReportUnreadableSettings() {
  const DWORD needed = RegGetFileProblemA(nullptr, 0);
  if (needed == 0) return;
  std::vector<char> problem(needed);
  const DWORD length = RegGetFileProblemA(problem.data(), needed);
  if (length == 0 || length >= needed) return;
  std::fprintf(stderr, "facetdump: the settings could not be read: %s; every setting has its default\n",
               problem.data());
}
