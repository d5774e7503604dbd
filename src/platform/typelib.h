// Type libraries (oleaut32): the type descriptions of a server's interfaces
// and classes, as ITypeLib and ITypeInfo hand them out, their registration,
// and IDispatch built from them (DispGetIDsOfNames, DispInvoke).
//
// A type library here is the platform's own stored form (written by
// CreateTypeLibImage, described in automation/typelib_format.h), kept in a
// file of its own or as a module's TYPELIB resource. It holds interfaces
// derived from IUnknown or IDispatch, with their functions (no variables),
// and coclasses; nothing else.
#pragma once

#include "platform/automation.h"
#include "platform/export.h"

VNF_PLATFORM_BEGIN_EXPORTS

typedef LONG MEMBERID;
typedef DWORD HREFTYPE;
#define MEMBERID_NIL DISPID_UNKNOWN

enum TYPEKIND {
  TKIND_ENUM = 0,
  TKIND_RECORD = 1,
  TKIND_MODULE = 2,
  TKIND_INTERFACE = 3,
  TKIND_DISPATCH = 4,
  TKIND_COCLASS = 5,
  TKIND_ALIAS = 6,
  TKIND_UNION = 7,
  TKIND_MAX = 8
};

enum SYSKIND { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3 };

enum FUNCKIND { FUNC_VIRTUAL = 0, FUNC_PUREVIRTUAL = 1, FUNC_NONVIRTUAL = 2, FUNC_STATIC = 3, FUNC_DISPATCH = 4 };

enum INVOKEKIND {
  INVOKE_FUNC = 1,
  INVOKE_PROPERTYGET = 2,
  INVOKE_PROPERTYPUT = 4,
  INVOKE_PROPERTYPUTREF = 8
};

enum CALLCONV { CC_FASTCALL = 0, CC_CDECL = 1, CC_PASCAL = 2, CC_MACPASCAL = 3, CC_STDCALL = 4, CC_MAX = 9 };

#define PARAMFLAG_NONE 0x00
#define PARAMFLAG_FIN 0x01
#define PARAMFLAG_FOUT 0x02
#define PARAMFLAG_FLCID 0x04
#define PARAMFLAG_FRETVAL 0x08
#define PARAMFLAG_FOPT 0x10
#define PARAMFLAG_FHASDEFAULT 0x20
#define PARAMFLAG_FHASCUSTDATA 0x40

#define TYPEFLAG_FAPPOBJECT 0x0001
#define TYPEFLAG_FCANCREATE 0x0002
#define TYPEFLAG_FLICENSED 0x0004
#define TYPEFLAG_FPREDECLID 0x0008
#define TYPEFLAG_FHIDDEN 0x0010
#define TYPEFLAG_FCONTROL 0x0020
#define TYPEFLAG_FDUAL 0x0040
#define TYPEFLAG_FNONEXTENSIBLE 0x0080
#define TYPEFLAG_FOLEAUTOMATION 0x0100
#define TYPEFLAG_FRESTRICTED 0x0200
#define TYPEFLAG_FAGGREGATABLE 0x0400
#define TYPEFLAG_FREPLACEABLE 0x0800
#define TYPEFLAG_FDISPATCHABLE 0x1000

#define IMPLTYPEFLAG_FDEFAULT 0x1
#define IMPLTYPEFLAG_FSOURCE 0x2
#define IMPLTYPEFLAG_FRESTRICTED 0x4
#define IMPLTYPEFLAG_FDEFAULTVTABLE 0x8

#define FUNCFLAG_FRESTRICTED 0x0001
#define FUNCFLAG_FSOURCE 0x0002
#define FUNCFLAG_FBINDABLE 0x0004
#define FUNCFLAG_FHIDDEN 0x0040

#define LIBFLAG_FRESTRICTED 0x1
#define LIBFLAG_FCONTROL 0x2
#define LIBFLAG_FHIDDEN 0x4
#define LIBFLAG_FHASDISKIMAGE 0x8

struct ARRAYDESC;

