// OLE automation: BSTR, VARIANT, SAFEARRAY and the IDispatch declaration.
// Layouts and codes are those of the 32-bit originals, widened only where a
// member is a pointer.
#pragma once

#include "platform/com.h"
#include "platform/export.h"

VNF_PLATFORM_BEGIN_EXPORTS

// ---- Automation error codes ----
#define DISP_E_UNKNOWNINTERFACE ((HRESULT)0x80020001)
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003)
#define DISP_E_PARAMNOTFOUND ((HRESULT)0x80020004)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005)
#define DISP_E_UNKNOWNNAME ((HRESULT)0x80020006)
#define DISP_E_NONAMEDARGS ((HRESULT)0x80020007)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008)
#define DISP_E_EXCEPTION ((HRESULT)0x80020009)
#define DISP_E_OVERFLOW ((HRESULT)0x8002000A)
#define DISP_E_BADINDEX ((HRESULT)0x8002000B)
#define DISP_E_UNKNOWNLCID ((HRESULT)0x8002000C)
#define DISP_E_ARRAYISLOCKED ((HRESULT)0x8002000D)
#define DISP_E_BADPARAMCOUNT ((HRESULT)0x8002000E)
#define DISP_E_PARAMNOTOPTIONAL ((HRESULT)0x8002000F)
#define DISP_E_BADCALLEE ((HRESULT)0x80020010)
#define DISP_E_NOTACOLLECTION ((HRESULT)0x80020011)
#define DISP_E_DIVBYZERO ((HRESULT)0x80020012)
#define TYPE_E_REGISTRYACCESS ((HRESULT)0x8002801C)
#define TYPE_E_LIBNOTREGISTERED ((HRESULT)0x8002801D)
#define TYPE_E_UNDEFINEDTYPE ((HRESULT)0x80028027)
#define TYPE_E_ELEMENTNOTFOUND ((HRESULT)0x8002802B)
#define TYPE_E_WRONGTYPEKIND ((HRESULT)0x8002802A)
#define TYPE_E_UNSUPFORMAT ((HRESULT)0x80028019)
#define TYPE_E_INVDATAREAD ((HRESULT)0x80028018)
#define TYPE_E_BADMODULEKIND ((HRESULT)0x800288BD)
#define TYPE_E_CANTLOADLIBRARY ((HRESULT)0x80029C4A)

// ---- BSTR ----
// A BSTR points at the text; the 32-bit byte count of the text (without the
// terminator) sits in the four bytes before it, and a NUL unit follows it.
typedef OLECHAR* BSTR;

BSTR SysAllocString(const OLECHAR* psz);
// psz NULL gives a string of cch zero units.
BSTR SysAllocStringLen(const OLECHAR* psz, UINT cch);
// A string of len bytes; psz NULL gives len zero bytes.
BSTR SysAllocStringByteLen(const char* psz, UINT len);
void SysFreeString(BSTR bstr);
// Lengths of NULL are 0.
UINT SysStringLen(BSTR bstr);
UINT SysStringByteLen(BSTR bstr);

// ---- VARIANT ----
typedef USHORT VARTYPE;
typedef SHORT VARIANT_BOOL;
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_INT = 22,
  VT_UINT = 23,
  // Types of type descriptions only; no variant holds them.
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_SAFEARRAY = 27,
  VT_CARRAY = 28,
  VT_USERDEFINED = 29,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

struct IDispatch;
struct SAFEARRAY;
struct VARIANT;
typedef VARIANT VARIANTARG;

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    INT intVal;
    UINT uintVal;
    BYTE* pbVal;
    SHORT* piVal;
    LONG* plVal;
    FLOAT* pfltVal;
    DOUBLE* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    SAFEARRAY** pparray;
    VARIANT* pvarVal;
    CHAR* pcVal;
    USHORT* puiVal;
    ULONG* pulVal;
    INT* pintVal;
    UINT* puintVal;
    void* byref;
  };
};

// Sets vt to VT_EMPTY without looking at the old contents.
void VariantInit(VARIANTARG* pvarg);
// Frees what the variant owns (a BSTR, an interface reference, an array) and
// leaves it VT_EMPTY. A VT_BYREF variant owns nothing. A locked array is
// refused with DISP_E_ARRAYISLOCKED and the variant keeps it.
HRESULT VariantClear(VARIANTARG* pvarg);
// Clears pvargDest, then makes it a deep copy of pvargSrc: strings and arrays
// are duplicated, interfaces AddRef'd, VT_BYREF pointers copied as they are.
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);

// Flags of VariantChangeType.
#define VARIANT_NOVALUEPROP 0x01
#define VARIANT_ALPHABOOL 0x02
#define VARIANT_NOUSEROVERRIDE 0x04
#define VARIANT_LOCALBOOL 0x10

