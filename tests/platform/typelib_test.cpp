/*
 * Builds type library images, writes them into a scratch folder and loads them back with
 * LoadTypeLib, checking what ITypeLib and ITypeInfo report about the library, its coclass, its
 * dual interface and that interface's functions, parameters and names. Other tests check that
 * CreateTypeLibImage refuses inconsistent descriptions and hands back no image, and that truncated
 * or patched bytes give load errors and never a library. They also check that a loaded module's
 * TYPELIB resource can be read, that registration writes and removes registry keys, and that
 * LoadRegTypeLib picks the highest minor version. The fixture owns the scratch folder and a
 * registry sandbox, so each test's files and keys go with it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "platform/typelib.h"
#include "tests/support/com_ref.h"
#include "tests/support/registry_dump.h"
#include "tests/support/registry_sandbox.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_process.h"
#include "tests/support/test_type_library.h"

using vnf_test::ComRef;

namespace {

// Each char becomes one UTF-16 unit, so only ASCII text, such as these paths, comes through
// unchanged.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Copies by the stored length, so embedded nulls are kept, then frees the BSTR; a null BSTR reads
// as "(null)", which lets an absent string be compared as text. Each BSTR must go through here at
// most once, since it is freed.
std::u16string Take(BSTR text) {
  std::u16string copy = text != nullptr ? std::u16string(text, SysStringLen(text)) : u"(null)";
  SysFreeString(text);
  return copy;
}

class TypeLibTest : public ::testing::Test {
 protected:
  // Returns the path that folder_.Write gives back; with the default name each call overwrites the
  // same file.
  std::string WriteImage(const std::vector<BYTE>& bytes, const std::string& name = "calc.tlb") {
    return folder_.Write(name, std::string(bytes.begin(), bytes.end()));
  }
  // The image always goes to calc.tlb, so the loaded file is the last one written there.
  HRESULT Load(const std::vector<BYTE>& bytes, ITypeLib** lib) {
    return LoadTypeLib(Wide(WriteImage(bytes)).c_str(), lib);
  }

  // Each test gets a fresh folder, which the paths of the written images and the registered
  // HELPDIR come from.
  vnf_test::ScratchFolder folder_{"vnf-typelib"};
  // The libraries a test registers go with it.
  RegistrySandbox registry_;
};

}  // namespace

TEST_F(TypeLibTest, WhatIsWrittenReadsBackThroughTheInterfaces) {
  ComRef<ITypeLib> lib;
  ASSERT_EQ(S_OK, Load(TestTypeLibraryImage(), lib.Out()));
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(S_OK, lib->GetLibAttr(&attr));
  EXPECT_EQ(kTestLibId, attr->guid);
  EXPECT_EQ(0x409u, attr->lcid);
  EXPECT_EQ(SYS_WIN32, attr->syskind);
  EXPECT_EQ(1, attr->wMajorVerNum);
  EXPECT_EQ(0, attr->wMinorVerNum);
  lib->ReleaseTLibAttr(attr);
  BSTR name = nullptr, doc = nullptr, file = nullptr;
  // Index -1 asks about the library itself; the null help-context pointer skips that output, and
  // no help file is set, so file comes back null.
  ASSERT_EQ(S_OK, lib->GetDocumentation(-1, &name, &doc, nullptr, &file));
  EXPECT_EQ(u"TestCalcLib", Take(name));
  EXPECT_EQ(u"TestCalc 1.0 Type Library", Take(doc));
  EXPECT_EQ(u"(null)", Take(file));

  // Index 0 is the coclass, so the interface sits at index 1, as GetContainingTypeLib confirms
  // below.
  ASSERT_EQ(2u, lib->GetTypeInfoCount());
  TYPEKIND kind = TKIND_MAX;
  EXPECT_EQ(S_OK, lib->GetTypeInfoType(0, &kind));
  EXPECT_EQ(TKIND_COCLASS, kind);

  // The coclass names its default interface, which derives from IDispatch.
  ComRef<ITypeInfo> coclass, calc, base;
  ASSERT_EQ(S_OK, lib->GetTypeInfoOfGuid(kTestCalcClass, coclass.Out()));
  HREFTYPE href = 0;
  INT implFlags = 0;
  ASSERT_EQ(S_OK, coclass->GetRefTypeOfImplType(0, &href));
  EXPECT_EQ(S_OK, coclass->GetImplTypeFlags(0, &implFlags));
  EXPECT_EQ(IMPLTYPEFLAG_FDEFAULT, implFlags);
  ASSERT_EQ(S_OK, coclass->GetRefTypeInfo(href, calc.Out()));
  ASSERT_EQ(S_OK, calc->GetRefTypeOfImplType(0, &href));
  ASSERT_EQ(S_OK, calc->GetRefTypeInfo(href, base.Out()));
  TYPEATTR* typeAttr = nullptr;
  ASSERT_EQ(S_OK, base->GetTypeAttr(&typeAttr));
  EXPECT_EQ(IID_IDispatch, typeAttr->guid);
  // IDispatch has seven slots, three of IUnknown and four of its own, and cbSizeVft counts slots
  // times pointer size: 56 bytes with 8-byte pointers.
  EXPECT_EQ(7 * sizeof(void*), typeAttr->cbSizeVft);
  base->ReleaseTypeAttr(typeAttr);

  ASSERT_EQ(S_OK, calc->GetTypeAttr(&typeAttr));
  EXPECT_EQ(IID_ITestCalc, typeAttr->guid);
  EXPECT_EQ(TKIND_INTERFACE, typeAttr->typekind);
  EXPECT_EQ(7, typeAttr->cFuncs);
  EXPECT_EQ(1, typeAttr->cImplTypes);
  // The interface's seven functions follow IDispatch's seven slots: 14 slots, 112 bytes with
  // 8-byte pointers.
  EXPECT_EQ((7 + 7) * sizeof(void*), typeAttr->cbSizeVft);
  EXPECT_EQ(TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE, typeAttr->wTypeFlags);
  calc->ReleaseTypeAttr(typeAttr);

  // Help strings, member kinds and the vtable slots after IDispatch's seven.
  const struct {
    MEMBERID id;
    INVOKEKIND kind;
    const char16_t* help;
    SHORT params;
  } functions[] = {{1, INVOKE_FUNC, u"method Add", 3},        {2, INVOKE_PROPERTYGET, u"property Name", 1},
                   {2, INVOKE_PROPERTYPUT, u"property Name", 1}, {3, INVOKE_FUNC, u"method Fill", 4},
                   {4, INVOKE_FUNC, u"(null)", 1},             {5, INVOKE_FUNC, u"method Scale", 5}};
  // Only the first six of the seven functions are checked. Function i sits at slot 7 + i, so Add,
  // at i = 0, is at offset 56 with 8-byte pointers. The property get and put share memid 2 and so
  // share their help string, and memid 4 has none, so Take gives "(null)".
  for (UINT i = 0; i < 6; ++i) {
    FUNCDESC* desc = nullptr;
    ASSERT_EQ(S_OK, calc->GetFuncDesc(i, &desc));
    EXPECT_EQ(functions[i].id, desc->memid);
    EXPECT_EQ(functions[i].kind, desc->invkind);
    EXPECT_EQ(functions[i].params, desc->cParams);
    EXPECT_EQ(SHORT((7 + i) * sizeof(void*)), desc->oVft);
    EXPECT_EQ(FUNC_PUREVIRTUAL, desc->funckind);
    EXPECT_EQ(CC_STDCALL, desc->callconv);
    EXPECT_EQ(VT_HRESULT, desc->elemdescFunc.tdesc.vt);
    calc->ReleaseFuncDesc(desc);
    BSTR help = nullptr;
    DWORD context = 99;
    ASSERT_EQ(S_OK, calc->GetDocumentation(functions[i].id, nullptr, &help, &context, nullptr));
    EXPECT_EQ(std::u16string(i == 2 ? u"property Name" : functions[i].help), Take(help));
  }
  // No function has memid 42, so documentation for it is not found.
  EXPECT_EQ(TYPE_E_ELEMENTNOTFOUND, calc->GetDocumentation(42, nullptr, nullptr, nullptr, nullptr));

  // Parameter flags and types: the pointers of Fill carry no direction.
  FUNCDESC* fill = nullptr;
  // Function index 3 is Fill, with four parameters.
  ASSERT_EQ(S_OK, calc->GetFuncDesc(3, &fill));
  const ELEMDESC* p = fill->lprgelemdescParam;
  EXPECT_EQ(PARAMFLAG_NONE, p[0].paramdesc.wParamFlags);
  EXPECT_EQ(VT_I4, p[0].tdesc.vt);
  EXPECT_EQ(PARAMFLAG_NONE, p[1].paramdesc.wParamFlags);
  EXPECT_EQ(VT_PTR, p[1].tdesc.vt);
  EXPECT_EQ(VT_I4, p[1].tdesc.lptdesc->vt);
  // The third parameter nests three type descriptions: a pointer to a SAFEARRAY of doubles; the
  // fourth points to a VARIANT.
  EXPECT_EQ(VT_PTR, p[2].tdesc.vt);
  EXPECT_EQ(VT_SAFEARRAY, p[2].tdesc.lptdesc->vt);
  EXPECT_EQ(VT_R8, p[2].tdesc.lptdesc->lptdesc->vt);
  EXPECT_EQ(VT_VARIANT, p[3].tdesc.lptdesc->vt);
  calc->ReleaseFuncDesc(fill);
  FUNCDESC* add = nullptr;
  ASSERT_EQ(S_OK, calc->GetFuncDesc(0, &add));
  // Add's third and last parameter is its out, retval result.
  EXPECT_EQ(PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, add->lprgelemdescParam[2].paramdesc.wParamFlags);
  calc->ReleaseFuncDesc(add);
  // With seven functions the valid indices are 0 to 6, so 7 is the first past the end.
  EXPECT_EQ(TYPE_E_ELEMENTNOTFOUND, calc->GetFuncDesc(7, &add));

  BSTR names[5] = {};
  UINT count = 0;
  // For memid 3 the function's name comes first, then its four parameter names: five in all, which
  // is exactly the room given.
  ASSERT_EQ(S_OK, calc->GetNames(3, names, 5, &count));
  ASSERT_EQ(5u, count);
  const char16_t* expected[] = {u"Fill", u"count", u"written", u"values", u"extra"};
  for (UINT i = 0; i < count; ++i) EXPECT_EQ(std::u16string(expected[i]), Take(names[i]));
  // Add has more names than the two slots given, so count is capped at 2; both returned BSTRs are
  // still freed through Take.
  ASSERT_EQ(S_OK, calc->GetNames(1, names, 2, &count));
  EXPECT_EQ(2u, count);
  Take(names[0]);
  Take(names[1]);

  ComRef<ITypeLib> containing;
  UINT index = 9;
  // The index is the type's position in the library: 1, after the coclass.
  ASSERT_EQ(S_OK, calc->GetContainingTypeLib(containing.Out(), &index));
  EXPECT_EQ(lib.Get(), containing.Get());
  EXPECT_EQ(1u, index);
  // IsName matches without regard to case and writes the stored spelling back into the buffer, so
  // the buffer must be a writable array.
  OLECHAR search[] = u"itestcalc";
  BOOL isName = FALSE;
  EXPECT_EQ(S_OK, lib->IsName(search, 0, &isName));
  EXPECT_TRUE(isName);
  EXPECT_EQ(std::u16string(u"ITestCalc"), std::u16string(search));
}

TEST_F(TypeLibTest, DescriptionsThatAreNoValidLibraryAreRefused) {
  // Each parameter list breaks one rule: retval without the out flag, a retval before another
  // parameter, a pointer to nothing, a reference (77) to no type, and a SAFEARRAY of pointers.
  const TypeLibParameter badRetval[] = {{u"v", PARAMFLAG_FRETVAL, {{VT_I4}, 0}}};
  const TypeLibParameter retvalFirst[] = {{u"v", PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, {{VT_PTR, VT_I4}, 0}},
                                          {u"w", 0, {{VT_I4}, 0}}};
  const TypeLibParameter danglingPointer[] = {{u"v", 0, {{VT_PTR}, 0}}};
  const TypeLibParameter unknownHref[] = {{u"v", 0, {{VT_PTR, VT_USERDEFINED}, 77}}};
  const TypeLibParameter arrayOfPointers[] = {{u"v", 0, {{VT_SAFEARRAY, VT_PTR, VT_I4}, 0}}};
  const TypeLibParameter* cases[] = {badRetval, retvalFirst, danglingPointer, unknownHref, arrayOfPointers};
  // The lengths of the lists in cases, in the same order.
  const UINT counts[] = {1, 2, 1, 1, 1};
  const TypeLibImplType base[] = {{HREFTYPE_IDISPATCH, 0}};
  for (size_t i = 0; i < 5; ++i) {
    const TypeLibFunction f[] = {{1, INVOKE_FUNC, u"F", nullptr, 0, 0, {{VT_HRESULT}, 0}, cases[i], counts[i]}};
    const TypeLibTypeInfo type[] = {{TKIND_INTERFACE, IID_ITestCalc, u"I", nullptr, 0, 0, 0, 0, base, 1, f, 1}};
    const TypeLibDescription d = {kTestLibId, 0, SYS_WIN32, 1, 0, 0, u"L", nullptr, 0, nullptr, type, 1};
    // The outputs start non-null and nonzero, so the checks after the call show that a refused
    // description resets both to null and zero.
    BYTE* image = reinterpret_cast<BYTE*>(&image);
    DWORD size = 5;
    EXPECT_EQ(E_INVALIDARG, CreateTypeLibImage(&d, &image, &size)) << i;
    EXPECT_EQ(nullptr, image);
    EXPECT_EQ(0u, size);
  }
  // An interface that is its own base, and a coclass naming no interface.
  const TypeLibImplType self[] = {{0, 0}};
  const TypeLibTypeInfo loop[] = {{TKIND_INTERFACE, IID_ITestCalc, u"I", nullptr, 0, 0, 0, 0, self, 1, nullptr, 0}};
  const TypeLibTypeInfo coclass[] = {{TKIND_COCLASS, kTestCalcClass, u"C", nullptr, 0, 0, 0, 0, self, 1, nullptr, 0}};
  for (const TypeLibTypeInfo* types : {loop, coclass}) {
    const TypeLibDescription d = {kTestLibId, 0, SYS_WIN32, 1, 0, 0, u"L", nullptr, 0, nullptr, types, 1};
    BYTE* image = nullptr;
    DWORD size = 0;
    EXPECT_EQ(E_INVALIDARG, CreateTypeLibImage(&d, &image, &size));
  }
}

// Sizes step by 1 + size / 64: every size from 0 to 63, then 64, 66, 68, and from 128 steps of 3,
// so long images stay quick.
TEST_F(TypeLibTest, DamagedBytesGiveErrorsNeverALibrary) {
  const std::vector<BYTE> good = TestTypeLibraryImage();
  ASSERT_GT(good.size(), 100u);
  // Every truncation fails.
  for (size_t size = 0; size < good.size(); size += 1 + size / 64) {
    ComRef<ITypeLib> lib;
    const HRESULT hr = Load(std::vector<BYTE>(good.begin(), good.begin() + std::ptrdiff_t(size)), lib.Out());
    // Fewer than 4 bytes can't hold the start of the header, giving an unsupported format; any
    // longer prefix gives a read error.
    EXPECT_EQ(size < 4 ? TYPE_E_UNSUPFORMAT : TYPE_E_INVDATAREAD, hr) << size;
    EXPECT_FALSE(lib);
  }
  // Copies the good image and overwrites bytes from offset on; offset plus the patch length must
  // stay inside the image.
  auto patched = [&](size_t offset, std::vector<BYTE> bytes) {
    std::vector<BYTE> copy = good;
    for (size_t i = 0; i < bytes.size(); ++i) copy[offset + i] = bytes[i];
    return copy;
  };
  // The library's name length sits after the 8-byte header, the 16-byte id
  // and 12 bytes of locale, platform, version and flags.
  const size_t nameLength = 8 + 16 + 12;
  const struct {
    std::vector<BYTE> bytes;
    HRESULT expected;
  } cases[] = {
      {patched(0, {'X'}), TYPE_E_UNSUPFORMAT},
      {patched(4, {2}), TYPE_E_UNSUPFORMAT},
      {patched(nameLength, {0xFF, 0xFF, 0xFF, 0x7F}), TYPE_E_INVDATAREAD},  // a name longer than the file
      {patched(nameLength, {0, 0, 0, 0}), TYPE_E_INVDATAREAD},              // no name
      {patched(8 + 16 + 4, {9, 0}), TYPE_E_INVDATAREAD},                    // no such platform
      {[&] {
         // A single trailing byte is refused too, so the image must end exactly where its contents
         // do.
         std::vector<BYTE> longer = good;
         longer.push_back(0);
         return longer;
       }(),
       TYPE_E_INVDATAREAD},
  };
  for (const auto& c : cases) {
    ComRef<ITypeLib> lib;
    EXPECT_EQ(c.expected, Load(c.bytes, lib.Out()));
  }
  ComRef<ITypeLib> lib;
  // A missing file and a folder both fail to load; a null path is an invalid argument.
  EXPECT_EQ(TYPE_E_CANTLOADLIBRARY, LoadTypeLib(Wide(folder_.PathOf("missing.tlb")).c_str(), lib.Out()));
  EXPECT_EQ(TYPE_E_CANTLOADLIBRARY, LoadTypeLib(Wide(folder_.path()).c_str(), lib.Out()));
  EXPECT_EQ(E_INVALIDARG, LoadTypeLib(nullptr, lib.Out()));
}

TEST_F(TypeLibTest, ALoadedModulesFileGivesItsTypeLibResource) {
  // The class-registration library must not be loaded, and CoGetClassObject
  // keeps every module it loads for the process.
  if (!vnf_test::RunInProcessOfItsOwn()) return;
  // The test server module must be loaded before its resources can be registered and read.
  const HMODULE server = LoadLibraryA(VNF_TEST_SERVER_PATH);
  ASSERT_NE(nullptr, server);
  const std::vector<BYTE> image = TestTypeLibraryImage();
  const BinaryResource resources[] = {{"TYPELIB", MAKEINTRESOURCE(1), image.data(), DWORD(image.size())}};
  const ResourceTable table = {nullptr, 0, resources, 1};
  ComRef<ITypeLib> lib;
  // Before its resources are registered, the module holds no type library, so loading it by path
  // gives a bad-module-kind error.
  EXPECT_EQ(TYPE_E_BADMODULEKIND, LoadTypeLib(Wide(VNF_TEST_SERVER_PATH).c_str(), lib.Out()));
  // Registers the image as TYPELIB resource 1 of the loaded module; after that, LoadTypeLib on the
  // module's path reads it.
  ASSERT_TRUE(RegisterModuleResources(server, &table));
  ASSERT_EQ(S_OK, LoadTypeLib(Wide(VNF_TEST_SERVER_PATH).c_str(), lib.Out()));
  EXPECT_EQ(2u, lib->GetTypeInfoCount());
  EXPECT_TRUE(UnregisterModuleResources(server));
  // A shared object that is not loaded is not read.
  EXPECT_EQ(TYPE_E_CANTLOADLIBRARY, LoadTypeLib(Wide(VNF_CLASS_REGISTRATION_PATH).c_str(), lib.Out()));
  // Freed only after its resources are unregistered.
  FreeLibrary(server);
}

TEST_F(TypeLibTest, RegistrationWritesAndRemovesTheTypeLibAndInterfaceKeys) {
  const std::string path = WriteImage(TestTypeLibraryImage());
  ComRef<ITypeLib> lib;
  ASSERT_EQ(S_OK, LoadTypeLib(Wide(path).c_str(), lib.Out()));
  // Loading from a file does not register the library.
  EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, LoadRegTypeLib(kTestLibId, 1, 0, 0x409, lib.Out()));
  // lib is loaded again, since it was handed to the failed LoadRegTypeLib.
  ASSERT_EQ(S_OK, LoadTypeLib(Wide(path).c_str(), lib.Out()));
  // With no help directory given, HELPDIR is the folder of the library's file.
  ASSERT_EQ(S_OK, RegisterTypeLib(lib.Get(), Wide(path).c_str(), nullptr));
  const std::string libKey = "TypeLib\\{6D1A2B3C-4E5F-4A6B-8C9D-0E1F2A3B4C01}";
  // The dump lists each key on its own line and each value as its name ("@" for the default) with
  // its type and text; the library key holds version 1.0, then locale 409 and win32 with the
  // file's path, FLAGS and HELPDIR.
  EXPECT_EQ(libKey + "\n" +
            libKey + "\\1.0\n" +
            libKey + "\\1.0 @ = s 'TestCalc 1.0 Type Library'\n" +
            libKey + "\\1.0\\409\n" +
            libKey + "\\1.0\\409\\win32\n" +
            libKey + "\\1.0\\409\\win32 @ = s '" + path + "'\n" +
            libKey + "\\1.0\\FLAGS\n" +
            libKey + "\\1.0\\FLAGS @ = s '0'\n" +
            libKey + "\\1.0\\HELPDIR\n" +
            libKey + "\\1.0\\HELPDIR @ = s '" + folder_.path() + "'\n",
            RegistryTreeText(HKEY_CLASSES_ROOT, libKey));
  const std::string interfaceKey = "Interface\\{6D1A2B3C-4E5F-4A6B-8C9D-0E1F2A3B4C02}";
  const std::string proxy = "{00020424-0000-0000-C000-000000000046}";
  // The interface key gets its name, the same proxy/stub class under ProxyStubClsid and
  // ProxyStubClsid32, and the library id and version.
  EXPECT_EQ(interfaceKey + "\n" +
            interfaceKey + " @ = s 'ITestCalc'\n" +
            interfaceKey + "\\ProxyStubClsid\n" +
            interfaceKey + "\\ProxyStubClsid @ = s '" + proxy + "'\n" +
            interfaceKey + "\\ProxyStubClsid32\n" +
            interfaceKey + "\\ProxyStubClsid32 @ = s '" + proxy + "'\n" +
            interfaceKey + "\\TypeLib\n" +
            interfaceKey + "\\TypeLib @ = s '{6D1A2B3C-4E5F-4A6B-8C9D-0E1F2A3B4C01}'\n" +
            interfaceKey + "\\TypeLib Version = s '1.0'\n",
            RegistryTreeText(HKEY_CLASSES_ROOT, interfaceKey));

  // Found by version and locale; a locale of the same primary language is
  // another registration (it would be found under "9" or "0").
  ComRef<ITypeLib> registered;
  ASSERT_EQ(S_OK, LoadRegTypeLib(kTestLibId, 1, 0, 0x409, registered.Out()));
  EXPECT_EQ(2u, registered->GetTypeInfoCount());
  // A different major version, a higher minor version and a different locale each find nothing.
  EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, LoadRegTypeLib(kTestLibId, 2, 0, 0x409, registered.Out()));
  EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, LoadRegTypeLib(kTestLibId, 1, 1, 0x409, registered.Out()));
  EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, LoadRegTypeLib(kTestLibId, 1, 0, 0x809, registered.Out()));

  // Unregistration is looked up at run time by its export.
  const auto unregister = reinterpret_cast<LPFNUNREGISTERTYPELIB>(
      GetProcAddress(GetModuleHandleA("oleaut32.dll"), "UnRegisterTypeLib"));
  ASSERT_NE(nullptr, unregister);
  // A locale that was never registered fails with a registry error.
  EXPECT_EQ(TYPE_E_REGISTRYACCESS, unregister(kTestLibId, 1, 0, 0x407, SYS_WIN32));
  EXPECT_EQ(S_OK, unregister(kTestLibId, 1, 0, 0x409, SYS_WIN32));
  EXPECT_EQ("", RegistryTreeText(HKEY_CLASSES_ROOT, libKey));
  EXPECT_EQ("", RegistryTreeText(HKEY_CLASSES_ROOT, interfaceKey));
  // The Interface key itself stays, with none of the removed subkeys left under it.
  EXPECT_EQ("Interface\n", RegistryTreeText(HKEY_CLASSES_ROOT, "Interface"));
  // Removing the same registration a second time fails as an unknown locale did.
  EXPECT_EQ(TYPE_E_REGISTRYACCESS, UnRegisterTypeLib(kTestLibId, 1, 0, 0x409, SYS_WIN32));
  EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, LoadRegTypeLib(kTestLibId, 1, 0, 0x409, registered.Out()));
}

TEST_F(TypeLibTest, LoadRegTypeLibTakesTheHighestMinorVersionOfTheMajor) {
  TypeLibDescription description = TestTypeLibraryDescription();
  std::string paths[3];
  // Registered out of order, so the highest minor version is not the last one registered.
  const WORD minors[3] = {1, 3, 2};
  for (int i = 0; i < 3; ++i) {
    description.minorVersion = minors[i];
    BYTE* image = nullptr;
    DWORD size = 0;
    ASSERT_EQ(S_OK, CreateTypeLibImage(&description, &image, &size));
    // Each version goes to its own file, so each registration points at a different path.
    paths[i] = WriteImage(std::vector<BYTE>(image, image + size), "v" + std::to_string(minors[i]) + ".tlb");
    // The image from CreateTypeLibImage is freed with CoTaskMemFree once its bytes have been
    // copied out.
    CoTaskMemFree(image);
    ComRef<ITypeLib> lib;
    ASSERT_EQ(S_OK, LoadTypeLib(Wide(paths[i]).c_str(), lib.Out()));
    ASSERT_EQ(S_OK, RegisterTypeLib(lib.Get(), Wide(paths[i]).c_str(), nullptr));
  }
  ComRef<ITypeLib> found;
  // The minor version asked for is a minimum: asking for 1.2 gives 1.3.
  ASSERT_EQ(S_OK, LoadRegTypeLib(kTestLibId, 1, 2, 0x409, found.Out()));
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(S_OK, found->GetLibAttr(&attr));
  EXPECT_EQ(3, attr->wMinorVerNum);
  found->ReleaseTLibAttr(attr);
  // Removing one version keeps the others and the library key.
  EXPECT_EQ(S_OK, UnRegisterTypeLib(kTestLibId, 1, 3, 0x409, SYS_WIN32));
  // With 1.3 gone, asking for 1.0 gives the highest version left, 1.2.
  ASSERT_EQ(S_OK, LoadRegTypeLib(kTestLibId, 1, 0, 0x409, found.Out()));
  ASSERT_EQ(S_OK, found->GetLibAttr(&attr));
  EXPECT_EQ(2, attr->wMinorVerNum);
  found->ReleaseTLibAttr(attr);
  EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, LoadRegTypeLib(kTestLibId, 1, 3, 0x409, found.Out()));
}
