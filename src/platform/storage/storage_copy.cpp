/*
 * Copies the contents of one IStorage into another through their public interfaces alone.
 * CopyStorageContents walks the source tree depth first with an explicit stack of frames. Each
 * frame pairs a source storage with its target and an enumerator over the source's children.
 * Streams are copied whole and replace a same-named target stream. Child storages are opened in
 * the target, or created when missing, given the source's class and state bits, and pushed as new
 * frames. CopyElement copies one named element: it tries the name as a stream first and falls back
 * to a storage when the stream is not found.
 */
#include "platform/storage/storage_copy.h"

#include <utility>
#include <vector>

#include "platform/com_object.h"

namespace cfb {

namespace {

// Both modes carry STGM_SHARE_EXCLUSIVE because StorageObject's CheckChildMode refuses any other
// share mode for children.
constexpr DWORD kReadMode = STGM_READ | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kWriteMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// Exact, case-sensitive match of two null-terminated names. The loop stops at a's end or the first
// difference, and the last test catches the rest: "ab" against "abc" stops at i = 2, where 0 !=
// 'c', so the result is false.
bool SameName(const OLECHAR* a, const OLECHAR* b) {
  size_t i = 0;
  for (; a[i] != 0 && a[i] == b[i]; ++i) {
  }
  return a[i] == b[i];
}

// An IID exclusion drops every child of its kind: IID_IStorage skips all storages and IID_IStream
// all streams. The names in snbExclude form a null-terminated array; a null snbExclude excludes no
// names.
bool Excluded(const STATSTG& st, DWORD ciidExclude, const IID* rgiidExclude, SNB snbExclude) {
  for (DWORD i = 0; i < ciidExclude; ++i) {
    if (st.type == STGTY_STORAGE && IsEqualIID(rgiidExclude[i], IID_IStorage)) return true;
    if (st.type == STGTY_STREAM && IsEqualIID(rgiidExclude[i], IID_IStream)) return true;
  }
  for (SNB name = snbExclude; name != nullptr && *name != nullptr; ++name)
    if (SameName(*name, st.pwcsName)) return true;
  return false;
}

// create is STGM_CREATE to replace an existing target stream, or 0 so that CreateStream fails when
// newName already exists.
HRESULT CopyStream(IStorage* source, const OLECHAR* name, IStorage* target, const OLECHAR* newName, DWORD create) {
  // Declared in this order so that the copy goes before the original.
  ComRef<IStream> from;
  ComRef<IStream> to;
  HRESULT hr = source->OpenStream(name, nullptr, kReadMode, 0, from.Out());
  if (SUCCEEDED(hr)) hr = target->CreateStream(newName, kWriteMode | create, 0, 0, to.Out());
  if (SUCCEEDED(hr)) {
    ULARGE_INTEGER all;
    // All bits set asks CopyTo for everything up to the source stream's end, whatever its size.
    all.QuadPart = ~uint64_t(0);
    hr = from->CopyTo(to.Get(), all, nullptr, nullptr);
  }
  return hr;
}

// The class and state bits travel with a storage's contents.
HRESULT CopyStorageAttributes(IStorage* source, IStorage* target) {
  STATSTG st = {};
  HRESULT hr = source->Stat(&st, STATFLAG_NONAME);
  if (FAILED(hr)) return hr;
  hr = target->SetClass(st.clsid);
  // A mask of all ones replaces every state bit instead of merging with the target's bits.
  if (SUCCEEDED(hr)) hr = target->SetStateBits(st.grfStateBits, ~DWORD(0));
  return hr;
}

// One storage of the walk. The walk holds references on the storages below
// the top one; a frame gives back its enumerator, then its source, then its
// target.
struct Frame {
  // Raw pointers used for the calls; in the top frame they are the caller's storages, on which the
  // walk holds no reference.
  IStorage* source;
  IStorage* target;
  // Empty in the top frame; below it, these keep the opened storages alive while the frame stays
  // on the stack.
  ComRef<IStorage> heldTarget;
  ComRef<IStorage> heldSource;
  ComRef<IEnumSTATSTG> children;
};

}  // namespace

HRESULT CopyStorageContents(IStorage* source, DWORD ciidExclude, const IID* rgiidExclude, SNB snbExclude,
                            IStorage* target) {
  // A failure in the top storage's attributes or its first enumeration returns before any child is
  // touched.
  HRESULT hr = CopyStorageAttributes(source, target);
  ComRef<IEnumSTATSTG> top;
  if (SUCCEEDED(hr)) hr = source->EnumElements(0, nullptr, 0, top.Out());
  if (FAILED(hr)) return hr;
  std::vector<Frame> stack;
  stack.push_back(Frame{source, target, ComRef<IStorage>(), ComRef<IStorage>(), std::move(top)});
  while (!stack.empty() && SUCCEEDED(hr)) {
    Frame& frame = stack.back();
    STATSTG st = {};
    ULONG fetched = 0;
    // Takes one child per call. fetched is 0 once the enumeration is done, which pops the frame
    // and resumes the parent's enumeration.
    hr = frame.children->Next(1, &st, &fetched);
    if (FAILED(hr)) break;
    if (fetched == 0) {
      stack.pop_back();
      hr = S_OK;
      continue;
    }
    // Clears a success code other than S_OK, such as S_FALSE from Next, so it is not returned at
    // the end.
    hr = S_OK;
    // Exclusions apply only at the top level; children of deeper storages are never excluded.
    if (stack.size() == 1 && Excluded(st, ciidExclude, rgiidExclude, snbExclude)) {
      // Freed here because the continue skips the free at the bottom of the loop.
      CoTaskMemFree(st.pwcsName);
      continue;
    }
    if (st.type == STGTY_STREAM) {
      hr = CopyStream(frame.source, st.pwcsName, frame.target, st.pwcsName, STGM_CREATE);
    } else if (st.type == STGTY_STORAGE) {
      // Declared in this order so that a failed storage's target goes
      // before its source.
      ComRef<IStorage> from;
      ComRef<IStorage> to;
      ComRef<IEnumSTATSTG> children;
      hr = frame.source->OpenStorage(st.pwcsName, nullptr, kReadMode, nullptr, 0, from.Out());
      if (SUCCEEDED(hr)) {
        hr = frame.target->OpenStorage(st.pwcsName, nullptr, kWriteMode, nullptr, 0, to.Out());
        // An existing target storage is merged into; only a missing one is created.
        if (hr == STG_E_FILENOTFOUND) hr = frame.target->CreateStorage(st.pwcsName, kWriteMode, 0, 0, to.Out());
      }
      if (SUCCEEDED(hr)) hr = CopyStorageAttributes(from.Get(), to.Get());
      if (SUCCEEDED(hr)) hr = from->EnumElements(0, nullptr, 0, children.Out());
      if (SUCCEEDED(hr)) {
        // The raw pointers are read before the moves below empty to and from.
        IStorage* const opened = from.Get();
        IStorage* const made = to.Get();
        stack.push_back(Frame{opened, made, std::move(to), std::move(from), std::move(children)});
      }
    }
    // Reached for both element kinds and on failure, so every name returned by Next is freed once.
    CoTaskMemFree(st.pwcsName);
  }
  // The innermost storages go first.
  while (!stack.empty()) stack.pop_back();
  return hr;
}

HRESULT CopyElement(IStorage* sourceParent, const OLECHAR* name, IStorage* targetParent, const OLECHAR* newName) {
  HRESULT hr = CopyStream(sourceParent, name, targetParent, newName, 0);
  // Only STG_E_FILENOTFOUND moves on to the storage attempt. Any other result, including
  // STG_E_FILEALREADYEXISTS from CreateStream without STGM_CREATE, is returned.
  if (hr != STG_E_FILENOTFOUND) return hr;
  ComRef<IStorage> from;
  ComRef<IStorage> to;
  hr = sourceParent->OpenStorage(name, nullptr, kReadMode, nullptr, 0, from.Out());
  // Without STGM_CREATE, an existing newName fails here with no change to the target.
  if (SUCCEEDED(hr)) hr = targetParent->CreateStorage(newName, kWriteMode, 0, 0, to.Out());
  if (SUCCEEDED(hr)) hr = CopyStorageContents(from.Get(), 0, nullptr, nullptr, to.Get());
  return hr;
}

}  // namespace cfb
