// Registration of the built module: the registry tree its scripts and type
// library write and remove, activation by ProgID afterwards, the type
// information of IFacetReader, and late-bound calls through IDispatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/automation.h"
#include "platform/com_object.h"
#include "platform/module.h"
#include "platform/registrar.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/typelib.h"
#include "server/ifacet_reader.h"
#include "server/vnfacet_ids.h"
#include "tests/support/registry_sandbox.h"
#include "tests/support/test_process.h"

namespace {

// Kept in the brace form that registry key names carry, so key paths can be built from them; calls
// that take an identifier use CLSID_FacetReader and the like instead.
const char kFacetReaderClsid[] = "{9A6E2F47-1C3D-4E8A-B502-6D913FC4287E}";
const char kStyleLibraryClsid[] = "{3F8B71D2-6A05-47C9-93EE-145C80A2D63B}";
const char kLibid[] = "{5D0C3A8E-41F2-4C6B-8E19-2A70D463B105}";

// The keys and values below path as sorted lines: "key = value" for a
// default value (or "key" without one) and "key [name] = value" for a named
// one; key paths relative to path.
void Dump(HKEY parent, const std::string& relative, std::vector<std::string>* lines) {
  HKEY key = nullptr;
  // A key that cannot be opened adds no line at all, so a removed tree dumps as an empty vector.
  if (RegOpenKeyExA(parent, relative.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  char name[256];
  BYTE data[1024];
  bool hasDefault = false;
  // Values are read by index until the enumeration stops succeeding; name holds 256 chars and data
  // 1024 bytes.
  for (DWORD i = 0;; ++i) {
    DWORD nameLength = sizeof name, type = 0, size = sizeof data;
    if (RegEnumValueA(key, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
    // size counts the bytes stored, and a REG_SZ stores its terminator: "Apartment" comes back
    // with size 10, and the trailing zero is stripped by the loop below.
    std::string value(reinterpret_cast<char*>(data), size);
    while (!value.empty() && value.back() == '\0') value.pop_back();
    // An empty value name marks the key's default value.
    if (nameLength == 0) {
      hasDefault = true;
      lines->push_back(relative + " = " + value);
    } else {
      lines->push_back(relative + " [" + std::string(name, nameLength) + "] = " + value);
    }
  }
  // A key without a default value still gets a bare line of its own, which is how "\Programmable"
  // appears in the expected tree.
  if (!hasDefault) lines->push_back(relative);
  // Child names are collected first and the key is closed before recursing, so each level keeps
  // its handle open only while it enumerates.
  std::vector<std::string> children;
  for (DWORD i = 0;; ++i) {
    DWORD nameLength = sizeof name;
    if (RegEnumKeyExA(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    children.emplace_back(name, nameLength);
  }
  RegCloseKey(key);
  // Children are opened from the same parent with the joined relative path, so every line carries
  // the full path from the key given to Tree.
  for (const std::string& child : children) Dump(parent, relative + "\\" + child, lines);
}

std::vector<std::string> Tree(const std::string& path) {
  std::vector<std::string> lines;
  Dump(HKEY_CLASSES_ROOT, path, &lines);
  // Sorting removes any dependence on enumeration order; the expected vectors are written already
  // sorted, where " = " sorts before "\" because a space is below a backslash.
  std::sort(lines.begin(), lines.end());
  return lines;
}

bool KeyExists(const std::string& path) {
  HKEY key = nullptr;
  // The key is only opened to test for it and is closed at once.
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Widens byte by byte, one char16_t per char, which reproduces the text for ASCII paths such as
// the sample's.
std::u16string Wide(const char* text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }

class RegisteredModule : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal assertion here ends SetUp, and the test body is then not run, but TearDown still is.
    module_ = LoadLibraryA(VNF_MODULE_PATH);
    ASSERT_NE(module_, nullptr);
    char path[MAX_PATH + 1];
    // The file name as the loader reports it; registration is expected to write this exact text
    // into the InprocServer32 and win32 keys.
    const DWORD length = GetModuleFileNameA(module_, path, sizeof path);
    ASSERT_GT(length, 0u);
    path_.assign(path, length);
    register_ = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module_, "DllRegisterServer"));
    unregister_ = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module_, "DllUnregisterServer"));
    getClassObject_ = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module_, "DllGetClassObject"));
    ASSERT_NE(register_, nullptr);
    ASSERT_NE(unregister_, nullptr);
    ASSERT_NE(getClassObject_, nullptr);
  }
  void TearDown() override {
    // Guards the case where SetUp failed before the module was loaded.
    if (module_ != nullptr) {
      EXPECT_TRUE(FreeLibrary(module_));
    }
  }

