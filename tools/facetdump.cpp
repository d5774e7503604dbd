// facetdump: the command-line client of the library.
//
//   facetdump [-v] [document]   every body of the document (the bundled
//                               sample when none is named) with its styles,
//                               faces and strips; -v adds the vertex data
//   facetdump --module [-v] [document]
//                               the same, with the reader and the style
//                               library taken from the module (loaded at run
//                               time and asked through DllGetClassObject)
//   facetdump --register        registers the module in the user's registry
//                               file; CoCreateInstance by ProgID then works
//   facetdump --settings        the effective settings: every value that the
//                               system reads from the registry, as the system
//                               sees it, and whether the registry held it or
//                               the default applies
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "facetdump_document.h"
#include "facetdump_source.h"
#include "platform/com_object.h"

#include "platform/registry.h"
#include "platform/text.h"
#include "services/obrant/jregistry_settings.h"
#include "services/obrant/render_setting_table.h"
#include "services/obrant/platform_helpers.h"
#include "services/obrant/render_settings.h"
#include "services/obrant/startup.h"

namespace {

// The sample document of the source tree this program was built from.
const char kSamplePath[] = VNF_SAMPLE_PATH;

// The module that --module and --register load: $VNFACET_MODULE, else the one
// this program was built with.
const char* ModulePath() {
  const char* path = std::getenv("VNFACET_MODULE");
  return path != nullptr && path[0] != 0 ? path : VNF_MODULE_PATH;
}

// The module file that the registry names for the class; "" when none.
std::string InprocServerPath(REFCLSID clsid) {
  OLECHAR wide[64];
  char text[64];
  if (StringFromGUID2(clsid, wide, 64) == 0 ||
      WideCharToMultiByte(CP_ACP, 0, wide, -1, text, int(sizeof text), nullptr, nullptr) == 0)
    return std::string();
  HKEY key = nullptr;
  const std::string path = std::string("CLSID\\") + text + "\\InprocServer32";
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return std::string();
  char value[4096] = {};
  DWORD type = REG_NONE, size = sizeof value - 1;
  const LONG status = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && type == REG_SZ ? std::string(value) : std::string();
}

int Register() {
  const char* module = ModulePath();
  HRESULT hr = RegisterModule(module);
  if (FAILED(hr)) {
    std::fprintf(stderr, "facetdump: registering '%s' failed: 0x%08X %s\n", module, unsigned(hr),
                 Win32ErrorText(DWORD(hr)));
    return 1;
  }
  // The ProgID now leads to the module, by the path the registration wrote
  // (for the built module its soname link, whichever file was named).
  CLSID clsid = GUID_NULL;
  ComRef<IFacetReader> reader;
  hr = CLSIDFromProgID(u"VNFacet.FacetReader", &clsid);
  const std::string server = SUCCEEDED(hr) ? InprocServerPath(clsid) : std::string();
  if (SUCCEEDED(hr)) hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IFacetReader, reader.OutVoid());
  std::printf("Registered %s\nInprocServer32: %s\nCoCreateInstance(\"VNFacet.FacetReader\"): 0x%08X\n", module,
              server.empty() ? "(none)" : server.c_str(), unsigned(hr));
  return SUCCEEDED(hr) ? 0 : 1;
}

const char* SourceName(const SettingReport& report) { return report.fromRegistry ? "registry" : "default"; }

int Usage() {
  std::fprintf(stderr,
               "usage: facetdump [--module] [-v] [document]\n"
               "       facetdump --register\n"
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
  bool vertices = false;
  bool throughModule = false;
  const char* document = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--settings") == 0 && argc == 2) {
      StartServices();
      const int code = PrintSettings();
      StopServices();
      return code;
    }
    // The module runs its own start-up when it loads: the linked services
    // stay unstarted, so that the process has one set of section files.
    if (std::strcmp(argv[i], "--register") == 0 && argc == 2) return Register();
    if (std::strcmp(argv[i], "--module") == 0 && !throughModule) {
      throughModule = true;
    } else if (std::strcmp(argv[i], "-v") == 0 && !vertices) {
      vertices = true;
    } else if (argv[i][0] != '-' && document == nullptr) {
      document = argv[i];
    } else {
      return Usage();
    }
  }
  if (throughModule) {
    const HRESULT hr = UseModule(ModulePath());
    if (FAILED(hr)) {
      std::fprintf(stderr, "facetdump: the module '%s' does not load: 0x%08X %s\n", ModulePath(), unsigned(hr),
                   Win32ErrorText(DWORD(hr)));
      return 1;
    }
    return DumpDocument(document != nullptr ? document : kSamplePath, vertices);
  }
  // Without the module the program runs the start-up that the module runs
  // when it is loaded.
  StartServices();
  const int code = DumpDocument(document != nullptr ? document : kSamplePath, vertices);
  StopServices();
  return code;
}