// vt VT_PTR and VT_SAFEARRAY point at the element's description,
// VT_USERDEFINED names a type by hreftype.
struct TYPEDESC {
  union {
    TYPEDESC* lptdesc;
    ARRAYDESC* lpadesc;
    HREFTYPE hreftype;
  };
  VARTYPE vt;
};

struct IDLDESC {
  ULONG_PTR dwReserved;
  USHORT wIDLFlags;
};

struct PARAMDESCEX {
  ULONG cBytes;
  VARIANTARG varDefaultValue;
};

struct PARAMDESC {
  PARAMDESCEX* pparamdescex;
  USHORT wParamFlags;
};

struct ELEMDESC {
  TYPEDESC tdesc;
  union {
    IDLDESC idldesc;
    PARAMDESC paramdesc;
  };
};

// oVft is the byte offset of the function's slot in the vtable.
struct FUNCDESC {
  MEMBERID memid;
  SCODE* lprgscode;
  ELEMDESC* lprgelemdescParam;
  FUNCKIND funckind;
  INVOKEKIND invkind;
  CALLCONV callconv;
  SHORT cParams;
  SHORT cParamsOpt;
  SHORT oVft;
  SHORT cScodes;
  ELEMDESC elemdescFunc;
  WORD wFuncFlags;
};

struct TYPEATTR {
  GUID guid;
  LCID lcid;
  DWORD dwReserved;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  LPOLESTR lpstrSchema;
  ULONG cbSizeInstance;
  TYPEKIND typekind;
  WORD cFuncs;
  WORD cVars;
  WORD cImplTypes;
  WORD cbSizeVft;
  WORD cbAlignment;
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  TYPEDESC tdescAlias;
  IDLDESC idldescType;
};

struct TLIBATTR {
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  WORD wLibFlags;
};

// Not provided: GetTypeComp gives E_NOTIMPL and there are no variables.
struct ITypeComp;
struct VARDESC;
struct ITypeLib;

// Member names compare without regard to case. A member id with a property
// getter and a putter answers by the first of them for GetNames and
// GetDocumentation.
struct ITypeInfo : IUnknown {
  virtual HRESULT GetTypeAttr(TYPEATTR** ppTypeAttr) = 0;
  virtual HRESULT GetTypeComp(ITypeComp** ppTComp) = 0;
  virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) = 0;
  virtual HRESULT GetVarDesc(UINT index, VARDESC** ppVarDesc) = 0;
  // The member's name, then its parameters' names, at most cMaxNames.
  virtual HRESULT GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) = 0;
  virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) = 0;
  virtual HRESULT GetImplTypeFlags(UINT index, INT* pImplTypeFlags) = 0;
  // The first name is a member, the others its parameters, whose ids are
  // their 0-based positions. Unknown names get DISPID_UNKNOWN and give
  // DISP_E_UNKNOWNNAME.
  virtual HRESULT GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) = 0;
  virtual HRESULT Invoke(void* pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
                         VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
  // MEMBERID_NIL documents the type itself. Each out pointer may be NULL.
  virtual HRESULT GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                   BSTR* pBstrHelpFile) = 0;
  virtual HRESULT GetDllEntry(MEMBERID memid, INVOKEKIND invKind, BSTR* pBstrDllName, BSTR* pBstrName,
                              WORD* pwOrdinal) = 0;
  virtual HRESULT GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT AddressOfMember(MEMBERID memid, INVOKEKIND invKind, void** ppv) = 0;
  virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObj) = 0;
  virtual HRESULT GetMops(MEMBERID memid, BSTR* pBstrMops) = 0;
  virtual HRESULT GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* pTypeAttr) = 0;
  virtual void ReleaseFuncDesc(FUNCDESC* pFuncDesc) = 0;
  virtual void ReleaseVarDesc(VARDESC* pVarDesc) = 0;
};