  // Uses EXPECT rather than ASSERT because the function returns a value; on failure it returns an
  // empty reference, which callers check.
  ComRef<IFacetReader> NewReader() {
    ComRef<IClassFactory> factory;
    EXPECT_EQ(getClassObject_(CLSID_FacetReader, IID_IClassFactory, factory.OutVoid()), S_OK);
    ComRef<IFacetReader> reader;
    // factory stays empty when DllGetClassObject failed, and CreateInstance is then skipped.
    if (factory) {
      EXPECT_EQ(factory->CreateInstance(nullptr, IID_IFacetReader, reader.OutVoid()), S_OK);
    }
    return reader;
  }

  HMODULE module_ = nullptr;
  // Compared against the registry values that name the module file.
  std::string path_;
  HRESULT (*register_)() = nullptr;
  HRESULT (*unregister_)() = nullptr;
  LPFNGETCLASSOBJECT getClassObject_ = nullptr;
  // The module's registration goes with the test.
  RegistrySandbox registry_;
};

TEST_F(RegisteredModule, RegistrationWritesTheFacetReaderScriptAndTheTypeLibrary) {
  // The sandbox starts without these keys, so everything compared below comes from this one call.
  ASSERT_EQ(register_(), S_OK);
  const std::string clsid = std::string("CLSID\\") + kFacetReaderClsid;
  // The whole tree is compared exactly, so any extra key or value under the CLSID fails the test.
  EXPECT_EQ(Tree(clsid), (std::vector<std::string>{
                             clsid + " = FacetReader Class",
                             clsid + "\\InprocServer32 = " + path_,
                             clsid + "\\InprocServer32 [ThreadingModel] = Apartment",
                             clsid + "\\ProgID = VNFacet.FacetReader.1",
                             clsid + "\\Programmable",
                             clsid + "\\TypeLib = " + kLibid,
                             clsid + "\\VersionIndependentProgID = VNFacet.FacetReader",
                         }));
  EXPECT_EQ(Tree("VNFacet.FacetReader.1"), (std::vector<std::string>{
                                               "VNFacet.FacetReader.1 = FacetReader Class",
                                               std::string("VNFacet.FacetReader.1\\CLSID = ") + kFacetReaderClsid,
                                           }));
  EXPECT_EQ(Tree("VNFacet.FacetReader"), (std::vector<std::string>{
                                             "VNFacet.FacetReader = FacetReader Class",
                                             std::string("VNFacet.FacetReader\\CLSID = ") + kFacetReaderClsid,
                                             "VNFacet.FacetReader\\CurVer = VNFacet.FacetReader.1",
                                         }));
  // The type library tree is checked by membership only, since it carries further lines not listed
  // here.
  const std::string lib = std::string("TypeLib\\") + kLibid + "\\1.0";
  const std::vector<std::string> library = Tree(lib);
  EXPECT_NE(std::find(library.begin(), library.end(), lib + " = VNFacet 1.0 Type Library"), library.end());
  EXPECT_NE(std::find(library.begin(), library.end(), lib + "\\409\\win32 = " + path_), library.end());
  // Only the existence of this Interface key is checked, not its contents.
  EXPECT_TRUE(KeyExists("Interface\\{23B8ED0B-EB97-4BE9-9DA3-476B002CDE21}"));
  // The second entry of the object map: its script's keys, without CurVer.
  EXPECT_TRUE(KeyExists(std::string("CLSID\\") + kStyleLibraryClsid + "\\InprocServer32"));
  EXPECT_TRUE(KeyExists("VNFacet.StyleLibrary\\CLSID"));
  EXPECT_FALSE(KeyExists("VNFacet.StyleLibrary\\CurVer"));
}

