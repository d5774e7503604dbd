// facetdump: the command-line client of the library. It uses the library as
// any client does: the module through its exports and its two interfaces,
// and the platform's installed headers. Run facetdump --help for its use.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "facetdump_document.h"
#include "facetdump_output.h"
#include "facetdump_settings.h"
#include "facetdump_setup_reason.h"
#include "facetdump_source.h"
#include "facetdump_text.h"
#include "platform/com_ref.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

// The bundled sample: installed beside the program (VNF_INSTALLED_SAMPLE,
// relative to the program's folder), else that of the source tree the
// program was built from.
std::string SamplePath() {
  // GetModuleFileNameA with a null module gives the path of the running program. The installed
  // sample is looked for in that program's folder.
  char program[4096];
  const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
  // A length of 0 is a failed call. A length equal to the buffer size means the path was cut
  // short. In either case the installed path is skipped and the build's sample is used.
  if (length > 0 && length < sizeof program) {
    // With an error_code, is_regular_file does not throw. A failed check counts as "not a file",
    // so the run falls back to VNF_SAMPLE_PATH.
    std::error_code error;
    const std::filesystem::path installed =
        std::filesystem::path(program).parent_path() / VNF_INSTALLED_SAMPLE;
    // lexically_normal folds "." and ".." parts, so a relative VNF_INSTALLED_SAMPLE such as
    // "../share/x" prints as a plain path.
    if (std::filesystem::is_regular_file(installed, error)) return installed.lexically_normal().string();
  }
  return VNF_SAMPLE_PATH;
}

// The text includes SamplePath(), so --help shows the same sample file that a run without a
// document would read.
void PrintUsage(std::FILE* out) {
  std::fprintf(out,
               "usage: facetdump [-v] [--style ID]... [--time] [--module] [document]\n"
               "       facetdump --register\n"
               "       facetdump --settings\n"
               "       facetdump --help | --version\n"
               "\n"
               "Prints the display data of a document (a compound file): every body with\n"
               "its id, style, construction style and faces, each face with its style and\n"
               "triangle strips, each strip with its vertex count; then the library's\n"
               "StyleCount and every display style that the bodies use; then a summary.\n"
               "Without a document it reads the bundled sample:\n"
               "  %s\n"
               "\n"
               "Options:\n"
               "  -v, --vertices  also print every vertex: its position, normal and texture\n"
               "                  parameters (u, v), each as the shortest text that reads\n"
               "                  back as the same double\n"
               "  --style ID      also print the style ID (decimal, or hexadecimal after\n"
               "                  0x); may be given more than once\n"
               "  --time          print the time the reading took, on standard error\n"
               "  --module        load the module at run time, as a client that does not\n"
               "                  link it does (LoadLibraryA of $VNFACET_MODULE, else of\n"
               "                  \"VNFacet.dll\", the module this program links), and take\n"
               "                  the reader and the style library from its DllGetClassObject\n"
               "  --register      register that module in the registry file\n"
               "                  (DllRegisterServer), then create a reader by its ProgID\n"
               "                  \"VNFacet.FacetReader\"\n"
               "  --settings      print every setting that the system reads from the\n"
               "                  registry file, its effective value and where it came from\n"
               "  -h, --help      print this text\n"
               "  --version       print the version\n"
               "\n"
               "Environment:\n"
               "  VNFACET_REGISTRY  the registry file; else\n"
               "                    $XDG_CONFIG_HOME/vnfacet/registry.txt, else\n"
               "                    ~/.config/vnfacet/registry.txt\n"
               "  VNFACET_MODULE    the module file that --module and --register load\n"
               "\n"
               "Exit status: 0 when the document was read, 1 when it did not open (the\n"
               "reason on standard error) or a call failed, 2 for a command line that\n"
               "facetdump does not take.\n",
               SamplePath().c_str());
}

// Every rejected command line goes through here. Run returns this 2 directly, and it becomes the
// exit status.
int UsageError(const char* problem, const char* argument) {
  std::fprintf(stderr, "facetdump: %s '%s'\n", problem, argument);
  std::fprintf(stderr, "Run facetdump --help for the options.\n");
  return 2;
}

