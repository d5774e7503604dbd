#include "facetdump_damage.h"

#include <vector>

#include "facetdump_layout.h"
#include "facetdump_text.h"
#include "platform/com_ref.h"

namespace {

const DWORD kChildMode = STGM_SHARE_EXCLUSIVE | STGM_READ;

// The streams of a body's render cache, in the order the reader reads them.
const char* const kCacheStreams[] = {"Info", "L0-T0", "L0-T1", "L1-T0", "L1-T1", "L2-T0", "L2-T1"};

// What a lookup or a listing answers for damage: the element may be there
// all the same. Any other failure is a missing element, which the library
// takes as such.
bool IsDamage(HRESULT hr) { return hr == STG_E_DOCFILECORRUPT || hr == STG_E_READFAULT; }

std::u16string Wide(const std::string& name) { return std::u16string(name.begin(), name.end()); }

class PartWalk {
 public:
  // Notes path's problem when hr is one and none was noted before; true
  // while none is.
  bool Check(const std::string& path, HRESULT hr, bool (*problem)(HRESULT)) {
    if (found_.empty() && problem(hr)) found_ = path + " cannot be read: " + ResultText(hr);
    return found_.empty();
  }

  // The storage name of parent, NULL when it is missing or damaged.
  ComRef<IStorage> Storage(IStorage* parent, const std::string& path, const std::string& name) {
    ComRef<IStorage> child;
    if (parent == nullptr) return child;
    const HRESULT hr = parent->OpenStorage(Wide(name).c_str(), nullptr, kChildMode, nullptr, 0, child.Out());
    Check(Join(path, name), hr, IsDamage);
    return child;
  }

  // Reads the stream name of parent to its end; a read fault is noted, bad
  // bytes are not (the library keeps what they leave).
  void Stream(IStorage* parent, const std::string& path, const std::string& name) {
    if (parent == nullptr) return;
    ComRef<IStream> stream;
    HRESULT hr = parent->OpenStream(Wide(name).c_str(), nullptr, kChildMode, 0, stream.Out());
    if (!Check(Join(path, name), hr, IsDamage) || FAILED(hr)) return;
    char buffer[65536];
    ULONG got = 0;
    do {
      hr = stream->Read(buffer, sizeof buffer, &got);
    } while (SUCCEEDED(hr) && got != 0);
    Check(Join(path, name), hr, [](HRESULT result) { return result == STG_E_READFAULT; });
  }

  const std::string& found() const { return found_; }

 private:
  static std::string Join(const std::string& path, const std::string& name) {
    return path.empty() ? name : path + "/" + name;
  }

  std::string found_;
};

}  // namespace

std::string DamagedPart(IStorage* root) {
  PartWalk walk;
  std::vector<ULONG> ids;
  if (!walk.Check("BODYSTORE", ReadBodyIds(root, &ids), IsDamage)) return walk.found();
  const ComRef<IStorage> display = walk.Storage(root, "", "Display");
  const ComRef<IStorage> styles = walk.Storage(display.Get(), "Display", "Styles");
  walk.Stream(styles.Get(), "Display/Styles", "DefaultStyles");
  walk.Stream(styles.Get(), "Display/Styles", "Library0");
  for (ULONG id : ids) {
    const std::string name = "Cache" + std::to_string(id);
    const ComRef<IStorage> cache = walk.Storage(display.Get(), "Display", name);
    for (const char* stream : kCacheStreams) walk.Stream(cache.Get(), "Display/" + name, stream);
  }
  // Read first when the setting UseUnifiedCache is on.
  walk.Stream(display.Get(), "Display", "UnifiedCache");
  return walk.found();
}