TEST_F(RegisteredModule, UnregistrationRemovesWhatRegistrationWroteButTheClsidKey) {
  ASSERT_EQ(register_(), S_OK);
  // The first unregistration must succeed; the second call at the end shows what happens when
  // nothing is left to remove.
  EXPECT_EQ(unregister_(), S_OK);
  for (const std::string& key : {std::string("CLSID\\") + kFacetReaderClsid, std::string("VNFacet.FacetReader.1"),
                                 std::string("VNFacet.FacetReader"), std::string("TypeLib\\") + kLibid,
                                 std::string("Interface\\{23B8ED0B-EB97-4BE9-9DA3-476B002CDE21}"),
                                 std::string("CLSID\\") + kStyleLibraryClsid, std::string("VNFacet.StyleLibrary"),
                                 std::string("VNFacet.StyleLibrary.1")}) {
    // Streaming the key names it in the failure message.
    EXPECT_FALSE(KeyExists(key)) << key;
  }
  // The shared CLSID root must survive, though every class key below it is gone.
  EXPECT_TRUE(KeyExists("CLSID"));
  // The type library is no longer registered: that is the result now.
  EXPECT_EQ(unregister_(), TYPE_E_REGISTRYACCESS);
}

// The StyleLibrary script as the module carries it: no CurVer, no
// Programmable, no TypeLib, and both threading models.
TEST_F(RegisteredModule, StyleLibraryScriptWritesAndRemovesItsKeys) {
  // Gives the script's MODULE variable the module's path, which is how InprocServer32 comes to
  // equal path_ below.
  const RegistrarReplacement module[] = {{"MODULE", path_.c_str()}};
  ASSERT_EQ(RegistrarRunResource(module_, MAKEINTRESOURCE(104), "REGISTRY", module, 1, TRUE), S_OK);
  const std::string clsid = std::string("CLSID\\") + kStyleLibraryClsid;
  EXPECT_EQ(Tree(clsid), (std::vector<std::string>{
                             clsid + " = StyleLibrary Class",
                             clsid + "\\InprocServer32 = " + path_,
                             clsid + "\\InprocServer32 [ThreadingModel] = both",
                             clsid + "\\ProgID = VNFacet.StyleLibrary.1",
                             clsid + "\\VersionIndependentProgID = VNFacet.StyleLibrary",
                         }));
  EXPECT_EQ(Tree("VNFacet.StyleLibrary"), (std::vector<std::string>{
                                              "VNFacet.StyleLibrary = StyleLibrary Class",
                                              std::string("VNFacet.StyleLibrary\\CLSID = ") + kStyleLibraryClsid,
                                          }));
  // Only the line count of the versioned ProgID tree is checked here.
  EXPECT_EQ(Tree("VNFacet.StyleLibrary.1").size(), 2u);
  ASSERT_EQ(RegistrarRunResource(module_, MAKEINTRESOURCE(104), "REGISTRY", module, 1, FALSE), S_OK);
  EXPECT_FALSE(KeyExists(clsid));
  EXPECT_FALSE(KeyExists("VNFacet.StyleLibrary"));
  EXPECT_FALSE(KeyExists("VNFacet.StyleLibrary.1"));
  EXPECT_TRUE(KeyExists("CLSID"));
}

TEST_F(RegisteredModule, ProgIdActivatesTheReaderAfterRegistration) {
  CLSID clsid = GUID_NULL;
  const std::u16string progId = u"VNFacet.FacetReader";
  // Before registration the ProgID does not resolve, showing the result after it comes from the
  // registration alone.
  EXPECT_NE(CLSIDFromProgID(progId.c_str(), &clsid), S_OK);
  ASSERT_EQ(register_(), S_OK);
  ASSERT_EQ(CLSIDFromProgID(progId.c_str(), &clsid), S_OK);
  EXPECT_TRUE(clsid == CLSID_FacetReader);
  ComRef<IFacetReader> reader;
  // Activation goes through the registry the module just wrote, not through the fixture's handle.
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IFacetReader, reader.OutVoid()), S_OK);
  const std::u16string sample = Wide(VNF_SAMPLE_PATH);
  // The BSTR is only borrowed by Open and freed right after the call.
  BSTR name = SysAllocString(sample.c_str());
  EXPECT_EQ(reader->Open(name), S_OK);
  SysFreeString(name);
}

