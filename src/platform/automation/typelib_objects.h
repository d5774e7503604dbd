// The ITypeLib and ITypeInfo objects over a loaded library, and the call of
// an interface member through its description. Private to the platform.
#pragma once

#include <atomic>
#include <memory>

#include "platform/automation/typelib_format.h"

namespace vntlb {

// An ITypeLib over library (reference count 1 in *out).
HRESULT CreateTypeLibObject(std::shared_ptr<const Library> library, ITypeLib** out);

// Member names compare without regard to case, per UTF-16 unit.
bool SameName(const std::u16string& name, const OLECHAR* text);

// Calls function, whose vtable slot is slot, on instance with the caller's
// arguments (ITypeInfo::Invoke after the member was found by id and kind).
HRESULT CallMember(void* instance, const Function& function, UINT slot, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr);

}  // namespace vntlb
