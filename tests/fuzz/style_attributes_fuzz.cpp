// Reads arbitrary bytes as a stored style attribute set. A set that reads is
// used as the style library uses one: compared with a default set and with a
// copy, assigned into another set, written back and read again, and freed,
// so that the sanitizers see every access and every leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/com.h"
#include "services/obrant/startup.h"
#include "services/obrant/styles/style_attribute_set.h"
#include "services/obrant/styles/style_change_masks.h"

namespace {

IStream* StreamOver(const uint8_t* data, size_t size) {
  IStream* stream = nullptr;
  if (CreateStreamOnHGlobal(nullptr, TRUE, &stream) != S_OK) return nullptr;
  ULONG written = 0;
  if (size != 0) stream->Write(data, ULONG(size), &written);
  LARGE_INTEGER start;
  start.QuadPart = 0;
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  return stream;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A registry of its own that does not exist: every setting is its default.
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/vnfacet-fuzz-registry-" +
                     std::to_string(getpid()) + ".txt";
  setenv("VNFACET_REGISTRY", path.c_str(), 1);
  // Stored image names that cannot be opened send the texture records to the
  // image search, whose last step looks along PATH: without it each run
  // stays short.
  setenv("PATH", "", 1);
  StartServices();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IStream* stream = StreamOver(data, size);
  if (stream == nullptr) return 0;
  StyleAttributeSet set;
  if (set.ReadAttributes(stream) == S_OK) {
    StyleAttributeSet defaults;
    AttributeDifference(set, defaults);
    if (StyleAttributeSet* copy = StyleAttributeSet::CreateCopy(set)) {
      AttributeDifference(*copy, set);
      AssignAttributes(defaults, *copy);
      delete copy;
    }
    IStream* out = nullptr;
    if (CreateStreamOnHGlobal(nullptr, TRUE, &out) == S_OK) {
      if (set.WriteAttributes(out) == S_OK) {
        LARGE_INTEGER start;
        start.QuadPart = 0;
        out->Seek(start, STREAM_SEEK_SET, nullptr);
        StyleAttributeSet again;
        again.ReadAttributes(out);
      }
      out->Release();
    }
  }
  stream->Release();
  return 0;
}