TEST_F(RegisteredModule, TypeInformationOfIFacetReader) {
  ASSERT_EQ(register_(), S_OK);
  ComRef<IFacetReader> reader = NewReader();
  ASSERT_TRUE(reader);
  UINT count = 0;
  // Exactly one type information block is expected, fetched next at index 0.
  EXPECT_EQ(reader->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ComRef<ITypeInfo> info;
  // 0x409 is the same locale as the 409 key the type library registration writes.
  ASSERT_EQ(reader->GetTypeInfo(0, 0x409, info.Out()), S_OK);

  struct Member {
    MEMBERID id;
    const char16_t* help;
  };
  for (const Member& m : {Member{1, u"method Open"}, Member{3, u"property FaceCount"},
                          Member{7, u"method GetBodyFaceStrip"}, Member{12, u"property BodyConstructionStyle"}}) {
    BSTR help = nullptr;
    // Only the help string is requested; the other outputs are passed as null.
    ASSERT_EQ(info->GetDocumentation(m.id, nullptr, &help, nullptr, nullptr), S_OK) << m.id;
    EXPECT_EQ(std::u16string(help), m.help);
    SysFreeString(help);
  }

  // Each function's parameter names and flags, by DISPID.
  struct Expected {
    MEMBERID id;
    std::vector<std::u16string> names;
    std::vector<USHORT> flags;
  };
  const USHORT kRetval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
  // Names start with the function's own name, so each names list is one longer than its flags:
  // DISPID 5 has three names and two flags.
  const std::vector<Expected> expected = {
      {1, {u"Open", u"szFilename"}, {0}},
      {5, {u"BodyFaceCount", u"nBody", u"pVal"}, {0, kRetval}},
      {7,
       {u"GetBodyFaceStrip", u"nBody", u"nFace", u"nStrip", u"nVerts", u"ppVerts", u"ppNorms", u"ppParams"},
       {0, 0, 0, 0, 0, 0, 0}},
      {9, {u"BodyStyle", u"nBody", u"pVal"}, {0, kRetval}},
      {11,
       {u"GetBodyFaceStripVertex", u"nBody", u"nFace", u"nStrip", u"nVert", u"dVertX", u"dVertY", u"dVertZ",
        u"dNormX", u"dNormY", u"dNormZ", u"dTexU", u"dTexV"},
       {0, 0, 0, 0, PARAMFLAG_FOUT, PARAMFLAG_FOUT, PARAMFLAG_FOUT, PARAMFLAG_FOUT, PARAMFLAG_FOUT, PARAMFLAG_FOUT,
        PARAMFLAG_FOUT, PARAMFLAG_FOUT}},
  };
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  // cFuncs is copied before ReleaseTypeAttr, after which attr must not be read.
  const UINT functions = attr->cFuncs;
  EXPECT_TRUE(attr->guid == IID_IFacetReader);
  // Masking ensures both flags are set while other type flags do not matter.
  EXPECT_EQ(attr->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION), TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION);
  info->ReleaseTypeAttr(attr);
  EXPECT_EQ(functions, 12u);
  for (const Expected& e : expected) {
    // Sixteen slots cover the longest list here, the thirteen names of DISPID 11; each returned
    // name is freed after copying.
    BSTR names[16] = {};
    UINT got = 0;
    ASSERT_EQ(info->GetNames(e.id, names, 16, &got), S_OK);
    std::vector<std::u16string> actual;
    for (UINT i = 0; i < got; ++i) {
      actual.emplace_back(names[i]);
      SysFreeString(names[i]);
    }
    EXPECT_EQ(actual, e.names) << e.id;
    bool found = false;
    // GetFuncDesc is indexed by position, not by DISPID, so every function is scanned for a
    // matching memid.
    for (UINT i = 0; i < functions; ++i) {
      FUNCDESC* desc = nullptr;
      ASSERT_EQ(info->GetFuncDesc(i, &desc), S_OK);
      if (desc->memid == e.id) {
        found = true;
        std::vector<USHORT> flags;
        // cParams counts parameters only, matching the flags list that leaves out the function
        // name.
        for (SHORT p = 0; p < desc->cParams; ++p) flags.push_back(desc->lprgelemdescParam[p].paramdesc.wParamFlags);
        EXPECT_EQ(flags, e.flags) << e.id;
        EXPECT_EQ(desc->callconv, CC_STDCALL);
      }
      // Each descriptor is released whether or not it matched.
      info->ReleaseFuncDesc(desc);
    }
    // Fails when no function carries the DISPID at all.
    EXPECT_TRUE(found) << e.id;
  }
}

// The text of the default value of a key below HKEY_CLASSES_ROOT; "" when
// there is none.
std::string DefaultValue(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::string();
  char data[1024] = {};
  // Reading one byte less than the buffer leaves its last zero in place, so data is terminated
  // even for a value that fills it.
  DWORD type = REG_NONE, size = sizeof data - 1;
  const LONG status = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  // Any failure or a non-string type gives "", which the comparisons then report as a mismatch.
  return status == ERROR_SUCCESS && type == REG_SZ ? std::string(data) : std::string();
}