// A style id: decimal, or hexadecimal after 0x, at most 32 bits.
bool ParseStyleId(const char* text, ULONG* id) {
  // text[1] is read only after text[0] is '0', so a one-character "0" stops at its terminator. An
  // argument of just "0x" leaves digits empty, which is refused.
  const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* digits = hex ? text + 2 : text;
  // strtoull would skip a leading space and would wrap "-1" to a huge value, so these starts are
  // refused before it runs.
  if (digits[0] == '\0' || digits[0] == '-' || digits[0] == '+' || digits[0] == ' ') return false;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(digits, &end, hex ? 16 : 10);
  // Trailing text such as "12a" leaves end on 'a'. "0x100000000" exceeds 32 bits. strtoull's
  // overflow value is also above the limit. All three are refused.
  if (*end != '\0' || value > 0xFFFFFFFFull) return false;
  *id = ULONG(value);
  return true;
}

// The module file that the registry names for the class; "" when none.
std::string InprocServerPath(REFCLSID clsid) {
  // StringFromGUID2 writes the braced text form and returns 0 when the buffer is too small. That
  // form fits in 64 characters, and the narrow copy must fit the same size.
  OLECHAR wide[64];
  char text[64];
  if (StringFromGUID2(clsid, wide, 64) == 0 ||
      WideCharToMultiByte(CP_ACP, 0, wide, -1, text, int(sizeof text), nullptr, nullptr) == 0)
    return std::string();
  HKEY key = nullptr;
  const std::string path = std::string("CLSID\\") + text + "\\InprocServer32";
  // A missing key is not an error: the caller prints "(none)".
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return std::string();
  char value[4096] = {};
  // size leaves out the last of the zeroed bytes, so the value stays terminated even when it fills
  // the buffer.
  DWORD type = REG_NONE, size = sizeof value - 1;
  const LONG status = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  // Only a string default value counts as a path; any other type gives "".
  return status == ERROR_SUCCESS && type == REG_SZ ? std::string(value) : std::string();
}

// Registration alone is not taken as success. The ProgID must then resolve to a CLSID and create a
// reader, and the exit status follows that creation.
int Register() {
  const char* module = ModuleFile();
  bool loaded = false;
  const char* missing = nullptr;
  HRESULT hr = RegisterModule(module, &loaded, &missing);
  if (FAILED(hr)) {
    // What failed: loading the module, finding its entry point, or what
    // DllRegisterServer did, which is writing to the registry file.
    std::string what = "DllRegisterServer gave", reason;
    // The cases are tried in this order: the module did not load; it loaded but lacks an entry
    // point; or DllRegisterServer itself failed, where the registry file may tell why.
    if (!loaded) {
      what = "the module does not load:";
      reason = "; " + ModuleFileReason(module);
    } else if (missing != nullptr) {
      what = std::string("the module has no entry point ") + missing + ":";
    } else {
      reason = RegistryFileReason();
      // The "; " separator is added only when there is a reason, so an empty one leaves no stray
      // punctuation.
      if (!reason.empty()) reason = "; " + reason;
    }
    std::fprintf(stderr, "facetdump: registering '%s' failed: %s %s%s\n", module, what.c_str(),
                 ResultText(hr, module).c_str(), reason.c_str());
    return 1;
  }
  // The ProgID now leads to the module, by the path the registration wrote
  // (for the built module its soname link, whichever file was named).
  CLSID clsid = GUID_NULL;
  ComRef<IFacetReader> reader;
  hr = CLSIDFromProgID(u"VNFacet.FacetReader", &clsid);
  // The server path is looked up only when the ProgID resolved; otherwise "(none)" is printed.
  const std::string server = SUCCEEDED(hr) ? InprocServerPath(clsid) : std::string();
  if (SUCCEEDED(hr)) hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IFacetReader, reader.OutVoid());
  // The printed result is that of CLSIDFromProgID when it failed, else that of CoCreateInstance.
  Print("Registered %s\nInprocServer32: %s\nCoCreateInstance(\"VNFacet.FacetReader\"): 0x%08X\n", module,
        server.empty() ? "(none)" : server.c_str(), unsigned(hr));
  return SUCCEEDED(hr) ? 0 : 1;
}

