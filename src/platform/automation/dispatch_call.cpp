// The call of an interface member through its type description: the
// caller's DISPPARAMS matched to the parameters, coerced, and passed to the
// vtable slot by the platform's calling convention (libffi builds the call).
#include <ffi.h>

#include <cstring>
#include <vector>

#include "platform/automation/typelib_objects.h"

namespace vntlb {
namespace {

// VARIANT by value: four 16-bit words and an 8-byte union, which the
// calling convention passes as a plain 16-byte structure.
static_assert(sizeof(VARIANT) == 16, "VARIANT layout");
ffi_type* kVariantElements[] = {&ffi_type_uint16, &ffi_type_uint16, &ffi_type_uint16, &ffi_type_uint16,
                                &ffi_type_uint64, nullptr};
ffi_type kVariantType = {0, 0, FFI_TYPE_STRUCT, kVariantElements};

// The call-level type of a value of the given VARTYPE, or NULL for one that
// cannot be passed by value.
ffi_type* FfiTypeOf(VARTYPE vt) {
  switch (vt) {
    case VT_I1: return &ffi_type_sint8;
    case VT_UI1: return &ffi_type_uint8;
    case VT_I2:
    case VT_BOOL: return &ffi_type_sint16;
    case VT_UI2: return &ffi_type_uint16;
    case VT_I4:
    case VT_INT:
    case VT_ERROR: return &ffi_type_sint32;
    case VT_UI4:
    case VT_UINT: return &ffi_type_uint32;
    case VT_R4: return &ffi_type_float;
    case VT_R8: return &ffi_type_double;
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
    case VT_PTR:
    case VT_SAFEARRAY: return &ffi_type_pointer;
    case VT_VARIANT: return &kVariantType;
    default: return nullptr;
  }
}

bool IsScalar(VARTYPE vt) { return vt != VT_VARIANT && vt != VT_PTR && vt != VT_SAFEARRAY && FfiTypeOf(vt) != nullptr; }

bool IsMissing(const VARIANT& v) { return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND; }

// The variant type of a VT_BYREF argument that a pointer parameter takes as
// it is: {VT_PTR, T} wants VT_BYREF | T, {VT_PTR, VT_SAFEARRAY, E} wants
// VT_BYREF | VT_ARRAY | E. 0 for none.
VARTYPE ByRefTypeOf(const Type& type) {
  if (type.path.size() == 2 && IsScalar(type.path[1])) return VARTYPE(VT_BYREF | type.path[1]);
  if (type.path.size() == 3 && type.path[1] == VT_SAFEARRAY) return VARTYPE(VT_BYREF | VT_ARRAY | type.path[2]);
  return 0;
}

// int and long share their storage, as do their unsigned forms: a caller's
// VT_BYREF | VT_I4 serves an int* parameter as it is.
VARTYPE StorageType(VARTYPE vt) {
  const VARTYPE base = VARTYPE(vt & VT_TYPEMASK);
  const VARTYPE same = base == VT_INT ? VARTYPE(VT_I4) : base == VT_UINT ? VARTYPE(VT_UI4) : base;
  return VARTYPE((vt & ~VT_TYPEMASK) | same);
}

// One parameter's value as the call passes it.
struct Argument {
  VARIANT coerced;  // a coerced copy, which the call owns and clears
  VARIANT variant;  // a VARIANT passed by value: the caller's, not owned
  void* pointer = nullptr;
  void* value = nullptr;  // what ffi_call reads
  ffi_type* type = nullptr;
};

class Call {
 public:
  Call(const Function& function, DISPPARAMS* params, UINT* argErr)
      : f_(function), params_(params), argErr_(argErr), arguments_(function.parameters.size()) {
    for (Argument& a : arguments_) {
      VariantInit(&a.coerced);
      VariantInit(&a.variant);
    }
    VariantInit(&retval_);
    missing_.vt = VT_ERROR;
    missing_.scode = DISP_E_PARAMNOTFOUND;
  }
  ~Call() {
    for (Argument& a : arguments_) VariantClear(&a.coerced);
  }

