/*
 * Implements SAFEARRAY. Each descriptor is allocated in one zeroed block, after a 16-byte header
 * whose last four bytes hold the element VARTYPE; the data lives in a separate calloc'd buffer.
 * Bounds are stored from the rightmost dimension to the leftmost, and index arithmetic uses that
 * stored order, so rgsabound[0] has the largest stride. The element-kind flags (FADF_BSTR,
 * FADF_UNKNOWN, FADF_DISPATCH, FADF_VARIANT) decide how elements are copied and released. A
 * nonzero cLocks blocks destroy and redim, and put and get hold a lock while they touch an
 * element.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/automation.h"
#include "platform/memory/allocation_faults.h"

namespace {

// The element type of an array made by SafeArrayCreate sits in the four bytes
// before the descriptor (FADF_HAVEVARTYPE), as the originals keep it; the
// header is 16 bytes so that the descriptor stays aligned.
constexpr size_t kHeaderBytes = 16;
// This is offset 12 of the header, so the vartype sits directly before the descriptor, where
// HeaderOf and StoredVartype read it.
constexpr size_t kVartypeOffset = kHeaderBytes - sizeof(DWORD);
constexpr ULONG kMaxLocks = 0xFFFF;
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFu;
// Arrays with any of these flags do not own pvData. Destroy leaves the buffer alone, Redim refuses
// them, and Copy strips the flags because a copy always owns its own buffer.
constexpr USHORT kUnownedData = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;
// These are the flags of elements that own something. An array with none of them holds plain
// bytes, and ReleaseElements returns at once for it.
constexpr USHORT kElementKinds = FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
typedef std::unique_ptr<BYTE, FreeDeleter> Buffer;

BYTE* HeaderOf(SAFEARRAY* psa) { return reinterpret_cast<BYTE*>(psa) - kHeaderBytes; }

size_t DescriptorBytes(UINT cDims) {
  return offsetof(SAFEARRAY, rgsabound) + size_t(cDims) * sizeof(SAFEARRAYBOUND);
}

// Element size and kind flag of the element types an array can hold.
bool ElementTraits(VARTYPE vt, ULONG* size, USHORT* kind) {
  *kind = 0;
  // Only the four owning types get a kind flag. Every other element type gets 0, so copying and
  // releasing treat its elements as raw bytes.
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      *size = 1;
      return true;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      *size = 2;
      return true;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      *size = 4;
      return true;
    case VT_R8:
      *size = 8;
      return true;
    case VT_BSTR:
      *size = sizeof(BSTR);
      *kind = FADF_BSTR;
      return true;
    case VT_UNKNOWN:
      *size = sizeof(IUnknown*);
      *kind = FADF_UNKNOWN;
      return true;
    case VT_DISPATCH:
      *size = sizeof(IDispatch*);
      *kind = FADF_DISPATCH;
      return true;
    case VT_VARIANT:
      *size = sizeof(VARIANT);
      *kind = FADF_VARIANT;
      return true;
    default:
      return false;
  }
}

// A bound is usable when its upper index, lLbound + cElements - 1, is a LONG.
bool IsValidBound(const SAFEARRAYBOUND& bound) {
  // The sum is done in 64 bits. lLbound INT32_MAX with 2 elements gives upper INT32_MAX + 1, which
  // is refused. An empty bound at INT32_MIN gives INT32_MIN - 1, which is also refused.
  const int64_t upper = int64_t(bound.lLbound) + int64_t(bound.cElements) - 1;
  return upper >= INT32_MIN && upper <= INT32_MAX;
}

// The byte size of count elements of cbElements bytes, or false when it
// overflows the 32-bit sizes of the originals.
bool DataBytes(uint64_t count, ULONG cbElements, size_t* bytes) {
  uint64_t total = 0;
  // For example, 2^31 elements of 2 bytes make 2^32 bytes, one more than kMaxDataBytes, so the
  // result is false.
  if (__builtin_mul_overflow(count, uint64_t(cbElements), &total)) return false;
  if (total > kMaxDataBytes) return false;
  *bytes = size_t(total);
  return true;
}

// The number of elements in every dimension but the stored first one: the
// size of one slice of the dimension that SafeArrayRedim changes.
bool SliceCount(const SAFEARRAY* psa, uint64_t* count) {
  // Counting starts at stored index 1 because index 0 is the dimension that Redim changes. Bounds
  // created as 2 by 3 by 4 are stored as {4, 3, 2}, which gives a slice of 3 * 2 = 6 elements.
  uint64_t n = 1;
  for (USHORT i = 1; i < psa->cDims; ++i)
    if (__builtin_mul_overflow(n, uint64_t(psa->rgsabound[i].cElements), &n)) return false;
  *count = n;
  return true;
}

bool ElementCount(const SAFEARRAY* psa, uint64_t* count) {
  uint64_t slice = 0;
  if (psa->cDims == 0 || !SliceCount(psa, &slice)) return false;
  // The count is zero when any dimension is empty. It is false only for zero dimensions or a
  // 64-bit overflow.
  return !__builtin_mul_overflow(slice, uint64_t(psa->rgsabound[0].cElements), count);
}

// Allocates a descriptor with zeroed data of the given shape. storedBounds is
// in stored order.
SAFEARRAY* AllocateArray(USHORT cDims, USHORT features, ULONG cbElements, VARTYPE vt,
                         const SAFEARRAYBOUND* storedBounds) {
  // When this hook reports true, the call fails as if memory had run out.
  if (vnplatform::ShouldFailAllocation()) return nullptr;
  // calloc zeroes the header and the descriptor, so cLocks starts at 0.
  Buffer block(static_cast<BYTE*>(std::calloc(1, kHeaderBytes + DescriptorBytes(cDims))));
  if (!block) return nullptr;
  SAFEARRAY* psa = reinterpret_cast<SAFEARRAY*>(block.get() + kHeaderBytes);
  psa->cDims = cDims;
  psa->fFeatures = features;
  psa->cbElements = cbElements;
  for (USHORT i = 0; i < cDims; ++i) psa->rgsabound[i] = storedBounds[i];
  uint64_t count = 0;
  size_t bytes = 0;
  // The size is checked only now because ElementCount reads the bounds just copied in. Returning
  // here frees the block through Buffer.
  if (!ElementCount(psa, &count) || !DataBytes(count, cbElements, &bytes)) return nullptr;
  // One byte at least, so that an empty array still has data to hand out.
  psa->pvData = std::calloc(bytes == 0 ? 1 : bytes, 1);
  if (psa->pvData == nullptr) return nullptr;
  // The vartype is written even for copies without FADF_HAVEVARTYPE; in that case it is VT_EMPTY.
  const DWORD storedVt = vt;
  std::memcpy(block.get() + kVartypeOffset, &storedVt, sizeof(storedVt));
  // Ownership passes to the caller only after every step has succeeded.
  block.release();
  return psa;
}

void FreeDescriptor(SAFEARRAY* psa) { std::free(HeaderOf(psa)); }

// Releases what elements first to first + count - 1 own and zeroes them.
void ReleaseElements(SAFEARRAY* psa, uint64_t first, uint64_t count) {
  // Arrays of plain values own nothing to release.
  if ((psa->fFeatures & kElementKinds) == 0 || psa->pvData == nullptr) return;
  BYTE* data = static_cast<BYTE*>(psa->pvData);
  for (uint64_t i = first; i < first + count; ++i) {
    BYTE* element = data + i * psa->cbElements;
    // The first matching flag wins. Because of the early return, the last branch runs only for
    // arrays with FADF_VARIANT.
    if (psa->fFeatures & FADF_BSTR) {
      BSTR text = nullptr;
      std::memcpy(&text, element, sizeof(text));
      SysFreeString(text);
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
      IUnknown* unknown = nullptr;
      std::memcpy(&unknown, element, sizeof(unknown));
      if (unknown != nullptr) unknown->Release();
    } else {
      VariantClear(reinterpret_cast<VARIANT*>(element));
    }
    // The element is zeroed so that a later release or copy sees NULL rather than a freed pointer.
    std::memset(element, 0, psa->cbElements);
  }
}

// Copies one element from source to the zeroed target, as VariantCopy copies.
HRESULT CopyElement(USHORT features, ULONG cbElements, const BYTE* source, BYTE* target) {
  // The target must be zeroed, because VariantCopy clears its destination first and zero bytes are
  // a VT_EMPTY variant. Strings are copied by byte length, which keeps odd lengths and embedded
  // NULs; a NULL BSTR stays NULL.
  if (features & FADF_BSTR) {
    BSTR text = nullptr;
    std::memcpy(&text, source, sizeof(text));
    BSTR copy = nullptr;
    if (text != nullptr) {
      copy = SysAllocStringByteLen(reinterpret_cast<const char*>(text), SysStringByteLen(text));
      if (copy == nullptr) return E_OUTOFMEMORY;
    }
    std::memcpy(target, &copy, sizeof(copy));
  } else if (features & (FADF_UNKNOWN | FADF_DISPATCH)) {
    IUnknown* unknown = nullptr;
    std::memcpy(&unknown, source, sizeof(unknown));
    if (unknown != nullptr) unknown->AddRef();
    std::memcpy(target, &unknown, sizeof(unknown));
  } else if (features & FADF_VARIANT) {
    return VariantCopy(reinterpret_cast<VARIANT*>(target), reinterpret_cast<const VARIANT*>(source));
  } else {
    std::memcpy(target, source, cbElements);
  }
  return S_OK;
}

VARTYPE StoredVartype(SAFEARRAY* psa) {
  DWORD vt = 0;
  std::memcpy(&vt, HeaderOf(psa) + kVartypeOffset, sizeof(vt));
  return VARTYPE(vt);
}

}  // namespace

// The bounds are checked and reversed into stored order, then allocated. For example,
// {{2,0},{5,1}} is stored as {{5,1},{2,0}}.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  ULONG size = 0;
  USHORT kind = 0;
  if (rgsabound == nullptr || cDims == 0 || cDims > 0xFFFF || !ElementTraits(vt, &size, &kind)) return nullptr;
  // The nothrow form makes allocation failure return NULL instead of throwing.
  std::unique_ptr<SAFEARRAYBOUND[]> stored(new (std::nothrow) SAFEARRAYBOUND[cDims]);
  if (!stored) return nullptr;
  for (UINT i = 0; i < cDims; ++i) {
    if (!IsValidBound(rgsabound[i])) return nullptr;
    stored[cDims - 1 - i] = rgsabound[i];
  }
  // FADF_HAVEVARTYPE is always set here, so SafeArrayGetVartype reads vt back from the header.
  return AllocateArray(USHORT(cDims), USHORT(FADF_HAVEVARTYPE | kind), size, vt, stored.get());
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  SAFEARRAYBOUND bound = {cElements, lLbound};
  return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (psa == nullptr) return S_OK;
  if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  uint64_t count = 0;
  // Elements are released even when the array does not own its buffer; only the free of pvData
  // below depends on that. When the count overflows, nothing is released.
  if (ElementCount(psa, &count)) ReleaseElements(psa, 0, count);
  if ((psa->fFeatures & kUnownedData) == 0) std::free(psa->pvData);
  FreeDescriptor(psa);
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (ppsaOut == nullptr) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (psa == nullptr) return S_OK;
  // An array with zero dimensions or zero-byte elements cannot be copied and gives E_INVALIDARG.
  if (psa->cDims == 0 || psa->cbElements == 0) return E_INVALIDARG;
  uint64_t count = 0;
  size_t bytes = 0;
  if (!ElementCount(psa, &count) || !DataBytes(count, psa->cbElements, &bytes)) return E_INVALIDARG;
  VARTYPE vt = VT_EMPTY;
  if (psa->fFeatures & FADF_HAVEVARTYPE) vt = StoredVartype(psa);
  const USHORT features = USHORT(psa->fFeatures & ~kUnownedData);
  // psa->rgsabound is already in stored order, so it is passed without reversing, and each target
  // element starts zeroed as CopyElement needs.
  SAFEARRAY* copy = AllocateArray(psa->cDims, features, psa->cbElements, vt, psa->rgsabound);
  if (copy == nullptr) return E_OUTOFMEMORY;
  const BYTE* source = static_cast<const BYTE*>(psa->pvData);
  BYTE* target = static_cast<BYTE*>(copy->pvData);
  for (uint64_t i = 0; i < count; ++i) {
    const HRESULT hr = CopyElement(features, psa->cbElements, source + i * psa->cbElements,
                                   target + i * psa->cbElements);
    if (FAILED(hr)) {
      // Destroying the partial copy releases the elements already copied; the rest are still zero
      // and release to nothing.
      SafeArrayDestroy(copy);
      return hr;
    }
  }
  *ppsaOut = copy;
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa == nullptr ? 0 : psa->cDims; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa == nullptr ? 0 : psa->cbElements; }

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (psa == nullptr || pvt == nullptr) return E_INVALIDARG;
  // Without a stored vartype, the type is inferred from the kind flag. A plain-value array that
  // lacks one gives E_INVALIDARG.
  if (psa->fFeatures & FADF_HAVEVARTYPE)
    *pvt = StoredVartype(psa);
  else if (psa->fFeatures & FADF_BSTR)
    *pvt = VT_BSTR;
  else if (psa->fFeatures & FADF_UNKNOWN)
    *pvt = VT_UNKNOWN;
  else if (psa->fFeatures & FADF_DISPATCH)
    *pvt = VT_DISPATCH;
  else if (psa->fFeatures & FADF_VARIANT)
    *pvt = VT_VARIANT;
  else
    return E_INVALIDARG;
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (psa == nullptr || plLbound == nullptr) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (psa == nullptr || plUbound == nullptr) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - nDim];
  *plUbound = LONG(int64_t(bound.lLbound) + int64_t(bound.cElements) - 1);
  return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew) {
  if (psa == nullptr || psaboundNew == nullptr || psa->cDims == 0) return E_INVALIDARG;
  if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  if ((psa->fFeatures & (FADF_FIXEDSIZE | kUnownedData)) != 0 || !IsValidBound(*psaboundNew)) return E_INVALIDARG;
  uint64_t slice = 0;
  uint64_t oldCount = 0;
  uint64_t newCount = 0;
  size_t newBytes = 0;
  size_t oldBytes = 0;
  const uint64_t oldRows = psa->rgsabound[0].cElements;
  const uint64_t newRows = psaboundNew->cElements;
  // Every size is checked before any change, so a refusal leaves the array intact. Take stored
  // bounds {{4,0},{3,0}} with 4-byte elements: slice 3, 12 old elements, 48 bytes. New rows 2 give
  // 6 elements and 24 bytes.
  if (!SliceCount(psa, &slice) || !ElementCount(psa, &oldCount) || __builtin_mul_overflow(slice, newRows, &newCount) ||
      !DataBytes(newCount, psa->cbElements, &newBytes) || !DataBytes(oldCount, psa->cbElements, &oldBytes))
    return E_INVALIDARG;
  if (vnplatform::ShouldFailAllocation()) return E_OUTOFMEMORY;
  // The new buffer is allocated before anything is released, so running out of memory leaves the
  // array as it was.
  Buffer data(static_cast<BYTE*>(std::calloc(newBytes == 0 ? 1 : newBytes, 1)));
  if (!data) return E_OUTOFMEMORY;
  // Because stored dimension 0 has the largest stride, the dropped rows are the tail. In the
  // example, elements 6 to 11 are released.
  if (newRows < oldRows) ReleaseElements(psa, slice * newRows, slice * (oldRows - newRows));
  // The kept rows are a contiguous prefix, so copying the smaller size keeps them. Rows added by
  // growing stay zeroed from calloc.
  std::memcpy(data.get(), psa->pvData, newBytes < oldBytes ? newBytes : oldBytes);
  std::free(psa->pvData);
  psa->pvData = data.release();
  // Only the stored first bound changes; its lower bound may change with it.
  psa->rgsabound[0] = *psaboundNew;
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  // The count stops at 65,535; a further lock returns E_UNEXPECTED and leaves the count alone.
  if (psa->cLocks >= kMaxLocks) return E_UNEXPECTED;
  ++psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (psa == nullptr || ppvData == nullptr) return E_INVALIDARG;
  // Each successful access holds a lock, which SafeArrayUnaccessData must release before a destroy
  // or redim can succeed. When locking fails, *ppvData is NULL.
  const HRESULT hr = SafeArrayLock(psa);
  *ppvData = SUCCEEDED(hr) ? psa->pvData : nullptr;
  return hr;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
  if (psa == nullptr || rgIndices == nullptr || ppvData == nullptr) return E_INVALIDARG;
  uint64_t count = 0;
  // A successful count bounds every offset below, so the offset arithmetic cannot overflow.
  if (!ElementCount(psa, &count)) return E_INVALIDARG;
  uint64_t offset = 0;
  for (USHORT i = 0; i < psa->cDims; ++i) {
    const SAFEARRAYBOUND& bound = psa->rgsabound[i];
    const int64_t relative = int64_t(rgIndices[i]) - int64_t(bound.lLbound);
    if (relative < 0 || relative >= int64_t(bound.cElements)) return DISP_E_BADINDEX;
    // Stays below the element count, which ElementCount has shown to fit.
    offset = offset * bound.cElements + uint64_t(relative);
  }
  *ppvData = static_cast<BYTE*>(psa->pvData) + offset * psa->cbElements;
  return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (psa == nullptr || rgIndices == nullptr) return E_INVALIDARG;
  void* target = nullptr;
  HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &target);
  if (FAILED(hr)) return hr;
  BYTE* element = static_cast<BYTE*>(target);
  // The array stays locked while the element changes, so that a destroy or a
  // redim from an element's release cannot pull the data away.
  hr = SafeArrayLock(psa);
  if (FAILED(hr)) return hr;
  if (psa->fFeatures & FADF_BSTR) {
    BSTR text = static_cast<BSTR>(pv);
    BSTR copy = nullptr;
    if (text != nullptr) copy = SysAllocStringByteLen(reinterpret_cast<const char*>(text), SysStringByteLen(text));
    // If the copy fails, the old string stays in place.
    if (text != nullptr && copy == nullptr) {
      hr = E_OUTOFMEMORY;
    } else {
      BSTR old = nullptr;
      std::memcpy(&old, element, sizeof(old));
      SysFreeString(old);
      std::memcpy(element, &copy, sizeof(copy));
    }
  } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    IUnknown* unknown = static_cast<IUnknown*>(pv);
    // AddRef comes before the old reference is released, so storing the pointer already held never
    // drops its count to zero.
    if (unknown != nullptr) unknown->AddRef();
    IUnknown* old = nullptr;
    std::memcpy(&old, element, sizeof(old));
    std::memcpy(element, &unknown, sizeof(unknown));
    if (old != nullptr) old->Release();
  } else if (pv == nullptr) {
    hr = E_INVALIDARG;
  } else if (psa->fFeatures & FADF_VARIANT) {
    hr = VariantCopy(reinterpret_cast<VARIANT*>(element), static_cast<const VARIANT*>(pv));
  } else {
    // cbElements bytes are read from pv.
    std::memcpy(element, pv, psa->cbElements);
  }
  // The lock is dropped whatever happened, and the element step's result is returned.
  SafeArrayUnlock(psa);
  return hr;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (psa == nullptr || rgIndices == nullptr || pv == nullptr) return E_INVALIDARG;
  void* source = nullptr;
  HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &source);
  if (FAILED(hr)) return hr;
  hr = SafeArrayLock(psa);
  if (FAILED(hr)) return hr;
  // Initialising the variant first stops VariantCopy from clearing whatever pv held. Targets of
  // the other kinds are simply overwritten, without releasing what they held before.
  if (psa->fFeatures & FADF_VARIANT) VariantInit(static_cast<VARIANT*>(pv));
  hr = CopyElement(psa->fFeatures, psa->cbElements, static_cast<const BYTE*>(source), static_cast<BYTE*>(pv));
  SafeArrayUnlock(psa);
  return hr;
}