// The exit status of the command line, before the check of what it printed.
int Run(int argc, char** argv) {
  // --help and --version return before the settings check, so they print nothing about unreadable
  // settings.
  if (argc == 2) {
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
      PrintUsage(stdout);
      return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
      Print("facetdump %s\n", VNF_VERSION);
      return 0;
    }
  }
  // Setting problems are reported once, before --settings, --register or a dump runs.
  ReportUnreadableSettings();
  if (argc == 2) {
    // These two options are honored only as the sole argument; with others they reach the
    // stand-alone error below.
    if (std::strcmp(argv[1], "--settings") == 0) return PrintSettings();
    if (std::strcmp(argv[1], "--register") == 0) return Register();
  }
  DumpOptions options;
  bool throughModule = false;
  const char* document = nullptr;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    // A lone "-" and anything after "--" count as a document name, so a file named "-v" can be
    // given as "-- -v".
    if (optionsEnd || argument[0] != '-' || argument[1] == '\0') {
      // Only one document is taken; a second one is a usage error with status 2.
      if (document != nullptr) return UsageError("more than one document:", argument);
      document = argument;
    } else if (std::strcmp(argument, "--") == 0) {
      optionsEnd = true;
    } else if (std::strcmp(argument, "-v") == 0 || std::strcmp(argument, "--vertices") == 0) {
      options.vertices = true;
    } else if (std::strcmp(argument, "--time") == 0) {
      options.time = true;
    } else if (std::strcmp(argument, "--module") == 0) {
      throughModule = true;
    } else if (std::strcmp(argument, "--style") == 0) {
      ULONG id = 0;
      if (i + 1 >= argc) return UsageError("a style id must follow", argument);
      // ++i consumes the id, so the loop does not read it again as an argument.
      if (!ParseStyleId(argv[++i], &id)) return UsageError("not a style id:", argv[i]);
      options.styles.push_back(id);
    } else if (std::strcmp(argument, "--register") == 0 || std::strcmp(argument, "--settings") == 0 ||
               std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0 ||
               std::strcmp(argument, "--version") == 0) {
      return UsageError("this option stands alone:", argument);
    } else {
      return UsageError("unknown option", argument);
    }
  }
  // UseModuleFile runs before DumpDocument, so the reader and styles come from the loaded module's
  // DllGetClassObject.
  if (throughModule) {
    const char* missing = nullptr;
    const HRESULT hr = UseModuleFile(ModuleFile(), &missing);
    // A missing entry point is reported first. Any other failure means the module did not load,
    // and the module file reason is added.
    if (FAILED(hr) && missing != nullptr) {
      std::fprintf(stderr, "facetdump: the module '%s' has no entry point %s: %s\n", ModuleFile(), missing,
                   ResultText(hr, ModuleFile()).c_str());
      return 1;
    }
    if (FAILED(hr)) {
      std::fprintf(stderr, "facetdump: the module '%s' does not load: %s; %s\n", ModuleFile(),
                   ResultText(hr, ModuleFile()).c_str(), ModuleFileReason(ModuleFile()).c_str());
      return 1;
    }
  }
  // The sample is read when no document was named. DumpDocument's status becomes Run's.
  return DumpDocument(document != nullptr ? document : SamplePath().c_str(), options);
}

}  // namespace

// facetdump's own shortages (its texts, its lists, its reads of the
// document) end it here, as the library's end the call that met them.
int main(int argc, char** argv) {
  // Starts at 1, so an out-of-memory throw from Run still ends with status 1.
  int status = 1;
  try {
    status = Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "facetdump: out of memory\n");
  }
  // FinishOutput gets Run's status, or 1 after out of memory, and its result is the exit status.
  return FinishOutput(status);
}