  HRESULT Run(void* instance, UINT slot, VARIANT* result, EXCEPINFO* excepInfo) {
    HRESULT hr = Match();
    if (FAILED(hr)) return hr;
    const VARTYPE resultType = f_.result.path[0];
    ffi_type* returnType = resultType == VT_HRESULT ? &ffi_type_sint32
                           : resultType == VT_VOID && f_.result.path.size() == 1 ? &ffi_type_void
                                                                                   : nullptr;
    if (returnType == nullptr) return DISP_E_BADVARTYPE;
    std::vector<ffi_type*> types = {&ffi_type_pointer};
    std::vector<void*> values = {&instance};
    for (Argument& a : arguments_) {
      types.push_back(a.type);
      values.push_back(a.value);
    }
    ffi_cif cif;
    if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, unsigned(types.size()), returnType, types.data()) != FFI_OK)
      return E_UNEXPECTED;
    void** vtable = *static_cast<void***>(instance);
    ffi_arg returned = 0;
    ffi_call(&cif, FFI_FN(vtable[slot]), &returned, values.data());
    const HRESULT member = resultType == VT_HRESULT ? HRESULT(LONG(returned)) : S_OK;
    if (FAILED(member)) {
      if (excepInfo != nullptr) {
        std::memset(excepInfo, 0, sizeof *excepInfo);
        excepInfo->scode = member;
      }
      return DISP_E_EXCEPTION;
    }
    if (hasRetval_) {
      if (result != nullptr) {
        *result = retval_;
      } else {
        VariantClear(&retval_);
      }
    }
    return S_OK;
  }

 private:
  void SetArgErr(UINT index) {
    if (argErr_ != nullptr) *argErr_ = index;
  }

  // Matches arguments to parameters and prepares each parameter's value.
  HRESULT Match() {
    const size_t n = f_.parameters.size();
    hasRetval_ = n != 0 && (f_.parameters[n - 1].flags & PARAMFLAG_FRETVAL) != 0;
    const size_t inCount = hasRetval_ ? n - 1 : n;
    const UINT cArgs = params_->cArgs;
    const UINT cNamed = params_->cNamedArgs;
    if (cNamed > cArgs || (cArgs != 0 && params_->rgvarg == nullptr) ||
        (cNamed != 0 && params_->rgdispidNamedArgs == nullptr))
      return E_INVALIDARG;
    const bool put = f_.kind == INVOKE_PROPERTYPUT || f_.kind == INVOKE_PROPERTYPUTREF;
    if (put && (cNamed != 1 || params_->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)) return DISP_E_PARAMNOTFOUND;
    if (cArgs > inCount) return DISP_E_BADPARAMCOUNT;
    // The index in rgvarg of each parameter's argument; cArgs for none.
    std::vector<UINT> source(inCount, cArgs);
    const UINT positional = cArgs - cNamed;
    for (UINT k = 0; k < positional; ++k) source[k] = cArgs - 1 - k;
    for (UINT j = 0; j < cNamed; ++j) {
      const DISPID id = params_->rgdispidNamedArgs[j];
      const LONG p = id == DISPID_PROPERTYPUT && put ? LONG(inCount) - 1 : id;
      if (p < 0 || size_t(p) >= inCount || source[size_t(p)] != cArgs) {
        SetArgErr(j);
        return DISP_E_PARAMNOTFOUND;
      }
      source[size_t(p)] = j;
    }
    for (size_t p = 0; p < inCount; ++p) {
      const Parameter& param = f_.parameters[p];
      const bool given = source[p] != cArgs;
      if (!given && (param.flags & PARAMFLAG_FOPT) == 0) return cNamed == 0 ? DISP_E_BADPARAMCOUNT
                                                                            : DISP_E_PARAMNOTOPTIONAL;
      VARIANT* arg = given ? &params_->rgvarg[source[p]] : &missing_;
      const HRESULT hr = Prepare(param, arg, &arguments_[p]);
      if (FAILED(hr)) {
        if (given) SetArgErr(source[p]);
        return hr;
      }
    }
    if (hasRetval_) return PrepareRetval(f_.parameters[n - 1], &arguments_[n - 1]);
    return S_OK;
  }

  HRESULT Coerce(VARIANT* arg, VARTYPE vt, Argument* a) {
    const HRESULT hr = VariantChangeType(&a->coerced, arg, 0, vt);
    if (FAILED(hr)) return hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH;
    return S_OK;
  }

