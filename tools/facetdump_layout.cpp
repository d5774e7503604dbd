#include "facetdump_layout.h"

#include <memory>
#include <new>
#include <string>

#include "facetdump_failure.h"
#include "platform/com_ref.h"
#include "platform/storage.h"
#include "platform/text.h"

namespace {

const DWORD kRootMode = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ;
const DWORD kChildMode = STGM_SHARE_EXCLUSIVE | STGM_READ;
// atol's 32-bit limit, which the reader's id parsing keeps.
const ULONG kLongMax = 0x7FFFFFFF;

char16_t Lower(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? char16_t(unit - u'A' + u'a') : unit; }

// The reader compares the name's last three characters after a trip through
// the ANSI code page, in which a character outside it becomes '?'.
bool IsBodyStreamName(const OLECHAR* name) {
  char ansi[128];
  OLECHAR back[128];
  if (WideCharToMultiByte(CP_ACP, 0, name, -1, ansi, int(sizeof ansi), nullptr, nullptr) <= 0 ||
      MultiByteToWideChar(CP_ACP, 0, ansi, -1, back, int(sizeof back / sizeof back[0])) <= 0)
    return false;
  const std::u16string text(back);
  return text.size() >= 3 && Lower(text[text.size() - 3]) == u'p' && text[text.size() - 2] == u'_' &&
         Lower(text[text.size() - 1]) == u'b';
}

ULONG BodyIdOf(const std::u16string& name) {
  std::u16string prefix = name.substr(0, 6);
  for (char16_t& unit : prefix) unit = Lower(unit);
  if (prefix == u"stream") return 0;
  size_t digit = 0;
  while (digit < name.size() && (name[digit] < u'0' || name[digit] > u'9')) ++digit;
  const size_t end = name.size() >= 4 ? name.size() - 4 : 0;
  ULONG id = 0;
  for (size_t i = digit; i < end && name[i] >= u'0' && name[i] <= u'9'; ++i)
    id = id > (kLongMax - ULONG(name[i] - u'0')) / 10 ? kLongMax : id * 10 + ULONG(name[i] - u'0');
  return id;
}

// A failure that leaves the document's layout unknown rather than absent: it
// may hold what could not be read.
bool IsReadFailure(HRESULT hr) { return IsShortage(hr) || hr == STG_E_READFAULT; }

// display is NULL when it did not open, with the reason in opened; a read
// failure that leaves the answer unknown goes to *failure.
DocumentLayout::Cache CacheOf(IStorage* display, HRESULT opened, ULONG id, HRESULT* failure) {
  if (display == nullptr)
    return opened == STG_E_FILENOTFOUND ? DocumentLayout::Cache::kNoDisplay : DocumentLayout::Cache::kUnknown;
  const std::string text = "Cache" + std::to_string(id);
  const std::u16string name(text.begin(), text.end());
  ComRef<IStorage> cache;
  HRESULT hr = display->OpenStorage(name.c_str(), nullptr, kChildMode, nullptr, 0, cache.Out());
  if (SUCCEEDED(hr)) return DocumentLayout::Cache::kPresent;
  if (IsReadFailure(hr)) *failure = hr;
  if (hr != STG_E_FILENOTFOUND) return DocumentLayout::Cache::kUnknown;
  // With the setting UseUnifiedCache the reader looks into this image first.
  ComRef<IStream> unified;
  hr = display->OpenStream(u"UnifiedCache", nullptr, kChildMode, 0, unified.Out());
  if (IsReadFailure(hr)) *failure = hr;
  if (hr != STG_E_FILENOTFOUND) return DocumentLayout::Cache::kUnknown;
  return DocumentLayout::Cache::kMissing;
}

}  // namespace

HRESULT ReadBodyIds(IStorage* root, std::vector<ULONG>* ids) {
  ComRef<IStorage> store;
  ComRef<IEnumSTATSTG> elements;
  HRESULT hr = root->OpenStorage(u"BODYSTORE", nullptr, kChildMode, nullptr, 0, store.Out());
  if (hr == STG_E_FILENOTFOUND) return S_OK;
  if (SUCCEEDED(hr)) hr = store->EnumElements(0, nullptr, 0, elements.Out());
  if (FAILED(hr)) return hr;
  for (;;) {
    STATSTG element = {};
    ULONG fetched = 0;
    hr = elements->Next(1, &element, &fetched);
    if (hr != S_OK || fetched != 1) return FAILED(hr) ? hr : S_OK;
    // The name is freed whether or not the id fits into memory.
    const std::unique_ptr<OLECHAR, decltype(&CoTaskMemFree)> name(element.pwcsName, CoTaskMemFree);
    if (element.type == STGTY_STREAM && name != nullptr && IsBodyStreamName(name.get()))
      ids->push_back(BodyIdOf(name.get()));
  }
}

DocumentLayout::DocumentLayout(BSTR name, LONG bodyCount) {
  try {
    result_ = Read(name, bodyCount);
  } catch (const std::bad_alloc&) {
    result_ = E_OUTOFMEMORY;
  }
  // The storage's shortage is the same shortage.
  if (result_ == STG_E_INSUFFICIENTMEMORY) result_ = E_OUTOFMEMORY;
  if (FAILED(result_)) bodies_.clear();
}

HRESULT DocumentLayout::Read(BSTR name, LONG bodyCount) {
  failedStep_ = "open the document again";
  ComRef<IStorage> root;
  // The reader opened the same file a moment ago: any failure now is one of
  // reading it, not a property of the document.
  HRESULT hr = StgOpenStorage(name, nullptr, kRootMode, nullptr, 0, root.Out());
  if (FAILED(hr) || !root) return FAILED(hr) ? hr : E_UNEXPECTED;
  failedStep_ = "list the body streams of BODYSTORE";
  std::vector<ULONG> ids;
  hr = ReadBodyIds(root.Get(), &ids);
  // Damage is told by the reader's own answers; only a failure to read
  // leaves the layout unknown.
  if (IsReadFailure(hr)) return hr;
  if (ids.size() != size_t(bodyCount < 0 ? 0 : bodyCount)) return S_OK;
  failedStep_ = "look up the render caches in Display";
  ComRef<IStorage> display;
  const HRESULT opened = root->OpenStorage(u"Display", nullptr, kChildMode, nullptr, 0, display.Out());
  if (IsReadFailure(opened)) return opened;
  for (ULONG id : ids) {
    hr = S_OK;
    bodies_.push_back(Body{id, CacheOf(display.Get(), opened, id, &hr)});
    if (FAILED(hr)) return hr;
  }
  failedStep_ = nullptr;
  return S_OK;
}

bool DocumentLayout::BodyId(LONG body, ULONG* id) const {
  if (body < 1 || size_t(body) > bodies_.size()) return false;
  *id = bodies_[size_t(body) - 1].id;
  return true;
}

DocumentLayout::Cache DocumentLayout::BodyCache(LONG body) const {
  return body >= 1 && size_t(body) <= bodies_.size() ? bodies_[size_t(body) - 1].cache : Cache::kUnknown;
}