struct ITypeLib : IUnknown {
  virtual UINT GetTypeInfoCount() = 0;
  virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* pTKind) = 0;
  virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT GetLibAttr(TLIBATTR** ppTLibAttr) = 0;
  virtual HRESULT GetTypeComp(ITypeComp** ppTComp) = 0;
  // index -1 documents the library itself.
  virtual HRESULT GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                   BSTR* pBstrHelpFile) = 0;
  // The hash is not used.
  virtual HRESULT IsName(LPOLESTR szNameBuf, ULONG lHashVal, BOOL* pfName) = 0;
  virtual HRESULT FindName(LPOLESTR szNameBuf, ULONG lHashVal, ITypeInfo** ppTInfo, MEMBERID* rgMemId,
                           USHORT* pcFound) = 0;
  virtual void ReleaseTLibAttr(TLIBATTR* pTLibAttr) = 0;
};

extern const IID IID_ITypeInfo;
extern const IID IID_ITypeLib;

// ---- Describing a type library (the writer) ----

// The hreftypes of the two base interfaces that every library knows; any
// other hreftype is the index of a type of the same library.
#define HREFTYPE_IUNKNOWN ((HREFTYPE)0xFFFF0000)
#define HREFTYPE_IDISPATCH ((HREFTYPE)0xFFFF0001)

// A type as the path of VARTYPEs from the outside in, ended by VT_EMPTY
// (0) or the end of the array: {VT_I4} is long, {VT_PTR, VT_I4} long*,
// {VT_PTR, VT_SAFEARRAY, VT_R8} SAFEARRAY(double)*. VT_USERDEFINED ends a
// path and names href.
constexpr int kTypePathLength = 4;
struct TypeLibType {
  VARTYPE path[kTypePathLength];
  HREFTYPE href;
};

struct TypeLibParameter {
  const OLECHAR* name;
  USHORT flags;  // PARAMFLAG_*
  TypeLibType type;
};

// Interface functions are pure virtual, stdcall, and fill the vtable in
// their order after the slots of the base interface.
struct TypeLibFunction {
  MEMBERID id;
  INVOKEKIND kind;
  const OLECHAR* name;
  const OLECHAR* helpString;  // NULL for none
  DWORD helpContext;
  WORD flags;  // FUNCFLAG_*
  TypeLibType result;
  const TypeLibParameter* parameters;
  UINT parameterCount;
};

struct TypeLibImplType {
  HREFTYPE type;
  INT flags;  // IMPLTYPEFLAG_*
};

// An interface has one implemented type, its base (HREFTYPE_IUNKNOWN,
// HREFTYPE_IDISPATCH or an interface of the library); a coclass lists the
// interfaces of the library it implements, and has no functions.
struct TypeLibTypeInfo {
  TYPEKIND kind;  // TKIND_INTERFACE or TKIND_COCLASS
  GUID guid;
  const OLECHAR* name;
  const OLECHAR* helpString;
  DWORD helpContext;
  WORD flags;  // TYPEFLAG_*
  WORD majorVersion;
  WORD minorVersion;
  const TypeLibImplType* implTypes;
  UINT implTypeCount;
  const TypeLibFunction* functions;
  UINT functionCount;
};

struct TypeLibDescription {
  GUID libid;
  LCID lcid;
  SYSKIND syskind;
  WORD majorVersion;
  WORD minorVersion;
  WORD flags;  // LIBFLAG_*
  const OLECHAR* name;
  const OLECHAR* helpString;
  DWORD helpContext;
  const OLECHAR* helpFile;
  const TypeLibTypeInfo* types;
  UINT typeCount;
};

// The stored form of the described library, in *image (CoTaskMemAlloc'd,
// freed by the caller with CoTaskMemFree) of *size bytes. The description
// is checked as the reader checks a stored library: E_INVALIDARG for a
// missing name, a type path that is no valid type, an hreftype that names
// no interface, a coclass with functions, an interface whose base is not
// exactly one interface, more than one [retval] parameter or one that is not
// last, or a count above the stored form's limits.
HRESULT CreateTypeLibImage(const TypeLibDescription* description, BYTE** image, DWORD* size);

// ---- Loading and registration ----