struct ModuleFile {
  // name becomes the test's suffix; path is the file loaded.
  const char* name;
  const char* path;
};

// The soname link named through its folder's parent, as a program whose run
// path is $ORIGIN/../lib has it loaded: "folder/../server/libVNFacet.so.0".
std::string ThroughTheParent(const std::string& path) {
  // For "/a/server/libVNFacet.so.0", file points at the last slash and folder at the one before,
  // giving "/a/server/../server/libVNFacet.so.0".
  const size_t file = path.rfind('/');
  const size_t folder = path.rfind('/', file - 1);
  return path.substr(0, file) + "/.." + path.substr(folder, file - folder) + path.substr(file);
}
// A string with static lifetime, so the c_str() passed into the test parameters stays valid for
// the whole run.
const std::string kThroughTheParent = ThroughTheParent(VNF_MODULE_PATH);

// The module loaded by one of its three files: the real file, the soname
// link or the development link.
class ModuleLoadedBy : public ::testing::TestWithParam<ModuleFile> {};

// Whichever file a registering program loaded, and by whatever path, the
// classes and the type library name the soname link by its plain path, and
// activation through the registry gets the
// class object of the module that is already loaded: the same file.
TEST_P(ModuleLoadedBy, RegistrationNamesTheSonameLinkWhichActivatesTheSameModule) {
  // The activation below leaves the module held for the rest of the process,
  // under the name of the file it was first loaded by.
  if (!vnf_test::RunInProcessOfItsOwn()) return;
  const HMODULE module = LoadLibraryA(GetParam().path);
  ASSERT_NE(module, nullptr);
  char loadedBy[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameA(module, loadedBy, sizeof loadedBy);
  // The length test compares "" when the name filled the buffer, failing instead of reading an
  // unterminated name; the loader must report the path exactly as given, ".." included.
  EXPECT_EQ(std::string(loadedBy, length < sizeof loadedBy ? length : 0), GetParam().path);
  const auto registerServer = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
  const auto unregisterServer = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllUnregisterServer"));
  const auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
  ASSERT_NE(registerServer, nullptr);
  ASSERT_NE(unregisterServer, nullptr);
  ASSERT_NE(getClassObject, nullptr);

  // Whichever file was loaded, the written paths below must be the plain soname path.
  ASSERT_EQ(registerServer(), S_OK);
  for (const char* clsid : {kFacetReaderClsid, kStyleLibraryClsid})
    EXPECT_EQ(DefaultValue(std::string("CLSID\\") + clsid + "\\InprocServer32"), VNF_MODULE_PATH) << clsid;
  EXPECT_EQ(DefaultValue(std::string("TypeLib\\") + kLibid + "\\1.0\\409\\win32"), VNF_MODULE_PATH);

  ComRef<IClassFactory> direct, activated;
  ASSERT_EQ(getClassObject(CLSID_FacetReader, IID_IClassFactory, direct.OutVoid()), S_OK);
  // Activation resolves the CLSID through the registry just written and must return the factory of
  // the module already loaded.
  ASSERT_EQ(CoGetClassObject(CLSID_FacetReader, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, activated.OutVoid()),
            S_OK);
  // The module caches its class objects: one object, one module.
  EXPECT_EQ(activated.Get(), direct.Get());
  // Both references are dropped before unregistering and freeing, so none points into the module
  // after FreeLibrary.
  activated.Reset();
  direct.Reset();
  EXPECT_EQ(unregisterServer(), S_OK);
  EXPECT_TRUE(FreeLibrary(module));
}

// The lambda turns each parameter's name into the test suffix, which is why the names use only
// letters and underscores.
INSTANTIATE_TEST_SUITE_P(Files, ModuleLoadedBy,
                         ::testing::Values(ModuleFile{"real_file", VNF_MODULE_REAL_FILE},
                                           ModuleFile{"soname_link", VNF_MODULE_PATH},
                                           ModuleFile{"development_link", VNF_MODULE_LINKER_FILE},
                                           ModuleFile{"through_the_parent_folder", kThroughTheParent.c_str()}),
                         [](const ::testing::TestParamInfo<ModuleFile>& file) { return std::string(file.param.name); });

}  // namespace
