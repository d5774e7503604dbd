/*
 * Tests the platform's automation layer: BSTR strings, SAFEARRAYs and VARIANTs. BSTRs are checked
 * through their byte-length prefix and trailing NUL. Safe arrays are checked for element sizes and
 * flags per type, refused shapes, bound order, index checks, redim, lock counting and ownership of
 * string and interface elements. Variants are checked for how clear and copy treat each type.
 * CountedUnknown counts every AddRef and Release that arrays and variants make on an element, and
 * MakeVector and DoubleAt keep the one-dimensional cases short.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/automation.h"

namespace {

// An object whose reference count a test can watch; it is never deleted, so
// a release past zero shows as a negative count.
struct CountedUnknown : IUnknown {
  // Starts at 1, so the test's own reference counts; an array holding the object then shows 2.
  int refs = 1;
  // Refuses every interface and clears *ppv; the tests need only the count.
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ULONG(++refs); }
  ULONG Release() override { return ULONG(--refs); }
};

// Builds a one-dimensional array of count elements starting at lower; gives null wherever
// SafeArrayCreate refuses, which several tests rely on.
SAFEARRAY* MakeVector(VARTYPE vt, LONG lower, ULONG count) {
  // SAFEARRAYBOUND is {cElements, lLbound}, so the count comes first.
  SAFEARRAYBOUND bound = {count, lower};
  return SafeArrayCreate(vt, 1, &bound);
}

// If the get fails, the EXPECT records it and the -1 set here is returned unchanged.
double DoubleAt(SAFEARRAY* psa, LONG index) {
  double value = -1;
  EXPECT_EQ(S_OK, SafeArrayGetElement(psa, &index, &value));
  return value;
}

}  // namespace

TEST(Bstr, IsLengthPrefixedAndTerminated) {
  BSTR text = SysAllocString(u"abc");
  ASSERT_NE(nullptr, text);
  DWORD prefix = 0;
  // The four bytes before the characters hold the length in bytes, not units: three units of two
  // bytes give 6.
  std::memcpy(&prefix, reinterpret_cast<BYTE*>(text) - 4, 4);
  EXPECT_EQ(6u, prefix);
  EXPECT_EQ(3u, SysStringLen(text));
  EXPECT_EQ(6u, SysStringByteLen(text));
  // The NUL unit lies just past the counted length, so it is not part of SysStringLen.
  EXPECT_EQ(0, text[3]);
  EXPECT_EQ(std::u16string(u"abc"), std::u16string(text));
  SysFreeString(text);
}

TEST(Bstr, NullAndOddLengths) {
  EXPECT_EQ(0u, SysStringLen(nullptr));
  EXPECT_EQ(0u, SysStringByteLen(nullptr));
  EXPECT_EQ(nullptr, SysAllocString(nullptr));
  SysFreeString(nullptr);

  // A null source with length 3 gives three zero units plus the terminating one.
  BSTR blank = SysAllocStringLen(nullptr, 3);
  ASSERT_NE(nullptr, blank);
  EXPECT_EQ(3u, SysStringLen(blank));
  // The length is passed because building from the pointer alone would stop at the first NUL and
  // give an empty string.
  EXPECT_EQ(std::u16string(3, u'\0'), std::u16string(blank, 3));
  SysFreeString(blank);

  // A string of three bytes has one whole unit and still ends in a NUL unit.
  BSTR bytes = SysAllocStringByteLen("xyz", 3);
  ASSERT_NE(nullptr, bytes);
  EXPECT_EQ(3u, SysStringByteLen(bytes));
  EXPECT_EQ(1u, SysStringLen(bytes));
  // Unit 1 holds the odd third byte, so the NUL unit checked is unit 2, bytes four and five.
  EXPECT_EQ(0, bytes[2]);
  SysFreeString(bytes);

  // Lengths whose byte count overflows the 32-bit prefix are refused.
  EXPECT_EQ(nullptr, SysAllocStringLen(nullptr, 0x80000000u));
  // 0xFFFFFFFF units overflows the prefix in the same way as the 0x80000000 units above, and the
  // largest byte count is refused too.
  EXPECT_EQ(nullptr, SysAllocStringLen(nullptr, 0xFFFFFFFFu));
  EXPECT_EQ(nullptr, SysAllocStringByteLen(nullptr, 0xFFFFFFFFu));
}

TEST(SafeArray, NullArrayQueries) {
  LONG bound = 7;
  EXPECT_EQ(E_INVALIDARG, SafeArrayGetLBound(nullptr, 1, &bound));
  EXPECT_EQ(E_INVALIDARG, SafeArrayGetUBound(nullptr, 1, &bound));
  // A failed bound query leaves the out value as it was.
  EXPECT_EQ(7, bound);
  EXPECT_EQ(0u, SafeArrayGetDim(nullptr));
  EXPECT_EQ(0u, SafeArrayGetElemsize(nullptr));
  // Destroying null succeeds, while the other null calls here give E_INVALIDARG or zero.
  EXPECT_EQ(S_OK, SafeArrayDestroy(nullptr));
  SAFEARRAYBOUND one = {1, 0};
  EXPECT_EQ(E_INVALIDARG, SafeArrayRedim(nullptr, &one));
  void* data = nullptr;
  EXPECT_EQ(E_INVALIDARG, SafeArrayAccessData(nullptr, &data));
}

// Each element type fixes the element size and the feature flags; pointer and VARIANT sizes follow
// the build through sizeof.
TEST(SafeArray, ElementSizeAndFeaturesByType) {
  struct Case {
    VARTYPE vt;
    UINT size;
    USHORT features;
  };
  const Case cases[] = {
      {VT_I1, 1, FADF_HAVEVARTYPE},
      {VT_UI1, 1, FADF_HAVEVARTYPE},
      {VT_I2, 2, FADF_HAVEVARTYPE},
      {VT_BOOL, 2, FADF_HAVEVARTYPE},
      {VT_I4, 4, FADF_HAVEVARTYPE},
      {VT_UINT, 4, FADF_HAVEVARTYPE},
      {VT_R4, 4, FADF_HAVEVARTYPE},
      {VT_ERROR, 4, FADF_HAVEVARTYPE},
      {VT_R8, 8, FADF_HAVEVARTYPE},
      {VT_BSTR, sizeof(BSTR), FADF_HAVEVARTYPE | FADF_BSTR},
      {VT_UNKNOWN, sizeof(IUnknown*), FADF_HAVEVARTYPE | FADF_UNKNOWN},
      {VT_DISPATCH, sizeof(IDispatch*), FADF_HAVEVARTYPE | FADF_DISPATCH},
      {VT_VARIANT, sizeof(VARIANT), FADF_HAVEVARTYPE | FADF_VARIANT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vt);
    SAFEARRAY* psa = MakeVector(c.vt, 0, 3);
    ASSERT_NE(nullptr, psa);
    EXPECT_EQ(c.size, SafeArrayGetElemsize(psa));
    EXPECT_EQ(c.features, psa->fFeatures);
    EXPECT_EQ(1u, SafeArrayGetDim(psa));
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(S_OK, SafeArrayGetVartype(psa, &vt));
    EXPECT_EQ(c.vt, vt);
    EXPECT_EQ(S_OK, SafeArrayDestroy(psa));
  }
}

TEST(SafeArray, RefusesBadTypesShapesAndSizes) {
  // 0x10000 times 0x10000 one-byte elements is 2^32 bytes.
  SAFEARRAYBOUND two[2] = {{0x10000, 0}, {0x10000, 0}};
  EXPECT_EQ(nullptr, SafeArrayCreate(VT_UI1, 2, two)) << "4 GB of data";
  SAFEARRAYBOUND huge[2] = {{0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}};
  EXPECT_EQ(nullptr, SafeArrayCreate(VT_R8, 2, huge)) << "element count overflows 64 bits";
  // Lower bound 0x7FFFFFFF with two elements puts the upper bound at 0x80000000, one past the
  // largest LONG.
  EXPECT_EQ(nullptr, MakeVector(VT_R8, 0x7FFFFFFF, 2)) << "upper bound past LONG";
  // With no elements the upper bound is lower minus one, here one below INT32_MIN.
  EXPECT_EQ(nullptr, MakeVector(VT_R8, INT32_MIN, 0)) << "upper bound below LONG";
  // VT_EMPTY, VT_NULL and array types are refused as element types, as are zero dimensions and a
  // null bound list below.
  EXPECT_EQ(nullptr, MakeVector(VT_EMPTY, 0, 1));
  EXPECT_EQ(nullptr, MakeVector(VT_NULL, 0, 1));
  EXPECT_EQ(nullptr, MakeVector(VT_ARRAY | VT_R8, 0, 1));
  EXPECT_EQ(nullptr, SafeArrayCreate(VT_R8, 0, two));
  EXPECT_EQ(nullptr, SafeArrayCreate(VT_R8, 1, nullptr));

  SAFEARRAY* empty = MakeVector(VT_R8, 0, 0);
  ASSERT_NE(nullptr, empty);
  LONG upper = 0;
  EXPECT_EQ(S_OK, SafeArrayGetUBound(empty, 1, &upper));
  // Upper bound is lower + count - 1, so an empty vector from 0 reports -1.
  EXPECT_EQ(-1, upper);
  EXPECT_EQ(S_OK, SafeArrayDestroy(empty));
}

TEST(SafeArray, DimensionsCountFromTheLeftAndAreStoredReversed) {
  // Dimension 1 is the first bound given: two elements from 1, then three from -4, then four from
  // 10.
  SAFEARRAYBOUND bounds[3] = {{2, 1}, {3, -4}, {4, 10}};
  SAFEARRAY* psa = SafeArrayCreate(VT_I4, 3, bounds);
  ASSERT_NE(nullptr, psa);
  EXPECT_EQ(3u, SafeArrayGetDim(psa));
  const LONG lower[3] = {1, -4, 10};
  // Each upper bound is lower + count - 1: 1+2-1=2, -4+3-1=-2, 10+4-1=13.
  const LONG upper[3] = {2, -2, 13};
  for (UINT dim = 1; dim <= 3; ++dim) {
    LONG lb = 0, ub = 0;
    EXPECT_EQ(S_OK, SafeArrayGetLBound(psa, dim, &lb));
    EXPECT_EQ(S_OK, SafeArrayGetUBound(psa, dim, &ub));
    EXPECT_EQ(lower[dim - 1], lb);
    EXPECT_EQ(upper[dim - 1], ub);
  }
  // The stored bounds run in reverse: dimension 3, lower bound 10, sits in slot 0, and dimension 1
  // in slot 2.
  EXPECT_EQ(10, psa->rgsabound[0].lLbound);
  EXPECT_EQ(1, psa->rgsabound[2].lLbound);
  LONG bound = 0;
  // Dimensions are numbered from 1 to the count, so 0 and 4 are refused.
  EXPECT_EQ(DISP_E_BADINDEX, SafeArrayGetLBound(psa, 0, &bound));
  EXPECT_EQ(DISP_E_BADINDEX, SafeArrayGetUBound(psa, 4, &bound));

  // Indices are given in stored order; the last one varies fastest.
  LONG first[3] = {10, -4, 1};
  LONG next[3] = {10, -4, 2};
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(S_OK, SafeArrayPtrOfIndex(psa, first, &a));
  ASSERT_EQ(S_OK, SafeArrayPtrOfIndex(psa, next, &b));
  EXPECT_EQ(psa->pvData, a);
  // The two index lists differ only in their last entry, so the elements are one VT_I4, four
  // bytes, apart.
  EXPECT_EQ(static_cast<BYTE*>(a) + 4, b);
  EXPECT_EQ(S_OK, SafeArrayDestroy(psa));
}

TEST(SafeArray, PutElementOutOfRangeIsBadIndex) {
  SAFEARRAY* psa = MakeVector(VT_R8, 3, 4);
  ASSERT_NE(nullptr, psa);
  double value = 1.5;
  // The valid range is 3 to 6; 2 and 7 sit just outside it, and the two extremes test the offset
  // arithmetic at its limits.
  const LONG outside[] = {2, 7, INT32_MIN, INT32_MAX};
  for (LONG index : outside) {
    SCOPED_TRACE(index);
    EXPECT_EQ(DISP_E_BADINDEX, SafeArrayPutElement(psa, &index, &value));
    EXPECT_EQ(DISP_E_BADINDEX, SafeArrayGetElement(psa, &index, &value));
  }
  for (LONG index = 3; index <= 6; ++index) {
    value = index * 0.5;
    EXPECT_EQ(S_OK, SafeArrayPutElement(psa, &index, &value));
  }
  for (LONG index = 3; index <= 6; ++index) EXPECT_EQ(index * 0.5, DoubleAt(psa, index));
  LONG index = 3;
  EXPECT_EQ(E_INVALIDARG, SafeArrayPutElement(psa, &index, nullptr));
  // Zero locks show that each put and get, failing ones included, gave back the lock it took.
  EXPECT_EQ(0u, psa->cLocks);
  EXPECT_EQ(S_OK, SafeArrayDestroy(psa));
}

TEST(SafeArray, RedimKeepsLowerBoundAndContents) {
  SAFEARRAY* psa = MakeVector(VT_R8, 5, 3);
  ASSERT_NE(nullptr, psa);
  for (LONG i = 5; i < 8; ++i) {
    double value = i;
    ASSERT_EQ(S_OK, SafeArrayPutElement(psa, &i, &value));
  }
  // Six elements from 5 give an upper bound of 5+6-1=10; elements 8 to 10 are new and read as
  // zero.
  SAFEARRAYBOUND grown = {6, 5};
  ASSERT_EQ(S_OK, SafeArrayRedim(psa, &grown));
  LONG lb = 0, ub = 0;
  EXPECT_EQ(S_OK, SafeArrayGetLBound(psa, 1, &lb));
  EXPECT_EQ(S_OK, SafeArrayGetUBound(psa, 1, &ub));
  EXPECT_EQ(5, lb);
  EXPECT_EQ(10, ub);
  for (LONG i = 5; i < 8; ++i) EXPECT_EQ(double(i), DoubleAt(psa, i));
  for (LONG i = 8; i <= 10; ++i) EXPECT_EQ(0.0, DoubleAt(psa, i));

  SAFEARRAYBOUND shrunk = {2, 5};
  ASSERT_EQ(S_OK, SafeArrayRedim(psa, &shrunk));
  EXPECT_EQ(S_OK, SafeArrayGetUBound(psa, 1, &ub));
  EXPECT_EQ(6, ub);
  EXPECT_EQ(5.0, DoubleAt(psa, 5));
  EXPECT_EQ(6.0, DoubleAt(psa, 6));

  // 0x20000000 doubles of eight bytes each is 2^32 bytes.
  SAFEARRAYBOUND tooBig = {0x20000000, 5};
  EXPECT_EQ(E_INVALIDARG, SafeArrayRedim(psa, &tooBig)) << "4 GB of doubles";
  // A refused redim leaves the bounds and contents as they were.
  EXPECT_EQ(S_OK, SafeArrayGetUBound(psa, 1, &ub));
  EXPECT_EQ(6, ub);
  EXPECT_EQ(S_OK, SafeArrayDestroy(psa));
}

TEST(SafeArray, RedimOfMultipleDimensionsKeepsEachSlice) {
  // The first index given, slice, belongs to dimension 2 with three elements; column is dimension
  // 1 with two and varies fastest.
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {3, 0}};  // two slices of three
  SAFEARRAY* psa = SafeArrayCreate(VT_I4, 2, bounds);
  ASSERT_NE(nullptr, psa);
  for (LONG slice = 0; slice < 3; ++slice)
    for (LONG column = 0; column < 2; ++column) {
      LONG indices[2] = {slice, column};
      LONG value = slice * 10 + column;
      ASSERT_EQ(S_OK, SafeArrayPutElement(psa, indices, &value));
    }
  // Redim changes dimension 2, the slowest-varying one, so each slice of two keeps its place and
  // slice 3 is added as zeros.
  SAFEARRAYBOUND rows = {4, 0};
  ASSERT_EQ(S_OK, SafeArrayRedim(psa, &rows));
  LONG ub = 0;
  EXPECT_EQ(S_OK, SafeArrayGetUBound(psa, 2, &ub));
  EXPECT_EQ(3, ub);
  for (LONG slice = 0; slice < 4; ++slice)
    for (LONG column = 0; column < 2; ++column) {
      LONG indices[2] = {slice, column};
      LONG value = -1;
      ASSERT_EQ(S_OK, SafeArrayGetElement(psa, indices, &value));
      EXPECT_EQ(slice < 3 ? slice * 10 + column : 0, value);
    }
  EXPECT_EQ(S_OK, SafeArrayDestroy(psa));
}

TEST(SafeArray, LockedArrayRefusesRedimAndDestroy) {
  SAFEARRAY* psa = MakeVector(VT_R8, 0, 2);
  ASSERT_NE(nullptr, psa);
  void* data = nullptr;
  // AccessData takes a lock, which is why redim and destroy refuse until the matching unaccess.
  ASSERT_EQ(S_OK, SafeArrayAccessData(psa, &data));
  EXPECT_EQ(psa->pvData, data);
  EXPECT_EQ(1u, psa->cLocks);
  SAFEARRAYBOUND grown = {4, 0};
  EXPECT_EQ(DISP_E_ARRAYISLOCKED, SafeArrayRedim(psa, &grown));
  EXPECT_EQ(DISP_E_ARRAYISLOCKED, SafeArrayDestroy(psa));
  // Elements can still be written while the data are held.
  LONG index = 1;
  double value = 2.5;
  EXPECT_EQ(S_OK, SafeArrayPutElement(psa, &index, &value));
  EXPECT_EQ(2.5, static_cast<double*>(data)[1]);
  EXPECT_EQ(S_OK, SafeArrayUnaccessData(psa));
  // An unlock with no lock held is refused rather than taking the count below zero.
  EXPECT_EQ(E_UNEXPECTED, SafeArrayUnaccessData(psa));
  EXPECT_EQ(S_OK, SafeArrayRedim(psa, &grown));
  EXPECT_EQ(S_OK, SafeArrayDestroy(psa));
}

TEST(SafeArray, LockCountIsCapped) {
  SAFEARRAY* psa = MakeVector(VT_I4, 0, 1);
  ASSERT_NE(nullptr, psa);
  // 0xFFFF locks are taken; one more passes the cap, and a put, which must lock too, fails the
  // same way.
  for (int i = 0; i < 0xFFFF; ++i) ASSERT_EQ(S_OK, SafeArrayLock(psa));
  EXPECT_EQ(E_UNEXPECTED, SafeArrayLock(psa));
  LONG index = 0;
  LONG value = 1;
  EXPECT_EQ(E_UNEXPECTED, SafeArrayPutElement(psa, &index, &value));
  for (int i = 0; i < 0xFFFF; ++i) ASSERT_EQ(S_OK, SafeArrayUnlock(psa));
  EXPECT_EQ(S_OK, SafeArrayDestroy(psa));
}

TEST(SafeArray, FixedSizeRefusesRedimButTakesElements) {
  SAFEARRAY* psa = MakeVector(VT_R8, 0, 2);
  ASSERT_NE(nullptr, psa);
  // The flag is set on the structure directly; the size stays fixed while single elements can
  // still change.
  psa->fFeatures |= FADF_FIXEDSIZE;
  SAFEARRAYBOUND grown = {4, 0};
  EXPECT_EQ(E_INVALIDARG, SafeArrayRedim(psa, &grown));
  LONG ub = 0;
  EXPECT_EQ(S_OK, SafeArrayGetUBound(psa, 1, &ub));
  EXPECT_EQ(1, ub);
  LONG index = 1;
  double value = 4.0;
  EXPECT_EQ(S_OK, SafeArrayPutElement(psa, &index, &value));
  EXPECT_EQ(4.0, DoubleAt(psa, 1));
  EXPECT_EQ(S_OK, SafeArrayDestroy(psa));
}

TEST(SafeArray, StringAndInterfaceElementsAreCopiedAndReleased) {
  SAFEARRAY* strings = MakeVector(VT_BSTR, 0, 2);
  ASSERT_NE(nullptr, strings);
  BSTR text = SysAllocString(u"face");
  LONG index = 0;
  // For VT_BSTR the string itself is passed, not its address, and the array stores its own copy,
  // so text and back differ.
  ASSERT_EQ(S_OK, SafeArrayPutElement(strings, &index, text));
  BSTR back = nullptr;
  ASSERT_EQ(S_OK, SafeArrayGetElement(strings, &index, &back));
  EXPECT_NE(text, back);
  EXPECT_EQ(std::u16string(u"face"), std::u16string(back));
  SysFreeString(text);
  SysFreeString(back);
  // Shrinking frees the dropped string; the leak check sees it otherwise.
  SAFEARRAYBOUND one = {0, 0};
  EXPECT_EQ(S_OK, SafeArrayRedim(strings, &one));
  EXPECT_EQ(S_OK, SafeArrayDestroy(strings));

  CountedUnknown object;
  SAFEARRAY* unknowns = MakeVector(VT_UNKNOWN, 0, 2);
  ASSERT_NE(nullptr, unknowns);
  // Storing an interface AddRefs it: the count goes from 1 to 2.
  ASSERT_EQ(S_OK, SafeArrayPutElement(unknowns, &index, static_cast<IUnknown*>(&object)));
  EXPECT_EQ(2, object.refs);
  // Storing into the same slot again releases the old pointer and adds the new, so the count stays
  // 2.
  ASSERT_EQ(S_OK, SafeArrayPutElement(unknowns, &index, static_cast<IUnknown*>(&object)));
  EXPECT_EQ(2, object.refs);
  IUnknown* got = nullptr;
  // Get returns another reference (3); after the test's Release, destroying the array releases the
  // stored one, back to 1.
  ASSERT_EQ(S_OK, SafeArrayGetElement(unknowns, &index, &got));
  EXPECT_EQ(&object, got);
  EXPECT_EQ(3, object.refs);
  got->Release();
  EXPECT_EQ(S_OK, SafeArrayDestroy(unknowns));
  EXPECT_EQ(1, object.refs);
}

TEST(Variant, ClearFreesAnArrayButNotAByRefArray) {
  CountedUnknown object;
  SAFEARRAY* psa = MakeVector(VT_UNKNOWN, 0, 1);
  ASSERT_NE(nullptr, psa);
  LONG index = 0;
  ASSERT_EQ(S_OK, SafeArrayPutElement(psa, &index, static_cast<IUnknown*>(&object)));
  ASSERT_EQ(2, object.refs);

  // A by-reference variant does not own the array: clearing only resets vt, leaving the array and
  // its element reference alone.
  VARIANT byRef;
  VariantInit(&byRef);
  byRef.vt = VT_BYREF | VT_ARRAY | VT_UNKNOWN;
  byRef.pparray = &psa;
  EXPECT_EQ(S_OK, VariantClear(&byRef));
  EXPECT_EQ(VT_EMPTY, byRef.vt);
  EXPECT_EQ(2, object.refs);
  EXPECT_EQ(1u, SafeArrayGetDim(psa));

  VARIANT owned;
  VariantInit(&owned);
  owned.vt = VT_ARRAY | VT_UNKNOWN;
  owned.parray = psa;
  ASSERT_EQ(S_OK, SafeArrayLock(psa));
  // Clearing an owned but locked array fails and keeps vt, so the variant still holds the array
  // for a later clear.
  EXPECT_EQ(DISP_E_ARRAYISLOCKED, VariantClear(&owned));
  EXPECT_EQ(VT_ARRAY | VT_UNKNOWN, owned.vt);
  ASSERT_EQ(S_OK, SafeArrayUnlock(psa));
  EXPECT_EQ(S_OK, VariantClear(&owned));
  EXPECT_EQ(VT_EMPTY, owned.vt);
  EXPECT_EQ(1, object.refs);
}

TEST(Variant, ClearAndCopyByType) {
  CountedUnknown object;
  VARIANT source;
  VariantInit(&source);
  source.vt = VT_UNKNOWN;
  source.punkVal = &object;
  // The variant's own reference makes 2; the copy adds a third, and both clears bring the count
  // back to 1.
  object.AddRef();
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(S_OK, VariantCopy(&copy, &source));
  EXPECT_EQ(3, object.refs);
  EXPECT_EQ(S_OK, VariantClear(&copy));
  EXPECT_EQ(S_OK, VariantClear(&source));
  EXPECT_EQ(1, object.refs);

  source.vt = VT_BSTR;
  source.bstrVal = SysAllocString(u"style");
  ASSERT_EQ(S_OK, VariantCopy(&copy, &source));
  // The copy gets a string of its own, so clearing the source leaves it readable.
  EXPECT_NE(source.bstrVal, copy.bstrVal);
  EXPECT_EQ(std::u16string(u"style"), std::u16string(copy.bstrVal));
  EXPECT_EQ(S_OK, VariantClear(&source));
  // Copying over a variant frees what it held before.
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_R8;
  number.dblVal = 2.75;
  ASSERT_EQ(S_OK, VariantCopy(&copy, &number));
  EXPECT_EQ(VT_R8, copy.vt);
  EXPECT_EQ(2.75, copy.dblVal);

  SAFEARRAY* psa = MakeVector(VT_R8, 1, 2);
  ASSERT_NE(nullptr, psa);
  LONG index = 2;
  double value = 9.0;
  ASSERT_EQ(S_OK, SafeArrayPutElement(psa, &index, &value));
  source.vt = VT_ARRAY | VT_R8;
  source.parray = psa;
  ASSERT_EQ(S_OK, VariantCopy(&copy, &source));
  // The array is copied with its bounds: lower bound 1 and the value at index 2 both come across.
  EXPECT_NE(psa, copy.parray);
  EXPECT_EQ(9.0, DoubleAt(copy.parray, 2));
  LONG lb = 0;
  EXPECT_EQ(S_OK, SafeArrayGetLBound(copy.parray, 1, &lb));
  EXPECT_EQ(1, lb);
  EXPECT_EQ(S_OK, VariantClear(&copy));
  EXPECT_EQ(S_OK, VariantClear(&source));

  // Types a variant cannot hold by value and codes outside the known ones are refused by both
  // clear and copy.
  const VARTYPE bad[] = {VT_VARIANT, VT_BYREF | VT_EMPTY, VT_ARRAY | VT_NULL, 0x1003, 99};
  for (VARTYPE vt : bad) {
    SCOPED_TRACE(vt);
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    EXPECT_EQ(DISP_E_BADVARTYPE, VariantClear(&v));
    EXPECT_EQ(DISP_E_BADVARTYPE, VariantCopy(&copy, &v));
  }
  EXPECT_EQ(E_INVALIDARG, VariantClear(nullptr));
}

TEST(Variant, IDispatchHasItsWin32Id) {
  OLECHAR text[39];
  // The returned count of 39 is 38 characters of braced GUID plus the terminating NUL.
  ASSERT_EQ(39, StringFromGUID2(IID_IDispatch, text, 39));
  EXPECT_EQ(std::u16string(u"{00020400-0000-0000-C000-000000000046}"), std::u16string(text));
}