// file names a type library file, or the file of a module loaded in the
// process, whose TYPELIB resource 1 is read. Errors: E_INVALIDARG (NULL),
// TYPE_E_CANTLOADLIBRARY (no such file, or an unreadable one, or a shared
// object that is not loaded), TYPE_E_INVDATAREAD (a damaged or truncated
// library), TYPE_E_UNSUPFORMAT (another stored form or version),
// TYPE_E_BADMODULEKIND (a loaded module without the resource).
HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** lib);

// Registers below HKEY_CLASSES_ROOT:
//   TypeLib\{libid}\<major>.<minor> = help string (the name when it has none)
//     FLAGS = the library flags; HELPDIR = helpDir, or the folder of fullPath
//     <lcid>\win32 = fullPath            (version and lcid in hexadecimal)
//   Interface\{iid} = name, for every dual or OLE-automation interface
//     ProxyStubClsid, ProxyStubClsid32 = {00020424-0000-0000-C000-000000000046}
//     TypeLib = {libid}, with the named value Version = "<major>.<minor>"
// The platform key follows the library's SYSKIND. Registry failures come
// back as HRESULT_FROM_WIN32 of their code.
HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR fullPath, LPCOLESTR helpDir);

// Deletes the <lcid>\<platform> key of that version, the version key when
// no other lcid remains in it, the library key when no version remains, and
// the Interface keys of the library's interfaces that name it as their
// TypeLib (read from the registered file when it still loads).
// TYPE_E_REGISTRYACCESS when that version, lcid and platform are not
// registered. Exported by its plain name, so that
// GetProcAddress(GetModuleHandleA("oleaut32.dll"), "UnRegisterTypeLib")
// finds it.
extern "C" HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind);
typedef HRESULT (*LPFNUNREGISTERTYPELIB)(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind);

// Loads the registered file of the library: the version with that major
// number and the highest minor number not below minor; the lcid key lcid,
// else its primary language, else 0; the win32 platform key.
// TYPE_E_LIBNOTREGISTERED when there is none; otherwise LoadTypeLib's
// result.
HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib);

// ---- IDispatch from type information ----

// typeInfo->GetIDsOfNames.
HRESULT DispGetIDsOfNames(ITypeInfo* typeInfo, LPOLESTR* names, UINT count, DISPID* ids);

// typeInfo->Invoke on instance, a pointer to the interface the type info
// describes. ITypeInfo::Invoke calls the member's vtable slot with the
// arguments coerced to the parameter types:
// - wFlags DISPATCH_METHOD finds a function, DISPATCH_PROPERTYGET a getter
//   (both together either), DISPATCH_PROPERTYPUT a putter whose one named
//   argument is DISPID_PROPERTYPUT; else DISP_E_MEMBERNOTFOUND.
// - Positional arguments come in reverse order; named ones (first in
//   rgvarg) by parameter position. More arguments than parameters (the
//   [retval] one not counted): DISP_E_BADPARAMCOUNT; too few positional
//   ones without named ones: DISP_E_BADPARAMCOUNT; a required parameter
//   left out among named ones, or given as VT_ERROR DISP_E_PARAMNOTFOUND
//   (a missing argument) when it is no VARIANT: DISP_E_PARAMNOTOPTIONAL; a
//   named id that is no parameter: DISP_E_PARAMNOTFOUND.
// - A value parameter takes the argument (read through a VT_BYREF one)
//   coerced with VariantChangeType; a pointer parameter takes a VT_BYREF
//   argument of exactly its type as it is (the callee writes into the
//   caller's storage), a VARIANT* parameter also any other argument by the
//   address of its VARIANT, and other pointer parameters a value argument
//   by the address of a coerced copy. Failures give DISP_E_TYPEMISMATCH
//   (or the coercion's DISP_E_OVERFLOW), with *puArgErr the index of the
//   argument in rgvarg.
// - The [retval] parameter's value goes to pVarResult (or is freed when it
//   is NULL). A failing HRESULT of the member gives DISP_E_EXCEPTION with
//   the member's code in pExcepInfo->scode; a success code gives S_OK.
HRESULT DispInvoke(void* instance, ITypeInfo* typeInfo, DISPID member, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr);

VNF_PLATFORM_END_EXPORTS
