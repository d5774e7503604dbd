// facetdump: the command-line client of the library.
//
//   facetdump [-v] [document]   every body of the document (the bundled
//                               sample when none is named) with its styles,
//                               faces and strips; -v adds the vertex data
//   facetdump --settings        the effective settings: every value that the
//                               system reads from the registry, as the system
//                               sees it, and whether the registry held it or
//                               the default applies
#include <cstdio>
#include <cstring>
#include <string>

#include "facetdump_document.h"

#include "platform/registry.h"
#include "services/obrant/jregistry_settings.h"
#include "services/obrant/render_setting_table.h"
#include "services/obrant/render_settings.h"
#include "services/obrant/startup.h"

namespace {

// The sample document of the source tree this program was built from.
const char kSamplePath[] = VNF_SAMPLE_PATH;

const char* SourceName(const SettingReport& report) { return report.fromRegistry ? "registry" : "default"; }

int Usage() {
  std::fprintf(stderr,
               "usage: facetdump [-v] [document]\n"
               "       facetdump --settings\n"
               "Without a document, facetdump reads the bundled sample:\n  %s\n",
               kSamplePath);
  return 2;
}

int PrintSettings() {
  char path[4096];
  DWORD length = RegGetFilePathA(path, sizeof(path));
  std::printf("Registry file: %s\n\n", length == 0          ? "(none: in memory only)"
                                       : length < sizeof(path) ? path
                                                               : "(path too long to show)");

  std::printf("Render settings (%s)\n", RenderKeyPath());
  std::printf("  %-27s %-7s %-20s %s\n", "value", "reader", "effective", "from");
  for (size_t i = 0; i < kRenderSettingCount; ++i) {
    const RenderSetting& setting = kRenderSettings[i];
    SettingReport report = ReportRenderSetting(setting);
    std::printf("  %-27s %-7s %-20s %s\n", setting.name, RenderSettingReaderName(setting.reader),
                report.value.c_str(), SourceName(report));
  }

  std::printf("\nDebug settings (HKEY_CURRENT_USER\\%s)\n", JGetDebugKey());
  std::printf("  %-27s %-7s %-20s %s\n", "value", "reader", "effective", "from");
  for (size_t i = 0; i < kDebugSettingCount; ++i) {
    const DebugSetting& setting = kDebugSettings[i];
    SettingReport report = ReportDebugSetting(setting);
    std::printf("  %-27s %-7s %-20s %s\n", setting.name, "dword", report.value.c_str(), SourceName(report));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The client links the server code itself, so it runs the start-up that
  // the module runs when it is loaded.
  StartServices();
  bool vertices = false;
  const char* document = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--settings") == 0 && argc == 2) {
      const int code = PrintSettings();
      StopServices();
      return code;
    }
    if (std::strcmp(argv[i], "-v") == 0 && !vertices) {
      vertices = true;
    } else if (argv[i][0] != '-' && document == nullptr) {
      document = argv[i];
    } else {
      StopServices();
      return Usage();
    }
  }
  const int code = DumpDocument(document != nullptr ? document : kSamplePath, vertices);
  StopServices();
  return code;
}