  HRESULT Prepare(const Parameter& param, VARIANT* arg, Argument* a) {
    const Type& type = param.type;
    const VARTYPE vt = type.path[0];
    a->type = FfiTypeOf(vt);
    if (a->type == nullptr) return DISP_E_TYPEMISMATCH;
    if (vt == VT_VARIANT) {
      a->variant = arg->vt == (VT_BYREF | VT_VARIANT) && arg->pvarVal != nullptr ? *arg->pvarVal : *arg;
      a->value = &a->variant;
      return S_OK;
    }
    if (vt == VT_PTR && type.path[1] == VT_VARIANT) {
      a->value = &a->pointer;
      a->pointer = arg->vt == (VT_BYREF | VT_VARIANT) ? static_cast<void*>(arg->pvarVal) : static_cast<void*>(arg);
      return S_OK;
    }
    if (IsMissing(*arg)) return DISP_E_PARAMNOTOPTIONAL;
    if (vt == VT_SAFEARRAY) {
      const VARTYPE wanted = VARTYPE(VT_ARRAY | type.path[1]);
      if (arg->vt == wanted) a->pointer = arg->parray;
      else if (arg->vt == (VT_BYREF | wanted) && arg->pparray != nullptr) a->pointer = *arg->pparray;
      else return DISP_E_TYPEMISMATCH;
      a->value = &a->pointer;
      return S_OK;
    }
    if (vt != VT_PTR) {
      const HRESULT hr = Coerce(arg, vt, a);
      a->value = &a->coerced.llVal;
      return hr;
    }
    a->value = &a->pointer;
    const VARTYPE byRef = ByRefTypeOf(type);
    if (byRef == 0) return DISP_E_TYPEMISMATCH;
    if (StorageType(arg->vt) == StorageType(byRef)) {
      a->pointer = arg->byref;
      return S_OK;
    }
    // An [out] parameter writes where the caller asked; a value argument
    // has no such place.
    if ((arg->vt & VT_BYREF) != 0 || (param.flags & PARAMFLAG_FOUT) != 0) return DISP_E_TYPEMISMATCH;
    if (type.path[1] == VT_SAFEARRAY) {
      if (arg->vt != (byRef & ~VT_BYREF)) return DISP_E_TYPEMISMATCH;
      a->pointer = &arg->parray;
      return S_OK;
    }
    const HRESULT hr = Coerce(arg, type.path[1], a);
    a->pointer = &a->coerced.llVal;
    return hr;
  }

  // The [retval] parameter points into retval_, which becomes the result.
  HRESULT PrepareRetval(const Parameter& param, Argument* a) {
    const Type& type = param.type;
    a->type = &ffi_type_pointer;
    a->value = &a->pointer;
    if (type.path[1] == VT_VARIANT && type.path.size() == 2) {
      a->pointer = &retval_;
      return S_OK;
    }
    const VARTYPE byRef = ByRefTypeOf(type);
    if (byRef == 0) return DISP_E_TYPEMISMATCH;
    retval_.vt = VARTYPE(byRef & ~VT_BYREF);
    a->pointer = &retval_.llVal;
    return S_OK;
  }

  const Function& f_;
  DISPPARAMS* params_;
  UINT* argErr_;
  std::vector<Argument> arguments_;
  bool hasRetval_ = false;
  VARIANT retval_;
  VARIANT missing_;
};

}  // namespace

HRESULT CallMember(void* instance, const Function& function, UINT slot, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) {
  Call call(function, params, argErr);
  return call.Run(instance, slot, result, excepInfo);
}

}  // namespace vntlb

HRESULT DispGetIDsOfNames(ITypeInfo* typeInfo, LPOLESTR* names, UINT count, DISPID* ids) {
  if (typeInfo == nullptr) return E_INVALIDARG;
  return typeInfo->GetIDsOfNames(names, count, ids);
}

HRESULT DispInvoke(void* instance, ITypeInfo* typeInfo, DISPID member, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
  if (typeInfo == nullptr) return E_INVALIDARG;
  return typeInfo->Invoke(instance, member, flags, params, result, excepInfo, argErr);
}
