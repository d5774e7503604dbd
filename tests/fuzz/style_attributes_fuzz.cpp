// Reads arbitrary bytes as a stored style attribute set. A set that reads is
// used as the style library uses one: compared with a default set and with a
// copy, assigned into another set, described as a material and as a view
// style in both text forms, written back and read again, and freed, so that
// the sanitizers see every access and every leak.
#include <cstddef>
#include <cstdint>

#include "platform/com.h"
#include "services/obrant/styles/style_attribute_set.h"
#include "services/obrant/styles/style_change_masks.h"
#include "services/obrant/styles/style_description_text.h"
#include "services/obrant/styles/style_registry.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartServicesForStyleFuzzing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IStream* stream = StreamOverBytes(data, size);
  if (stream == nullptr) return 0;
  StyleAttributeSet set;
  if (set.ReadAttributes(stream) == S_OK) {
    StyleAttributeSet defaults;
    AttributeDifference(set, defaults);
    if (StyleAttributeSet* copy = StyleAttributeSet::CreateCopy(set)) {
      AttributeDifference(*copy, set);
      AssignAttributes(defaults, *copy);
      // The entries share the copy; the last of them frees it.
      StyleEntry material(kStyleMaterial, 0x80000001u, "material", copy, nullptr, 0);
      StyleEntry view(kStyleViewStyle, 0x80000002u, "view", copy, nullptr, 0);
      for (DescriptionMode mode : {DescriptionMode::OneLine, DescriptionMode::Tagged}) {
        DescribeStyle(&material, mode);
        DescribeStyle(&view, mode);
      }
    }
    IStream* out = nullptr;
    if (CreateStreamOnHGlobal(nullptr, TRUE, &out) == S_OK) {
      if (set.WriteAttributes(out) == S_OK) {
        RewindStream(out);
        StyleAttributeSet again;
        again.ReadAttributes(out);
      }
      out->Release();
    }
  }
  stream->Release();
  return 0;
}
