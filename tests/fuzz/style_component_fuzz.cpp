// Reads arbitrary bytes as a style component or, when the first byte is odd,
// as a bare texture map record. What loads is used as the style readers use
// it: compared, copied, written back and read again, and then freed, so that
// the sanitizers see every access and every leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/com.h"
#include "services/obrant/startup.h"
#include "services/obrant/styles/style_component.h"
#include "services/obrant/styles/texture_map_record.h"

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

template <class Record>
void WriteAndReadBack(const Record& record, Record* again) {
  IStream* out = nullptr;
  if (CreateStreamOnHGlobal(nullptr, TRUE, &out) != S_OK) return;
  if (SUCCEEDED(record.Save(out))) {
    LARGE_INTEGER start;
    start.QuadPart = 0;
    out->Seek(start, STREAM_SEEK_SET, nullptr);
    again->Load(out);
  }
  out->Release();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A registry of its own that does not exist: every setting is its default.
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/vnfacet-fuzz-registry-" +
                     std::to_string(getpid()) + ".txt";
  setenv("VNFACET_REGISTRY", path.c_str(), 1);
  // A stored name that cannot be opened sends the record to the image search,
  // whose last step looks along PATH: without it each run stays short, and
  // the search's own steps are still taken.
  setenv("PATH", "", 1);
  StartServices();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  IStream* stream = StreamOver(data + 1, size - 1);
  if (stream == nullptr) return 0;
  if (data[0] & 1) {
    TextureMapRecord record;
    if (record.Load(stream) == S_OK) {
      TextureMapRecord copy;
      copy.Assign(record);
      copy.IsEqual(record);
      TextureMapRecord again;
      WriteAndReadBack(record, &again);
      again.IsEqual(record);
    }
  } else {
    StyleComponent component(0, 0, nullptr);
    component.Load(stream);
    if (StyleComponent* clone = component.Clone()) {
      clone->IsEqual(component);
      StyleComponent again(0, 0, nullptr);
      WriteAndReadBack(*clone, &again);
      again.Assign(component);
      again.IsEqual(*clone);
      delete clone;
    }
  }
  stream->Release();
  return 0;
}
