/*
 * Tests how VariantChangeType converts between numeric, boolean, text, empty and null VARIANTs,
 * and how it handles in-place and by-reference conversion. The helpers each build a VARIANT of a
 * single type. AsText takes ownership of its argument, converts it to a BSTR and clears both
 * VARIANTs. The table-driven test checks the HRESULT and the converted value, and checks that a
 * failure leaves the destination as it was.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/automation.h"

namespace {

// Only vt is set after VariantInit, so each caller fills the union member that matches vt.
VARIANT Make(VARTYPE vt) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  return v;
}

VARIANT Real(double value) {
  VARIANT v = Make(VT_R8);
  v.dblVal = value;
  return v;
}

VARIANT Int(LONG value) {
  VARIANT v = Make(VT_I4);
  v.lVal = value;
  return v;
}

VARIANT Bool(bool value) {
  VARIANT v = Make(VT_BOOL);
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

// The returned VARIANT owns the new BSTR, and whoever ends up holding it must clear it once.
VARIANT Text(const char16_t* text) {
  VARIANT v = Make(VT_BSTR);
  v.bstrVal = SysAllocString(text);
  return v;
}

// The copy v shares any BSTR with the caller's VARIANT and is cleared here, so a caller must not
// clear the original again; a failed conversion yields the text "error".
std::u16string AsText(VARIANT v, USHORT flags = 0) {
  VARIANT out;
  VariantInit(&out);
  const HRESULT hr = VariantChangeType(&out, &v, flags, VT_BSTR);
  VariantClear(&v);
  if (FAILED(hr)) return u"error";
  // The length comes from SysStringLen rather than from a scan for a terminator, so embedded nulls
  // are kept.
  std::u16string text(out.bstrVal, SysStringLen(out.bstrVal));
  VariantClear(&out);
  return text;
}

}  // namespace

// Halves round to even: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2; 2147483647.6 rounds to
// 2147483648, which is above LONG's maximum, so it overflows.
TEST(VariantChangeType, NumbersBetweenTypesRoundHalfToEvenAndCheckRanges) {
  const struct {
    VARIANT source;
    VARTYPE target;
    HRESULT expected;
    LONGLONG value;  // the target's value read as a signed number
  } cases[] = {
      {Real(2.5), VT_I4, S_OK, 2},
      {Real(3.5), VT_I4, S_OK, 4},
      {Real(-2.5), VT_I2, S_OK, -2},
      {Real(2147483647.4), VT_I4, S_OK, 2147483647},
      {Real(2147483647.6), VT_I4, DISP_E_OVERFLOW, 0},
      {Int(-1), VT_UI4, DISP_E_OVERFLOW, 0},
      {Int(255), VT_UI1, S_OK, 255},
      {Int(256), VT_UI1, DISP_E_OVERFLOW, 0},
      {Int(-129), VT_I1, DISP_E_OVERFLOW, 0},
      {Bool(true), VT_I4, S_OK, -1},
      {Int(7), VT_BOOL, S_OK, VARIANT_TRUE},
      {Real(0.0), VT_BOOL, S_OK, VARIANT_FALSE},
      {Make(VT_EMPTY), VT_I2, S_OK, 0},
      {Text(u"  -12 "), VT_I4, S_OK, -12},
      {Text(u"1.5e1"), VT_UI2, S_OK, 15},
      {Text(u"+4"), VT_INT, S_OK, 4},
      {Text(u"TRUE"), VT_BOOL, S_OK, VARIANT_TRUE},
      {Text(u"12abc"), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {Text(u""), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {Text(u"1e"), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {Text(u"0x10"), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {Text(u"1e999"), VT_R8, DISP_E_OVERFLOW, 0},
      {Make(VT_NULL), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {Make(VT_ERROR), VT_I4, DISP_E_TYPEMISMATCH, 0},
  };
  // Each source is a bitwise copy that is cleared once at the end, which frees the strings of the
  // Text cases.
  for (const auto& c : cases) {
    VARIANT source = c.source;
    // The destination starts as VT_I4 12345, so the failure branch can see whether it was touched.
    VARIANT out = Int(12345);
    EXPECT_EQ(c.expected, VariantChangeType(&out, &source, 0, c.target)) << c.target;
    if (c.expected == S_OK) {
      EXPECT_EQ(c.target, out.vt);
      LONGLONG value = 0;
      // The value is read through the member of the target's width; VT_INT and VT_I4 fall to lVal,
      // and VT_BOOL reads boolVal, where VARIANT_TRUE is -1.
      switch (c.target) {
        case VT_I1: value = out.cVal; break;
        case VT_UI1: value = out.bVal; break;
        case VT_I2: value = out.iVal; break;
        case VT_UI2: value = out.uiVal; break;
        case VT_BOOL: value = out.boolVal; break;
        case VT_UI4: value = out.ulVal; break;
        default: value = out.lVal; break;
      }
      EXPECT_EQ(c.value, value) << c.target;
    } else {
      // A failed coercion leaves the destination as it was.
      EXPECT_EQ(VT_I4, out.vt);
      EXPECT_EQ(12345, out.lVal);
    }
    VariantClear(&source);
  }
  // 1e39 is above a float's largest finite value, so conversion to VT_R4 must overflow.
  VARIANT big = Real(1e39), out;
  VariantInit(&out);
  EXPECT_EQ(DISP_E_OVERFLOW, VariantChangeType(&out, &big, 0, VT_R4));
}

TEST(VariantChangeType, TextFromNumbersAndInPlace) {
  // The text is the shortest that gives the number back, as with 0.1, and large magnitudes take
  // the exponent form 1E+20; a boolean gives -1 unless VARIANT_ALPHABOOL asks for words.
  EXPECT_EQ(u"1.5", AsText(Real(1.5)));
  EXPECT_EQ(u"0.1", AsText(Real(0.1)));
  EXPECT_EQ(u"1E+20", AsText(Real(1e20)));
  EXPECT_EQ(u"-42", AsText(Int(-42)));
  EXPECT_EQ(u"-1", AsText(Bool(true)));
  EXPECT_EQ(u"True", AsText(Bool(true), VARIANT_ALPHABOOL));
  EXPECT_EQ(u"False", AsText(Bool(false), VARIANT_ALPHABOOL));
  EXPECT_EQ(u"", AsText(Make(VT_EMPTY)));

  // The destination may be the source; a reference is read through.
  VARIANT v = Text(u"21");
  ASSERT_EQ(S_OK, VariantChangeType(&v, &v, 0, VT_I4));
  EXPECT_EQ(VT_I4, v.vt);
  EXPECT_EQ(21, v.lVal);
  DOUBLE target = 6.25;
  // The VARIANT only points at the stack double, so clearing it inside AsText leaves target alone.
  VARIANT ref = Make(VT_BYREF | VT_R8);
  ref.pdblVal = &target;
  EXPECT_EQ(u"6.25", AsText(ref));
  VARIANT out;
  VariantInit(&out);
  // A by-reference target type is refused, and a null destination gives E_INVALIDARG.
  EXPECT_EQ(DISP_E_BADVARTYPE, VariantChangeType(&out, &v, 0, VT_BYREF | VT_I4));
  EXPECT_EQ(E_INVALIDARG, VariantChangeType(nullptr, &v, 0, VT_I4));
}
