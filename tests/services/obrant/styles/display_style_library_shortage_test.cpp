// The display style library when memory runs out while it makes a style:
// AddStyle, ModifyStyle and the style of a packed code that FindStyleById
// makes on demand, failed at each of their allocations in turn.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "services/obrant/styles/description_attribute.h"
#include "services/obrant/styles/display_style_library.h"
#include "services/obrant/styles/same_style.h"
#include "services/obrant/styles/style_component.h"
#include "services/obrant/styles/style_descriptions.h"
#include "services/obrant/styles/style_registry.h"
#include "services/obrant/styles/texture_map_record.h"
#include "tests/services/obrant/styles/rich_style_set.h"
#include "tests/support/allocation_faults.h"
#include "tests/support/com_ref.h"

namespace {

using vnf_test::ComRef;

constexpr ULONG kId = 0x80000007;
constexpr ULONG kPackedCode = 0x4016F0A5;

// The rich set with a texture, which takes allocations of its own when a
// style is built from it.
std::unique_ptr<StyleAttributeSet> TexturedSet() {
  std::unique_ptr<StyleAttributeSet> set(vnf_test::RichSet());
  TextureMapRecord* map = new TextureMapRecord;
  map->SetFileName(u"grain.png");
  map->scaleU = 2;
  set->components.SetAtGrow(0, new StyleComponent(kComponentTexture, kComponentTextureMap, map));
  return set;
}

// One way of making or changing the style of an id, on a library that holds
// a default material under kId beforehand.
struct Making {
  const char* what;
  ULONG id;  // the style it leaves
  std::function<HRESULT(IDisplayStyleLibrary*, StyleEntry* target)> call;
};

// The style of id, or "missing"; its kind, name and whether its set is the
// one given.
std::string Describe(IDisplayStyleLibrary* library, ULONG id, const StyleAttributeSet* set) {
  StyleEntry* entry = nullptr;
  if (library->FindStyleById(id, &entry) != S_OK || entry == nullptr || entry->data == nullptr) return "missing";
  return std::to_string(entry->kind) + " " + entry->name.AnsiText() +
         (set != nullptr && IsSameStyle(*entry->data, *set) ? " same" : " other");
}

// Each allocation of each call fails in turn: the call answers E_OUTOFMEMORY
// or what it answers with memory, never E_FAIL or a style left out; made
// again after E_OUTOFMEMORY it gives that answer and the same style, and no
// entry outlives the library.
TEST(StyleLibraryShortage, MakingAStyleAnswersEveryShortage) {
  const std::unique_ptr<StyleAttributeSet> textured = TexturedSet();
  MaterialRecord material;
  material.diffuse = ColorRGBA(0, 0, 1, 1);
  material.components.SetAtGrow(0, new StyleComponent(kComponentBumpMap, kComponentTextureMap, new TextureMapRecord));
  // A material and a view style described as the host describes them, each
  // with a texture, the view style with fog.
  TextureAttribute texture = {};
  texture.fileName = u"wood.bmp";
  texture.scaleU = texture.scaleV = 1.0f;
  const DescriptionAttribute textureItem = {kAttributeTexture, nullptr, sizeof texture, &texture};
  SurfaceDescription surface = {};
  surface.header = 1;
  surface.diffuse[2] = 1.0f;
  surface.opacity = 1.0f;
  surface.attributes = &textureItem;
  MaterialDescription materialDescription = {1, 1, nullptr, &surface, 0};
  const FogDescription fog = {2, 0.5f, 1.0f, 9.0f, ColorRGBA(0, 1, 0, 1)};
  ViewStyleDescription view = {};
  view.material = materialDescription;
  view.transparencyModifier = 1.0f;
  view.fogSwitch = 1;
  view.fog = &fog;
  view.attributes = &textureItem;
  const Making makings[] = {
      {"AddStyle of a copied set", kId + 1,
       [&](IDisplayStyleLibrary* l, StyleEntry*) {
         return l->AddStyle(kId + 1, "copy", kStyleFullAttributes, textured.get(), nullptr);
       }},
      {"AddStyle of a material record", kId + 1,
       [&](IDisplayStyleLibrary* l, StyleEntry*) {
         return l->AddStyle(kId + 1, "record", kStyleMaterialFromRecord, &material, nullptr);
       }},
      {"AddStyle of a material description", kId + 1,
       [&](IDisplayStyleLibrary* l, StyleEntry*) {
         return l->AddStyle(kId + 1, "described", kStyleMaterialWithViewFlag, &materialDescription, nullptr);
       }},
      {"AddStyle of a view style", kId + 1,
       [&](IDisplayStyleLibrary* l, StyleEntry*) {
         return l->AddStyle(kId + 1, "view", kStyleViewStyle, &view, nullptr);
       }},
      {"the style of a packed code", kPackedCode,
       [&](IDisplayStyleLibrary* l, StyleEntry*) { return l->FindStyleById(kPackedCode, nullptr); }},
      {"ModifyStyle to a copied set", kId,
       [&](IDisplayStyleLibrary* l, StyleEntry* target) {
         return l->ModifyStyle(target, kStyleFullAttributes, textured.get());
       }},
      {"ModifyStyle to a material description", kId,
       [&](IDisplayStyleLibrary* l, StyleEntry* target) {
         return l->ModifyStyle(target, kStyleMaterialWithViewFlag, &materialDescription);
       }},
      {"ModifyStyle to a view style", kId,
       [&](IDisplayStyleLibrary* l, StyleEntry* target) {
         return l->ModifyStyle(target, kStyleViewStyle, &view);
       }},
  };
  const ULONG entriesBefore = GetStyleRegistry()->entryCount();
  for (const Making& making : makings) {
    SCOPED_TRACE(making.what);
    auto library = [] {
      ComRef<IDisplayStyleLibrary> made(OpenDisplayStyleLibrary(nullptr, TRUE));
      StyleEntry* target = nullptr;
      EXPECT_EQ(made->AddStyle(kId, "target", kStyleDefaultMaterial, nullptr, &target), S_OK);
      return std::make_pair(std::move(made), target);
    };
    auto [reference, referenceTarget] = library();
    ASSERT_EQ(making.call(reference.Get(), referenceTarget), S_OK);
    StyleEntry* made = nullptr;
    ASSERT_EQ(reference->FindStyleById(making.id, &made), S_OK);
    const std::string expected = Describe(reference.Get(), making.id, made->data);
    long k = 0;
    for (;; ++k) {
      SCOPED_TRACE(testing::Message() << "allocation " << k << " fails");
      // Named, not bound: a lambda may not capture a structured binding.
      auto fresh = library();
      ComRef<IDisplayStyleLibrary>& tried = fresh.first;
      StyleEntry* const target = fresh.second;
      vnf_test::AllocationShortage shortage(k);
      const HRESULT hr = shortage.Run([&] { return making.call(tried.Get(), target); });
      if (!shortage.Spent()) {
        EXPECT_EQ(hr, S_OK);
        break;
      }
      ASSERT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << std::hex << hr;
      if (hr == E_OUTOFMEMORY) {
        ASSERT_EQ(making.call(tried.Get(), target), S_OK);
      }
      EXPECT_EQ(Describe(tried.Get(), making.id, made->data), expected);
    }
    EXPECT_GT(k, 0);
  }
  EXPECT_EQ(GetStyleRegistry()->entryCount(), entriesBefore);
}

}  // namespace
