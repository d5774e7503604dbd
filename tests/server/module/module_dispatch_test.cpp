// Late-bound calls of IFacetReader through its IDispatch, as a scripting
// client makes them: member ids by name, arguments in VARIANTs, results
// compared with the vtable's on the bundled sample.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/automation.h"
#include "platform/com_object.h"
#include "platform/module.h"
#include "platform/typelib.h"
#include "server/ifacet_reader.h"
#include "server/istyle_library.h"
#include "server/vnfacet_ids.h"
#include "tests/support/registry_sandbox.h"
#include "tests/support/test_process.h"
#include "tests/support/variant_args.h"

using vnf_test::Long;
using vnf_test::Ref;
using vnf_test::Text;

namespace {

// Copies a one-dimensional SAFEARRAY of doubles into a vector, using only the first dimension's
// element count. A null array, or one whose data cannot be locked, gives an empty vector.
std::vector<double> Values(SAFEARRAY* array) {
  std::vector<double> values;
  if (array == nullptr) return values;
  double* data = nullptr;
  if (SafeArrayAccessData(array, reinterpret_cast<void**>(&data)) != S_OK) return values;
  // SafeArrayAccessData locks the array, and data stays valid only until SafeArrayUnaccessData
  // below.
  values.assign(data, data + array->rgsabound[0].cElements);
  SafeArrayUnaccessData(array);
  return values;
}

// Loads the built module as a client would and creates a FacetReader through its class factory. It
// keeps both the vtable interface and the IDispatch of that one object, so each test can call the
// same object both ways and compare. Registration is left to each test through register_.
class LateBoundReader : public ::testing::Test {
 protected:
  void SetUp() override {
    // The module is loaded by path and its exports are fetched by name, without going through the
    // registry.
    module_ = LoadLibraryA(VNF_MODULE_PATH);
    ASSERT_NE(module_, nullptr);
    register_ = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module_, "DllRegisterServer"));
    auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module_, "DllGetClassObject"));
    ASSERT_NE(register_, nullptr);
    ASSERT_NE(getClassObject, nullptr);
    ComRef<IClassFactory> factory;
    ASSERT_EQ(getClassObject(CLSID_FacetReader, IID_IClassFactory, factory.OutVoid()), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IFacetReader, reader_.OutVoid()), S_OK);
    ASSERT_EQ(reader_->QueryInterface(IID_IDispatch, dispatch_.OutVoid()), S_OK);
    const std::string path = VNF_SAMPLE_PATH;
    // Widens the sample path byte by byte: each char becomes one UTF-16 unit.
    sample_.assign(path.begin(), path.end());
  }
  void TearDown() override {
    // The interfaces are released before FreeLibrary because their code lives in the module;
    // releasing them afterwards would call into code that is no longer loaded.
    dispatch_.Reset();
    reader_.Reset();
    if (module_ != nullptr) {
      // FreeLibrary returns nonzero on success.
      EXPECT_TRUE(FreeLibrary(module_));
    }
  }

  HRESULT IdOf(const char16_t* name, DISPID* id) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    // Looks up a single name with locale 0x409, the first step a late-bound client takes before
    // Invoke.
    return dispatch_->GetIDsOfNames(IID_NULL, names, 1, 0x409, id);
  }
  // Arguments in the caller's order; rgvarg holds them reversed. The
  // arguments are cleared afterwards.
  HRESULT Call(const char16_t* name, WORD flags, std::vector<VARIANT> args, VARIANT* result = nullptr,
               UINT* argErr = nullptr) {
    DISPID id = 0;
    HRESULT hr = IdOf(name, &id);
    if (SUCCEEDED(hr)) {
      // Invoke expects the arguments last-first: for caller order (a, b, c), rgvarg is {c, b, a},
      // so rgvarg[0] is the last argument.
      std::vector<VARIANT> reversed(args.rbegin(), args.rend());
      // There are no named arguments, and an empty list passes a null array with a count of 0.
      DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr, UINT(reversed.size()), 0};
      EXCEPINFO excep = {};
      hr = dispatch_->Invoke(id, IID_NULL, 0x409, flags, &params, result, &excep, argErr);
      // A member's failure arrives as DISP_E_EXCEPTION with its HRESULT in scode. Unwrapping it
      // lets tests compare with the vtable's HRESULT directly, as the second Close below does with
      // E_FAIL.
      if (hr == DISP_E_EXCEPTION) hr = excep.scode;
      // The EXCEPINFO strings belong to the caller. Zero-initialising excep means they can be
      // freed whether or not Invoke filled them, because SysFreeString ignores null.
      SysFreeString(excep.bstrSource);
      SysFreeString(excep.bstrDescription);
      SysFreeString(excep.bstrHelpFile);
      // Copies the arguments back in caller order, so what gets cleared is what Invoke left in
      // them.
      args.assign(reversed.rbegin(), reversed.rend());
    }
    // Clearing frees the BSTRs made by Text; a by-reference argument only points at the caller's
    // variable, which stays the caller's.
    for (VARIANT& v : args) VariantClear(&v);
    return hr;
  }
  // A property's value as a LONG (VT_I4 or VT_UI4); -1 on failure.
  LONG Get(const char16_t* name, std::vector<VARIANT> args) {
    VARIANT result;
    VariantInit(&result);
    // The arguments are moved into Call, which clears them.
    if (Call(name, DISPATCH_PROPERTYGET, std::move(args), &result) != S_OK) return -1;
    EXPECT_TRUE(result.vt == VT_I4 || result.vt == VT_UI4) << result.vt;
    // lVal is read for both types because VT_I4 and VT_UI4 share the same four bytes.
    return result.lVal;
  }

  HMODULE module_ = nullptr;
  // Holds DllRegisterServer, which SetUp does not call, so each test picks whether and when the
  // module is registered.
  HRESULT (*register_)() = nullptr;
  ComRef<IFacetReader> reader_;
  ComRef<IDispatch> dispatch_;
  std::u16string sample_;
  // The module's registration goes with the test.
  RegistrySandbox registry_;
};