// Coerces pvargSrc (a VT_BYREF source is read through its pointer) to vt
// into pvargDest, which may be the source itself; pvargDest is cleared
// first only when the coercion succeeds, and is unchanged otherwise.
// Among VT_EMPTY (0, "" or VARIANT_FALSE), the integer types, VT_R4, VT_R8,
// VT_BOOL (VARIANT_TRUE is -1; any non-zero number is true) and VT_BSTR
// (decimal text with optional sign, fraction and exponent, spaces around
// it; "True" and "False" in any case for VT_BOOL). Numbers become text as
// "%.15G" (VT_R4 "%.7G") would print them, VT_BOOL as "True"/"False" with
// VARIANT_ALPHABOOL and "-1"/"0" without. Floating values round half to
// even into integers. VT_UNKNOWN and VT_DISPATCH convert to each other by
// QueryInterface, VT_NULL and VT_ERROR only to themselves.
// Errors: DISP_E_OVERFLOW (out of the target's range), DISP_E_TYPEMISMATCH
// (no such coercion, or text that is no number), DISP_E_BADVARTYPE (a type
// no variant holds), E_OUTOFMEMORY, E_INVALIDARG (NULL variants).
HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc, USHORT wFlags, VARTYPE vt);

// ---- SAFEARRAY ----
struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

// rgsabound holds cDims bounds, stored from the rightmost dimension to the
// leftmost one (the reverse of the order given to SafeArrayCreate); dimension
// numbers (nDim) count from the leftmost dimension, 1-based.
struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};
typedef SAFEARRAY* LPSAFEARRAY;

#define FADF_AUTO 0x0001
#define FADF_STATIC 0x0002
#define FADF_EMBEDDED 0x0004
#define FADF_FIXEDSIZE 0x0010
#define FADF_RECORD 0x0020
#define FADF_HAVEIID 0x0040
#define FADF_HAVEVARTYPE 0x0080
#define FADF_BSTR 0x0100
#define FADF_UNKNOWN 0x0200
#define FADF_DISPATCH 0x0400
#define FADF_VARIANT 0x0800
#define FADF_RESERVED 0xF008

// Element types: VT_I1, VT_UI1, VT_I2, VT_UI2, VT_BOOL, VT_I4, VT_UI4, VT_INT,
// VT_UINT, VT_R4, VT_ERROR, VT_R8, VT_BSTR, VT_UNKNOWN, VT_DISPATCH and
// VT_VARIANT. NULL for any other type, for 0 or more than 65,535 dimensions,
// for data of more than 4 GB - 1 bytes (the originals' 32-bit sizes), for a
// bound whose upper index would not fit a LONG, and when memory runs out. The
// data are zeroed.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
// Releases every element, then the data and the descriptor. NULL is S_OK; a
// locked array gives DISP_E_ARRAYISLOCKED.
HRESULT SafeArrayDestroy(SAFEARRAY* psa);
// A deep copy, as VariantCopy copies elements; *ppsaOut is NULL on failure.
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
UINT SafeArrayGetDim(SAFEARRAY* psa);
UINT SafeArrayGetElemsize(SAFEARRAY* psa);
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
// E_INVALIDARG for a NULL array or result; DISP_E_BADINDEX for a dimension
// outside 1 to cDims.
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
// Changes the rightmost dimension (the one stored first) to psaboundNew,
// keeping the elements that remain in range; new elements are zeroed and
// dropped ones released. A locked array gives DISP_E_ARRAYISLOCKED; an array
// with FADF_FIXEDSIZE, or whose data it does not own (FADF_AUTO, FADF_STATIC,
// FADF_EMBEDDED), and a size that SafeArrayCreate would refuse give
// E_INVALIDARG, and the array is unchanged.
HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew);
// Up to 65,535 locks; a further lock or an unlock at 0 gives E_UNEXPECTED.
HRESULT SafeArrayLock(SAFEARRAY* psa);
HRESULT SafeArrayUnlock(SAFEARRAY* psa);
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
// rgIndices holds one index per dimension in the stored order of rgsabound
// (rgIndices[0] for the rightmost dimension). An index out of its bound gives
// DISP_E_BADINDEX.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData);
// pv is the BSTR or the interface pointer itself for those element types,
// the VARIANT* for variants, and a pointer to the value otherwise. The stored
// element is a copy (an AddRef for interfaces); the old one is released.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
// pv receives a copy that the caller frees; a VARIANT target is treated as
// uninitialised.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);

// ---- IDispatch ----
typedef LONG DISPID;
typedef DWORD LCID;
struct ITypeInfo;

#define DISPID_UNKNOWN (-1)
#define DISPID_VALUE 0
#define DISPID_PROPERTYPUT (-3)

#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

struct DISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};

struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
  virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) = 0;
  virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                         VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
};
typedef IDispatch* LPDISPATCH;

extern const IID IID_IDispatch;

// Tells a client whether an interface of the object may leave error objects
// behind: S_OK for an interface that does, S_FALSE for any other.
struct ISupportErrorInfo : IUnknown {
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;
};

extern const IID IID_ISupportErrorInfo;

VNF_PLATFORM_END_EXPORTS
