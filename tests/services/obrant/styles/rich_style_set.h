// A style set for the style library tests with something in every part the
// stream stores, each of which the registry copies with its own allocations.
#pragma once

#include "services/obrant/styles/fog_record.h"
#include "services/obrant/styles/light_record.h"
#include "services/obrant/styles/style_attribute_set.h"

namespace vnf_test {

// A heap set, owned by the caller.
inline StyleAttributeSet* RichSet() {
  StyleAttributeSet* set = new StyleAttributeSet;
  set->diffuse = ColorRGBA(0.25f, 0.5f, 0.75f, 1.0f);
  set->shininess = 0.125f;
  set->hiddenLines.pattern = 0x00FF;
  set->antialias = 0x302;
  set->viewFlags = kViewFog;
  set->fog = new FogRecord;
  set->fog->density = 0.5f;
  LightRecord light{};
  light.bytes[0] = 7;
  set->lights.SetAtGrow(0, light);
  return set;
}

}  // namespace vnf_test
