#include "platform/storage/storage_copy.h"

#include <vector>

namespace cfb {

namespace {

constexpr DWORD kReadMode = STGM_READ | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kWriteMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

bool SameName(const OLECHAR* a, const OLECHAR* b) {
  size_t i = 0;
  for (; a[i] != 0 && a[i] == b[i]; ++i) {
  }
  return a[i] == b[i];
}

bool Excluded(const STATSTG& st, DWORD ciidExclude, const IID* rgiidExclude, SNB snbExclude) {
  for (DWORD i = 0; i < ciidExclude; ++i) {
    if (st.type == STGTY_STORAGE && IsEqualIID(rgiidExclude[i], IID_IStorage)) return true;
    if (st.type == STGTY_STREAM && IsEqualIID(rgiidExclude[i], IID_IStream)) return true;
  }
  for (SNB name = snbExclude; name != nullptr && *name != nullptr; ++name)
    if (SameName(*name, st.pwcsName)) return true;
  return false;
}

HRESULT CopyStream(IStorage* source, const OLECHAR* name, IStorage* target, const OLECHAR* newName, DWORD create) {
  IStream* from = nullptr;
  IStream* to = nullptr;
  HRESULT hr = source->OpenStream(name, nullptr, kReadMode, 0, &from);
  if (SUCCEEDED(hr)) hr = target->CreateStream(newName, kWriteMode | create, 0, 0, &to);
  if (SUCCEEDED(hr)) {
    ULARGE_INTEGER all;
    all.QuadPart = ~uint64_t(0);
    hr = from->CopyTo(to, all, nullptr, nullptr);
  }
  if (to != nullptr) to->Release();
  if (from != nullptr) from->Release();
  return hr;
}

// The class and state bits travel with a storage's contents.
HRESULT CopyStorageAttributes(IStorage* source, IStorage* target) {
  STATSTG st = {};
  HRESULT hr = source->Stat(&st, STATFLAG_NONAME);
  if (FAILED(hr)) return hr;
  hr = target->SetClass(st.clsid);
  if (SUCCEEDED(hr)) hr = target->SetStateBits(st.grfStateBits, ~DWORD(0));
  return hr;
}

struct Frame {
  IStorage* source;
  IStorage* target;
  IEnumSTATSTG* children;
};

}  // namespace

HRESULT CopyStorageContents(IStorage* source, DWORD ciidExclude, const IID* rgiidExclude, SNB snbExclude,
                            IStorage* target) {
  HRESULT hr = CopyStorageAttributes(source, target);
  IEnumSTATSTG* top = nullptr;
  if (SUCCEEDED(hr)) hr = source->EnumElements(0, nullptr, 0, &top);
  if (FAILED(hr)) return hr;
  std::vector<Frame> stack(1, Frame{source, target, top});
  while (!stack.empty() && SUCCEEDED(hr)) {
    Frame& frame = stack.back();
    STATSTG st = {};
    ULONG fetched = 0;
    hr = frame.children->Next(1, &st, &fetched);
    if (FAILED(hr)) break;
    if (fetched == 0) {
      frame.children->Release();
      if (stack.size() > 1) {
        frame.source->Release();
        frame.target->Release();
      }
      stack.pop_back();
      hr = S_OK;
      continue;
    }
    hr = S_OK;
    if (stack.size() == 1 && Excluded(st, ciidExclude, rgiidExclude, snbExclude)) {
      CoTaskMemFree(st.pwcsName);
      continue;
    }
    if (st.type == STGTY_STREAM) {
      hr = CopyStream(frame.source, st.pwcsName, frame.target, st.pwcsName, STGM_CREATE);
    } else if (st.type == STGTY_STORAGE) {
      IStorage* from = nullptr;
      IStorage* to = nullptr;
      IEnumSTATSTG* children = nullptr;
      hr = frame.source->OpenStorage(st.pwcsName, nullptr, kReadMode, nullptr, 0, &from);
      if (SUCCEEDED(hr)) {
        hr = frame.target->OpenStorage(st.pwcsName, nullptr, kWriteMode, nullptr, 0, &to);
        if (hr == STG_E_FILENOTFOUND) hr = frame.target->CreateStorage(st.pwcsName, kWriteMode, 0, 0, &to);
      }
      if (SUCCEEDED(hr)) hr = CopyStorageAttributes(from, to);
      if (SUCCEEDED(hr)) hr = from->EnumElements(0, nullptr, 0, &children);
      if (SUCCEEDED(hr)) {
        stack.push_back(Frame{from, to, children});
      } else {
        if (to != nullptr) to->Release();
        if (from != nullptr) from->Release();
      }
    }
    CoTaskMemFree(st.pwcsName);
  }
  for (size_t i = stack.size(); i-- > 0;) {
    stack[i].children->Release();
    if (i > 0) {
      stack[i].source->Release();
      stack[i].target->Release();
    }
  }
  return hr;
}

HRESULT CopyElement(IStorage* sourceParent, const OLECHAR* name, IStorage* targetParent, const OLECHAR* newName) {
  HRESULT hr = CopyStream(sourceParent, name, targetParent, newName, 0);
  if (hr != STG_E_FILENOTFOUND) return hr;
  IStorage* from = nullptr;
  IStorage* to = nullptr;
  hr = sourceParent->OpenStorage(name, nullptr, kReadMode, nullptr, 0, &from);
  if (SUCCEEDED(hr)) hr = targetParent->CreateStorage(newName, kWriteMode, 0, 0, &to);
  if (SUCCEEDED(hr)) hr = CopyStorageContents(from, 0, nullptr, nullptr, to);
  if (to != nullptr) to->Release();
  if (from != nullptr) from->Release();
  return hr;
}

}  // namespace cfb
