/*
 * Exercises a dispatch Invoke driven by a type library. SetUp writes TestTypeLibraryImage to a
 * scratch file, loads it with LoadTypeLib, takes the ITestCalc type info by GUID and builds a
 * TestCalc on it, which TearDown deletes. Call reverses the arguments, given in the caller's
 * order, into rgvarg as DISPPARAMS expects, invokes with locale 0x409 and clears the argument
 * copies afterwards, so by-reference arguments must point at test locals that outlive the call.
 * Tests cover name lookup, argument coercion, by-reference and array parameters, and the error
 * codes and argErr positions of failing calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/typelib.h"
#include "tests/support/com_ref.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_type_library.h"
#include "tests/support/variant_args.h"

using vnf_test::ComRef;

using vnf_test::Long;
using vnf_test::Double;
using vnf_test::Ref;
using vnf_test::Text;

namespace {

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<BYTE> image = TestTypeLibraryImage();
    ASSERT_FALSE(image.empty());
    // The library goes through a real file because LoadTypeLib takes a path.
    const std::string path = folder_.Write("calc.tlb", std::string(image.begin(), image.end()));
    // Widens each byte of the path to one UTF-16 unit.
    const std::u16string widePath(path.begin(), path.end());
    ASSERT_EQ(S_OK, LoadTypeLib(widePath.c_str(), lib_.Out()));
    ASSERT_EQ(S_OK, lib_->GetTypeInfoOfGuid(IID_ITestCalc, info_.Out()));
    // The object holds the type info it dispatches through; the ComRef fields keep that info and
    // its library alive until the fixture ends.
    calc_ = new TestCalc(info_.Get());
  }
  void TearDown() override { delete calc_; }

  // Arguments in the caller's order; rgvarg holds them reversed.
  HRESULT Call(DISPID id, WORD flags, std::vector<VARIANT> args, VARIANT* result, UINT* argErr = nullptr,
               EXCEPINFO* excep = nullptr, std::vector<DISPID> named = {}) {
    // rgvarg[0] is the last argument, so the vector is copied in reverse.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    // Empty lists are passed as null pointers with counts of 0.
    DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), named.empty() ? nullptr : named.data(),
                         UINT(reversed.size()), UINT(named.size())};
    const HRESULT hr = calc_->Invoke(id, IID_NULL, 0x409, flags, &params, result, excep, argErr);
    // Clearing the copies releases what the value arguments own; VariantClear on a by-reference
    // variant leaves the pointed-to local alone.
    for (VARIANT& v : reversed) VariantClear(&v);
    return hr;
  }

  // Looks up one name; a failed lookup is reported as a test failure.
  DISPID IdOf(const char16_t* name) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = 0;
    EXPECT_EQ(S_OK, calc_->GetIDsOfNames(IID_NULL, names, 1, 0x409, &id));
    return id;
  }

  vnf_test::ScratchFolder folder_{"vnf-dispatch"};
  ComRef<ITypeLib> lib_;
  ComRef<ITypeInfo> info_;
  TestCalc* calc_ = nullptr;
};

}  // namespace

// Names after the first are parameter names, answered with their positions: "EXTRA" is the fourth
// parameter of member 3 (index 3) and "count" the first (index 0).
TEST_F(DispatchTest, GetIDsOfNamesIgnoresCaseAndNamesParameters) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"fILL"), const_cast<LPOLESTR>(u"EXTRA"),
                      const_cast<LPOLESTR>(u"count")};
  DISPID ids[3] = {};
  EXPECT_EQ(S_OK, calc_->GetIDsOfNames(IID_NULL, names, 3, 0x409, ids));
  EXPECT_EQ(3, ids[0]);
  EXPECT_EQ(3, ids[1]);
  EXPECT_EQ(0, ids[2]);

  // The member is found even though a later name is not; only the unknown name gets
  // DISPID_UNKNOWN.
  LPOLESTR unknown[] = {const_cast<LPOLESTR>(u"Add"), const_cast<LPOLESTR>(u"c")};
  EXPECT_EQ(DISP_E_UNKNOWNNAME, calc_->GetIDsOfNames(IID_NULL, unknown, 2, 0x409, ids));
  EXPECT_EQ(1, ids[0]);
  EXPECT_EQ(DISPID_UNKNOWN, ids[1]);
  LPOLESTR missing[] = {const_cast<LPOLESTR>(u"Subtract")};
  // An unknown member name fails with DISPID_UNKNOWN in its slot.
  EXPECT_EQ(DISP_E_UNKNOWNNAME, calc_->GetIDsOfNames(IID_NULL, missing, 1, 0x409, ids));
  EXPECT_EQ(DISPID_UNKNOWN, ids[0]);
}

TEST_F(DispatchTest, CoercesArgumentsAndReturnsTheRetvalParameter) {
  VARIANT result;
  VariantInit(&result);
  // Text and a double coerce to long; 2.5 rounds to even.
  ASSERT_EQ(S_OK, Call(IdOf(u"add"), DISPATCH_METHOD, {Text(u" 40 "), Double(2.5)}, &result));
  EXPECT_EQ(VT_I4, result.vt);
  EXPECT_EQ(42, result.lVal);
  // A by-reference argument is read through its pointer.
  LONG three = 3;
  // The method accepts a combined METHOD and PROPERTYGET flag; 3 read through the pointer plus 4
  // gives 7.
  ASSERT_EQ(S_OK, Call(1, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {Ref(VT_I4, &three), Long(4)}, &result));
  EXPECT_EQ(7, result.lVal);
  // Without a result the retval is dropped.
  EXPECT_EQ(S_OK, Call(1, DISPATCH_METHOD, {Long(1), Long(2)}, nullptr));

  // The property: put by the named DISPID_PROPERTYPUT, coerced to text; get
  // hands over the BSTR.
  ASSERT_EQ(S_OK, Call(2, DISPATCH_PROPERTYPUT, {Double(1.5)}, nullptr, nullptr, nullptr, {DISPID_PROPERTYPUT}));
  // The property holds 1.5 turned into the text "1.5", given back as a BSTR that the caller owns.
  ASSERT_EQ(S_OK, Call(2, DISPATCH_PROPERTYGET, {}, &result));
  ASSERT_EQ(VT_BSTR, result.vt);
  EXPECT_EQ(std::u16string(u"1.5"), std::u16string(result.bstrVal));
  // Frees the BSTR handed over by the get.
  VariantClear(&result);

  // Value parameters of every width, and [out] pointers given by reference.
  SHORT doubled = 0;
  DOUBLE scaled = 0;
  VARIANT yes;
  VariantInit(&yes);
  yes.vt = VT_BOOL;
  yes.boolVal = VARIANT_TRUE;
  ASSERT_EQ(S_OK, Call(5, DISPATCH_METHOD, {Text(u"2.5"), Double(1.25), yes, Ref(VT_I2, &doubled), Ref(VT_R8, &scaled)},
                       &result));
  // Member 5 has no retval, so the result stays VT_EMPTY.
  EXPECT_EQ(VT_EMPTY, result.vt);
  EXPECT_EQ(2, doubled);
  EXPECT_EQ(7.5, scaled);
  EXPECT_EQ(VARIANT_TRUE, calc_->lastFlag());

  // An int* parameter takes a long by reference: they share their storage.
  LONG count = 0;
  // The callee writes 6 through the long's address.
  ASSERT_EQ(S_OK, Call(6, DISPATCH_METHOD, {Ref(VT_I4, &count)}, nullptr));
  EXPECT_EQ(6, count);
}

TEST_F(DispatchTest, ByReferenceArraysAndVariantsReachTheCallee) {
  // As a strip reader's caller passes them: a long by reference, an empty
  // array by reference that the callee makes, and a VARIANT holding an
  // array request.
  LONG written = 0;
  SAFEARRAY* values = nullptr;
  VARIANT extra;
  VariantInit(&extra);
  extra.vt = VT_ARRAY | VT_R8;
  extra.parray = nullptr;
  // The array argument is a pointer to a null SAFEARRAY*, which the callee fills with a new array
  // of the requested count, here 4.
  ASSERT_EQ(S_OK, Call(3, DISPATCH_METHOD,
                       {Long(4), Ref(VT_I4, &written), Ref(VT_ARRAY | VT_R8, &values), Ref(VT_VARIANT, &extra)},
                       nullptr));
  EXPECT_EQ(4, written);
  ASSERT_NE(nullptr, values);
  // Element 3 of the new array holds 1.5.
  EXPECT_EQ(4u, values->rgsabound[0].cElements);
  LONG index = 3;
  DOUBLE value = 0;
  ASSERT_EQ(S_OK, SafeArrayGetElement(values, &index, &value));
  EXPECT_EQ(1.5, value);
  ASSERT_EQ(VT_ARRAY | VT_R8, extra.vt);
  ASSERT_NE(nullptr, extra.parray);
  EXPECT_EQ(4u, extra.parray->rgsabound[0].cElements);
  // Frees the array the callee put into the VARIANT.
  VariantClear(&extra);

  // A caller's array is filled in place; a VARIANT* parameter takes a value
  // argument by its address, and a missing argument as VT_ERROR.
  ASSERT_EQ(S_OK, Call(3, DISPATCH_METHOD, {Long(2), Ref(VT_I4, &written), Ref(VT_ARRAY | VT_R8, &values), Long(9)},
                       nullptr));
  // The value argument 9 reaches the VARIANT* parameter with its own type, VT_I4.
  EXPECT_EQ(VT_I4, calc_->lastExtraType());
  index = 1;
  ASSERT_EQ(S_OK, SafeArrayGetElement(values, &index, &value));
  EXPECT_EQ(0.5, value);
  VARIANT missing;
  VariantInit(&missing);
  missing.vt = VT_ERROR;
  missing.scode = DISP_E_PARAMNOTFOUND;
  ASSERT_EQ(S_OK, Call(3, DISPATCH_METHOD, {Long(1), Ref(VT_I4, &written), Ref(VT_ARRAY | VT_R8, &values), missing},
                       nullptr));
  EXPECT_EQ(VT_ERROR, calc_->lastExtraType());
  // The test owns the array the callee made, so it destroys it here.
  EXPECT_EQ(S_OK, SafeArrayDestroy(values));
}

// Every failing case must leave the result VT_EMPTY and, where given, argErr at the failing
// argument's rgvarg index; e.g. Double(1e12) is first of two in the caller's order, so it sits at
// rgvarg index 1.
TEST_F(DispatchTest, Errors) {
  LONG written = 0;
  DOUBLE wrongType = 0;
  SAFEARRAY* values = nullptr;
  VARIANT missing;
  VariantInit(&missing);
  missing.vt = VT_ERROR;
  missing.scode = DISP_E_PARAMNOTFOUND;
  struct Case {
    const char* what;
    DISPID id;
    WORD flags;
    std::vector<VARIANT> args;
    std::vector<DISPID> named;
    HRESULT expected;
    UINT argErr;  // as an index into rgvarg; ~0u when not set
  };
  // Marks an argErr the call must leave untouched.
  const UINT kNone = ~0u;
  std::vector<Case> cases;
  cases.push_back({"unknown member", 99, DISPATCH_METHOD, {}, {}, DISP_E_MEMBERNOTFOUND, kNone});
  cases.push_back({"put of a method", 1, DISPATCH_PROPERTYPUT, {Long(1)}, {DISPID_PROPERTYPUT},
                   DISP_E_MEMBERNOTFOUND, kNone});
  cases.push_back({"too many", 1, DISPATCH_METHOD, {Long(1), Long(2), Long(3)}, {}, DISP_E_BADPARAMCOUNT, kNone});
  cases.push_back({"too few", 1, DISPATCH_METHOD, {Long(1)}, {}, DISP_E_BADPARAMCOUNT, kNone});
  cases.push_back({"text that is no number", 1, DISPATCH_METHOD, {Long(1), Text(u"abc")}, {}, DISP_E_TYPEMISMATCH, 0});
  cases.push_back({"out of range", 1, DISPATCH_METHOD, {Double(1e12), Long(1)}, {}, DISP_E_OVERFLOW, 1});
  cases.push_back({"by-reference of another type", 3, DISPATCH_METHOD,
                   {Long(1), Ref(VT_R8, &wrongType), Ref(VT_ARRAY | VT_R8, &values), Long(0)}, {},
                   DISP_E_TYPEMISMATCH, 2});
  // Five arguments reversed: the fourth Long(1) sits at rgvarg index 1.
  cases.push_back({"value for an [out] pointer", 5, DISPATCH_METHOD,
                   {Long(1), Long(1), Long(1), Long(1), Ref(VT_R8, &wrongType)}, {}, DISP_E_TYPEMISMATCH, 1});
  cases.push_back({"missing required value", 1, DISPATCH_METHOD, {missing, Long(2)}, {}, DISP_E_PARAMNOTOPTIONAL, 1});
  // The named id 1 covers the second parameter, so the first is left out and it is required.
  cases.push_back({"named leaves one out", 1, DISPATCH_METHOD, {Long(2)}, {1}, DISP_E_PARAMNOTOPTIONAL, kNone});
  cases.push_back({"named id no parameter", 1, DISPATCH_METHOD, {Long(2)}, {7}, DISP_E_PARAMNOTFOUND, 0});
  cases.push_back({"put without its named id", 2, DISPATCH_PROPERTYPUT, {Long(2)}, {}, DISP_E_PARAMNOTFOUND, kNone});
  cases.push_back({"array where a long belongs", 1, DISPATCH_METHOD, {Ref(VT_ARRAY | VT_R8, &values), Long(1)}, {},
                   DISP_E_TYPEMISMATCH, 1});
  for (Case& c : cases) {
    UINT argErr = kNone;
    VARIANT result;
    VariantInit(&result);
    std::vector<VARIANT> reversed(c.args.rbegin(), c.args.rend());
    // Named arguments come first in rgvarg.
    DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), c.named.empty() ? nullptr : c.named.data(),
                         UINT(reversed.size()), UINT(c.named.size())};
    // Invoked with locale 0, unlike Call.
    EXPECT_EQ(c.expected, calc_->Invoke(c.id, IID_NULL, 0, c.flags, &params, &result, nullptr, &argErr)) << c.what;
    EXPECT_EQ(c.argErr, argErr) << c.what;
    EXPECT_EQ(VT_EMPTY, result.vt) << c.what;
    for (VARIANT& v : reversed) VariantClear(&v);
  }
  // No failing call wrote through the by-reference long.
  EXPECT_EQ(0, written);

  // A failing member gives DISP_E_EXCEPTION with its code.
  EXCEPINFO excep{};
  excep.scode = S_OK;
  // Member 4 fails with the code it is given; Invoke reports DISP_E_EXCEPTION and puts that code
  // into excep.scode.
  EXPECT_EQ(DISP_E_EXCEPTION, Call(4, DISPATCH_METHOD, {Long(LONG(0x80040155))}, nullptr, nullptr, &excep));
  EXPECT_EQ(HRESULT(0x80040155), excep.scode);
  // S_FALSE is a success code, so no exception is raised and the call answers S_OK.
  EXPECT_EQ(S_OK, Call(4, DISPATCH_METHOD, {Long(S_FALSE)}, nullptr));
  // DispInvoke refuses a null DISPPARAMS with E_INVALIDARG.
  EXPECT_EQ(E_INVALIDARG, DispInvoke(calc_, info_.Get(), 1, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr));
}