// Before registration, name lookup, type info and Invoke all give TYPE_E_LIBNOTREGISTERED, while a
// vtable call on the same object succeeds.
TEST_F(LateBoundReader, FailsBeforeRegistrationWhileTheVtableWorks) {
  // A loaded module keeps the type information it found for the rest of the
  // process: this needs a process in which no test registered the module.
  if (!vnf_test::RunInProcessOfItsOwn()) return;
  DISPID id = 0;
  EXPECT_EQ(IdOf(u"Open", &id), TYPE_E_LIBNOTREGISTERED);
  ComRef<ITypeInfo> info;
  EXPECT_EQ(dispatch_->GetTypeInfo(0, 0x409, info.Out()), TYPE_E_LIBNOTREGISTERED);
  // Even a direct Invoke that skips the name lookup fails the same way.
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  EXPECT_EQ(dispatch_->Invoke(2, IID_NULL, 0x409, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            TYPE_E_LIBNOTREGISTERED);
  BSTR name = SysAllocString(sample_.c_str());
  // The vtable path needs no type library, so Open works here.
  EXPECT_EQ(reader_->Open(name), S_OK);
  SysFreeString(name);
  // Registration later makes the same object's late binding work.
  ASSERT_EQ(register_(), S_OK);
  // A lower-case lookup finds Open with id 1, so names are matched regardless of case.
  EXPECT_EQ(IdOf(u"open", &id), S_OK);
  EXPECT_EQ(id, 1);
}

TEST_F(LateBoundReader, EveryMethodGivesTheVtableResults) {
  ASSERT_EQ(register_(), S_OK);
  // Opens through late binding. Because both interfaces belong to one object, the vtable calls
  // below see the same open document.
  ASSERT_EQ(Call(u"Open", DISPATCH_METHOD, {Text(sample_)}), S_OK);
  LONG bodies = 0, faces = 0;
  ASSERT_EQ(reader_->get_BodyCount(&bodies), S_OK);
  ASSERT_EQ(reader_->get_FaceCount(&faces), S_OK);
  EXPECT_EQ(Get(u"BodyCount", {}), bodies);
  EXPECT_EQ(Get(u"FaceCount", {}), faces);
  int stripsSeen = 0;
  // Walks bodies, faces and strips, all 1-based, and compares each late-bound getter with the
  // vtable's value.
  for (LONG b = 1; b <= bodies; ++b) {
    ULONG style = 0, construction = 0;
    ASSERT_EQ(reader_->get_BodyStyle(b, &style), S_OK);
    ASSERT_EQ(reader_->get_BodyConstructionStyle(b, &construction), S_OK);
    // Get returns a LONG; casting to ULONG compares the bits of the style value.
    EXPECT_EQ(ULONG(Get(u"BodyStyle", {Long(b)})), style);
    EXPECT_EQ(ULONG(Get(u"BodyConstructionStyle", {Long(b)})), construction);
    LONG bodyFaces = 0;
    ASSERT_EQ(reader_->get_BodyFaceCount(b, &bodyFaces), S_OK);
    EXPECT_EQ(Get(u"BodyFaceCount", {Long(b)}), bodyFaces);
    for (LONG f = 1; f <= bodyFaces; ++f) {
      ULONG faceStyle = 0;
      LONG strips = 0;
      ASSERT_EQ(reader_->get_BodyFaceStyle(b, f, &faceStyle), S_OK);
      ASSERT_EQ(reader_->get_BodyFaceStripCount(b, f, &strips), S_OK);
      EXPECT_EQ(ULONG(Get(u"BodyFaceStyle", {Long(b), Long(f)})), faceStyle);
      EXPECT_EQ(Get(u"BodyFaceStripCount", {Long(b), Long(f)}), strips);
      for (LONG s = 1; s <= strips; ++s) {
        LONG vertices = 0;
        ASSERT_EQ(reader_->get_BodyFaceStripVertCount(b, f, s, &vertices), S_OK);
        EXPECT_EQ(Get(u"BodyFaceStripVertCount", {Long(b), Long(f), Long(s)}), vertices);

        // The vtable's arrays, then the late-bound ones by reference.
        LONG n = 0;
        SAFEARRAY* positions = nullptr;
        SAFEARRAY* normals = nullptr;
        SAFEARRAY* parameters = nullptr;
        // The vtable GetBodyFaceStrip takes positions as a plain out pointer, but normals and
        // parameters as VARIANT references to SAFEARRAY pointers.
        VARIANT normalsRef = Ref(VT_ARRAY | VT_R8, &normals);
        VARIANT parametersRef = Ref(VT_ARRAY | VT_R8, &parameters);
        ASSERT_EQ(reader_->GetBodyFaceStrip(b, f, s, &n, &positions, &normalsRef, &parametersRef), S_OK);
        LONG lateN = 0;
        SAFEARRAY* latePositions = nullptr;
        SAFEARRAY* lateNormals = nullptr;
        SAFEARRAY* lateParameters = nullptr;
        // Seven arguments in caller order. The four [out] ones are by-reference VARIANTs pointing
        // at locals, so the module writes straight into lateN and the late arrays.
        ASSERT_EQ(Call(u"GetBodyFaceStrip", DISPATCH_METHOD,
                       {Long(b), Long(f), Long(s), Ref(VT_I4, &lateN), Ref(VT_ARRAY | VT_R8, &latePositions),
                        Ref(VT_ARRAY | VT_R8, &lateNormals), Ref(VT_ARRAY | VT_R8, &lateParameters)}),
                  S_OK);
        EXPECT_EQ(lateN, n);
        EXPECT_EQ(n, vertices);
        EXPECT_EQ(Values(latePositions), Values(positions));
        EXPECT_EQ(Values(lateNormals), Values(normals));
        EXPECT_EQ(Values(lateParameters), Values(parameters));
        // Three doubles per vertex; for example, a strip of 4 vertices gives 12 position values.
        EXPECT_EQ(Values(latePositions).size(), size_t(3 * n));
        // All six arrays belong to the test and are destroyed once compared.
        for (SAFEARRAY* array : {positions, normals, parameters, latePositions, lateNormals, lateParameters}) {
          SafeArrayDestroy(array);
        }

        // The last vertex through GetBodyFaceStripVertex's [out] doubles.
        double direct[8] = {}, late[8] = {};
        // Vertex numbers are 1-based, so n picks the strip's last vertex.
        ASSERT_EQ(reader_->GetBodyFaceStripVertex(b, f, s, n, &direct[0], &direct[1], &direct[2], &direct[3],
                                                  &direct[4], &direct[5], &direct[6], &direct[7]),
                  S_OK);
        std::vector<VARIANT> args = {Long(b), Long(f), Long(s), Long(n)};
        // Each of the eight doubles is passed as a VT_R8 reference to late[i].
        for (double& d : late) args.push_back(Ref(VT_R8, &d));
        ASSERT_EQ(Call(u"GetBodyFaceStripVertex", DISPATCH_METHOD, args), S_OK);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(late[i], direct[i]) << i;
        ++stripsSeen;
      }
    }
  }
  // The bundled sample holds 20 strips in all, so the loops cannot pass by visiting nothing.
  EXPECT_EQ(stripsSeen, 20);
  EXPECT_EQ(Call(u"Close", DISPATCH_METHOD, {}), S_OK);
  // The member's failure comes back in the exception information.
  EXPECT_EQ(Call(u"Close", DISPATCH_METHOD, {}), E_FAIL);
}

TEST_F(LateBoundReader, DispatchErrors) {
  ASSERT_EQ(register_(), S_OK);
  DISPID id = 0;
  EXPECT_EQ(IdOf(u"NoSuchMember", &id), DISP_E_UNKNOWNNAME);
  // A failed lookup also sets the id to DISPID_UNKNOWN.
  EXPECT_EQ(id, DISPID_UNKNOWN);
  ASSERT_EQ(Call(u"Open", DISPATCH_METHOD, {Text(sample_)}), S_OK);

  VARIANT result;
  VariantInit(&result);
  // BodyFaceCount takes exactly one argument, so both none and two give DISP_E_BADPARAMCOUNT.
  EXPECT_EQ(Call(u"BodyFaceCount", DISPATCH_PROPERTYGET, {}, &result), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Call(u"BodyFaceCount", DISPATCH_PROPERTYGET, {Long(1), Long(2)}, &result), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Call(u"Open", DISPATCH_METHOD, {}), DISP_E_BADPARAMCOUNT);
  UINT argErr = 99;
  // The text "first" cannot be coerced to the number BodyFaceStripCount expects.
  EXPECT_EQ(Call(u"BodyFaceStripCount", DISPATCH_PROPERTYGET, {Long(1), Text(u"first")}, &result, &argErr),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 0u);  // the last argument is rgvarg[0]
  // A by-reference array of another element type is no SAFEARRAY(double)*.
  LONG n = 0;
  SAFEARRAY* longs = nullptr;
  argErr = 99;
  EXPECT_EQ(Call(u"GetBodyFaceStrip", DISPATCH_METHOD,
                 {Long(1), Long(1), Long(1), Ref(VT_I4, &n), Ref(VT_ARRAY | VT_I4, &longs), Long(0), Long(0)},
                 nullptr, &argErr),
            DISP_E_TYPEMISMATCH);
  // Worked index: there are seven arguments, and the VT_I4 array is at caller index 4, so reversed
  // it sits at rgvarg[7 - 1 - 4] = rgvarg[2].
  EXPECT_EQ(argErr, 2u);
  // A number in text form is coerced like any value argument.
  EXPECT_EQ(Get(u"BodyFaceCount", {Text(u"1")}), 6);
}

// One [out] slot of a late-bound or vtable call: eight bytes that take any
// of the interface's scalar types, or a BSTR.
struct Slot {
  VARTYPE vt;
  union {
    LONG l;
    INT i;
    SHORT s;
    float f;
    VARIANT_BOOL b;
    BSTR text;
    // raw spans all eight bytes. Zeroing it and reading it back lets values of any width be
    // compared by their bytes.
    ULONGLONG raw;
  };
};

// Each slot gets its type and all-zero bytes, so the direct and late-bound calls start from
// identical slots.
std::vector<Slot> Slots(std::initializer_list<VARTYPE> types) {
  std::vector<Slot> slots;
  for (VARTYPE vt : types) {
    Slot slot;
    slot.vt = vt;
    slot.raw = 0;
    slots.push_back(slot);
  }
  return slots;
}

// The decimal text of the raw bytes lets numeric slots and BSTR slots be compared in one vector of
// strings.
std::u16string Decimal(ULONGLONG value) {
  const std::string text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}

// What a caller sees of the slots: the texts and the raw bytes.
std::vector<std::u16string> Seen(std::vector<Slot>& slots) {
  // Takes ownership of BSTR slots, freeing and nulling them, so it should be called once per slot
  // vector. A null BSTR shows as "(null)", which keeps it distinct from an empty string.
  std::vector<std::u16string> seen;
  for (Slot& slot : slots) {
    if (slot.vt == VT_BSTR) {
      seen.emplace_back(slot.text != nullptr ? slot.text : u"(null)");
      SysFreeString(slot.text);
      slot.text = nullptr;
    } else {
      seen.push_back(Decimal(slot.raw));
    }
  }
  return seen;
}

TEST_F(LateBoundReader, EveryStyleLibraryMethodGivesTheVtableResults) {
  ASSERT_EQ(register_(), S_OK);
  // Gets the style library's class object from the same module.
  auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module_, "DllGetClassObject"));
  ComRef<IClassFactory> factory;
  ASSERT_EQ(getClassObject(CLSID_StyleLibrary, IID_IClassFactory, factory.OutVoid()), S_OK);
  ComRef<IStyleLibrary> library;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IStyleLibrary, library.OutVoid()), S_OK);
  // Releases the reader's IDispatch so that dispatch_, and with it Call and Get, now go to the
  // style library.
  dispatch_.Reset();
  ASSERT_EQ(library->QueryInterface(IID_IDispatch, dispatch_.OutVoid()), S_OK);
  ASSERT_EQ(Call(u"Open", DISPATCH_METHOD, {Text(sample_)}), S_OK);
  LONG count = 0;
  ASSERT_EQ(library->get_StyleCount(&count), S_OK);
  EXPECT_EQ(Get(u"StyleCount", {}), count);

  // A late-bound call with the id first and the slots as [out] references.
  auto late = [&](const char16_t* name, WORD flags, ULONG id, std::vector<VARIANT> before, std::vector<Slot>& out) {
    // Ids with bit 31 set do not fit a VT_I4, which would not coerce.
    VARIANT styleId;
    VariantInit(&styleId);
    styleId.vt = VT_UI4;
    styleId.ulVal = id;
    // The style id always comes first, then any fixed arguments, then the [out] slots.
    std::vector<VARIANT> args = {styleId};
    args.insert(args.end(), before.begin(), before.end());
    VARIANT result;
    VariantInit(&result);
    const bool property = flags == DISPATCH_PROPERTYGET;
    if (!property) {
      // A method receives each slot as a by-reference VARIANT of the slot's type pointing at raw,
      // so the module writes into the same bytes a vtable call would.
      for (Slot& slot : out) args.push_back(Ref(slot.vt, &slot.raw));
    }
    // A property returns its single value through result; a method returns its values through the
    // references.
    const HRESULT hr = Call(name, flags, args, property ? &result : nullptr);
    if (property && hr == S_OK) {
      EXPECT_EQ(result.vt, out[0].vt) << std::string(name, name + 4);
      // The property's value is copied into out[0] so it compares like a vtable out value; a BSTR
      // passes to the slot, and Seen frees it.
      out[0].raw = result.vt == VT_BSTR ? 0 : result.llVal;
      if (result.vt == VT_BSTR) out[0].text = result.bstrVal;
      // VT_I2 and VT_BOOL hold two bytes, so masking keeps only those, matching a SHORT or
      // VARIANT_BOOL written into a zeroed slot.
      if (result.vt == VT_I2 || result.vt == VT_BOOL) out[0].raw &= 0xFFFF;
    }
    return hr;
  };
  // Covers small ids and ids with bit 31 or bit 30 set. Each call is compared whatever the id
  // gives, failure HRESULTs included.
  for (ULONG id : {0ul, 1ul, 4ul, 12ul, 1000ul, 0x80000005ul, 0x8000000Bul, 0x40000000ul | 0x1234ul}) {
    auto check = [&](const char16_t* name, WORD flags, std::vector<VARIANT> before, std::initializer_list<VARTYPE> types,
                     auto vtable) {
      std::vector<Slot> direct = Slots(types), bound = Slots(types);
      // The vtable call runs first on the direct slots, and its HRESULT is what the late-bound
      // call on the bound slots must return. Seen then compares the values, which are still the
      // zeroed slots when both calls fail.
      const HRESULT expected = vtable(direct);
      EXPECT_EQ(late(name, flags, id, before, bound), expected) << id;
      EXPECT_EQ(Seen(bound), Seen(direct)) << id;
    };
    const WORD get = DISPATCH_PROPERTYGET, method = DISPATCH_METHOD;
    check(u"StyleExists", get, {}, {VT_BOOL}, [&](std::vector<Slot>& o) { return library->get_StyleExists(id, &o[0].b); });
    check(u"StyleType", get, {}, {VT_I2}, [&](std::vector<Slot>& o) { return library->get_StyleType(id, &o[0].s); });
    check(u"StyleName", get, {}, {VT_BSTR}, [&](std::vector<Slot>& o) { return library->get_StyleName(id, &o[0].text); });
    check(u"StyleDescription", get, {}, {VT_BSTR},
          [&](std::vector<Slot>& o) { return library->get_StyleDescription(id, &o[0].text); });
    check(u"StyleSurface", method, {}, {VT_I4, VT_I4, VT_I4, VT_I4, VT_R4, VT_R4}, [&](std::vector<Slot>& o) {
      return library->StyleSurface(id, &o[0].l, &o[1].l, &o[2].l, &o[3].l, &o[4].f, &o[5].f);
    });
    check(u"StyleSurfaceEx", method, {}, {VT_R4, VT_R4, VT_INT},
          [&](std::vector<Slot>& o) { return library->StyleSurfaceEx(id, &o[0].f, &o[1].f, &o[2].i); });
    check(u"StyleTexture", method, {},
          {VT_BSTR, VT_INT, VT_R4, VT_R4, VT_R4, VT_R4, VT_R4, VT_R4, VT_INT, VT_BOOL, VT_I4},
          [&](std::vector<Slot>& o) {
            return library->StyleTexture(id, &o[0].text, &o[1].i, &o[2].f, &o[3].f, &o[4].f, &o[5].f, &o[6].f,
                                         &o[7].f, &o[8].i, &o[9].b, &o[10].l);
          });
    check(u"StyleBumpmap", method, {}, {VT_BSTR, VT_INT, VT_R4, VT_R4, VT_R4, VT_R4, VT_R4, VT_R4, VT_INT},
          [&](std::vector<Slot>& o) {
            return library->StyleBumpmap(id, &o[0].text, &o[1].i, &o[2].f, &o[3].f, &o[4].f, &o[5].f, &o[6].f,
                                         &o[7].f, &o[8].i);
          });
    check(u"StyleWireframe", method, {}, {VT_I4, VT_R4, VT_I4, VT_I4},
          [&](std::vector<Slot>& o) { return library->StyleWireframe(id, &o[0].l, &o[1].f, &o[2].l, &o[3].l); });
    check(u"StyleSkyboxType", get, {}, {VT_I2},
          [&](std::vector<Slot>& o) { return library->get_StyleSkyboxType(id, &o[0].s); });
    check(u"StyleSkyboxSideCount", get, {}, {VT_I2},
          [&](std::vector<Slot>& o) { return library->get_StyleSkyboxSideCount(id, &o[0].s); });
    // The skybox side filename takes the side number 1 as an extra argument after the id.
    check(u"StyleSkyboxSideFilename", get, {Long(1)}, {VT_BSTR},
          [&](std::vector<Slot>& o) { return library->get_StyleSkyboxSideFilename(id, 1, &o[0].text); });
    check(u"StyleSkyboxOrientation", method, {}, {VT_R4, VT_R4, VT_R4, VT_R4}, [&](std::vector<Slot>& o) {
      return library->StyleSkyboxOrientation(id, &o[0].f, &o[1].f, &o[2].f, &o[3].f);
    });
  }
  // Closes the library through late binding, as the reader's tests do.
  EXPECT_EQ(Call(u"Close", DISPATCH_METHOD, {}), S_OK);
  // Drops the library's IDispatch here, so TearDown releases only the reader before freeing the
  // module.
  dispatch_.Reset();
}

}  // namespace
