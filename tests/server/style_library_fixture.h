// Documents with display styles for the StyleLibrary tests, written by the
// system's own writers: the styles are added to a display style library,
// whose Save writes them as the document's "Display/Styles/Library0".
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/automation.h"
#include "platform/storage.h"
#include "server/style_library.h"
#include "services/obrant/graphics/vector3.h"
#include "services/obrant/styles/skybox_record.h"
#include "services/obrant/styles/style_attribute_set.h"
#include "services/obrant/styles/style_component.h"
#include "services/obrant/styles/style_registry.h"
#include "services/obrant/styles/texture_map_record.h"
#include "tests/support/compound_file_builder.h"
#include "tests/support/scratch_folder.h"

namespace vnf_style_test {

constexpr DWORD kCreateMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

struct TextureSpec {
  std::u16string file;
  ULONG flags = 0;
  float scaleU = 1, scaleV = 1, offsetU = 0, offsetV = 0, rotation = 0, weight = 1;
  ColorRGBA transparentColor = ColorRGBA(0, 0, 0, 1);
};

inline void AddComponent(StyleAttributeSet& set, ULONG id, ULONG kind, void* record) {
  set.components.SetAtGrow(set.components.GetSize(), new StyleComponent(id, kind, record));
}

inline void AddTexture(StyleAttributeSet& set, ULONG id, const TextureSpec& spec) {
  TextureMapRecord* map = new TextureMapRecord;
  map->SetFileName(spec.file.empty() ? nullptr : spec.file.c_str());
  map->flags = spec.flags;
  map->scaleU = spec.scaleU;
  map->scaleV = spec.scaleV;
  map->offsetU = spec.offsetU;
  map->offsetV = spec.offsetV;
  map->rotation = spec.rotation;
  map->weight = spec.weight;
  map->transparentColor = spec.transparentColor;
  AddComponent(set, id, kComponentTextureMap, map);
}

// A skybox of kind with the sides' file names (front first; missing ones
// stay unnamed).
inline void AddSkybox(StyleAttributeSet& set, ULONG kind, const std::vector<std::u16string>& sides,
                      const Vector3& direction = Vector3(0, 1, 0), const Vector3& up = Vector3(0, 0, 1),
                      float fieldOfView = 90) {
  SkyboxRecord* sky = new SkyboxRecord;
  sky->kind = kind;
  for (size_t i = 0; i < sides.size() && i < size_t(SkyboxRecord::kSides); ++i)
    sky->sides[i].SetFileName(sides[i].c_str());
  sky->direction[0] = direction.x;
  sky->direction[1] = direction.y;
  sky->direction[2] = direction.z;
  sky->up[0] = up.x;
  sky->up[1] = up.y;
  sky->up[2] = up.z;
  sky->fieldOfView = fieldOfView;
  AddComponent(set, kComponentSkybox, kComponentSkyboxKind, sky);
}

// The styles of one document, each a full attribute set under a document
// id and a name.
class StyleDocument {
 public:
  StyleAttributeSet& Add(ULONG id, const std::string& name) {
    styles_.push_back({id, name, std::make_unique<StyleAttributeSet>()});
    return *styles_.back().set;
  }

  // The document at path, with the styles in Display/Styles/Library0, or
  // without that storage when withStyles is clear. An empty BODYSTORE stands
  // beside it, as in every document.
  HRESULT Write(const std::string& path, bool withStyles = true) const {
    IStorage* root = nullptr;
    HRESULT hr = StgCreateDocfile(vnf_test::Utf16(path).c_str(), kCreateMode, 0, &root);
    if (FAILED(hr)) return hr;
    IStorage* bodies = nullptr;
    IStorage* display = nullptr;
    IStorage* styles = nullptr;
    hr = root->CreateStorage(u"BODYSTORE", kCreateMode, 0, 0, &bodies);
    if (SUCCEEDED(hr)) hr = root->CreateStorage(u"Display", kCreateMode, 0, 0, &display);
    if (SUCCEEDED(hr) && withStyles) hr = display->CreateStorage(u"Styles", kCreateMode, 0, 0, &styles);
    if (SUCCEEDED(hr) && withStyles) hr = SaveLibrary(styles);
    for (IStorage* storage : {styles, display, bodies})
      if (storage != nullptr) storage->Release();
    if (SUCCEEDED(hr)) hr = root->Commit(STGC_DEFAULT);
    root->Release();
    return hr;
  }

 private:
  struct Style {
    ULONG id;
    std::string name;
    std::unique_ptr<StyleAttributeSet> set;
  };

  HRESULT SaveLibrary(IStorage* styles) const {
    IDisplayStyleLibrary* library = OpenDisplayStyleLibrary(nullptr, TRUE);
    if (library == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = S_OK;
    for (const Style& style : styles_) {
      hr = library->AddStyle(style.id, style.name.c_str(), kStyleFullAttributes, style.set.get(), nullptr);
      if (FAILED(hr)) break;
    }
    if (SUCCEEDED(hr)) hr = library->Save(styles, 0);
    library->Release();
    return hr;
  }

  std::vector<Style> styles_;
};

// A BSTR owned by the test; NULL text gives a NULL BSTR.
class Bstr {
 public:
  explicit Bstr(const std::string& text) : text_(SysAllocString(vnf_test::Utf16(text).c_str())) {}
  Bstr() = default;
  ~Bstr() { SysFreeString(text_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return text_; }
  BSTR* Out() {
    SysFreeString(text_);
    text_ = nullptr;
    return &text_;
  }
  // The text as UTF-16, "(null)" for a NULL BSTR.
  std::u16string Text() const { return text_ != nullptr ? std::u16string(text_) : u"(null)"; }

 private:
  BSTR text_ = nullptr;
};

// A test's own folder and a StyleLibrary made for it.
class StyleLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = new ComObject<StyleLibrary>;
    library_->AddRef();
  }
  void TearDown() override { library_->Release(); }

  std::string Write(const std::string& file, const StyleDocument& document, bool withStyles = true) {
    const std::string path = scratch_.PathOf(file);
    EXPECT_EQ(document.Write(path, withStyles), S_OK) << path;
    return path;
  }
  HRESULT Open(const std::string& path) { return library_->Open(Bstr(path).get()); }

  vnf_test::ScratchFolder scratch_{"vnf-style"};
  StyleLibrary* library_ = nullptr;
};

}  // namespace vnf_style_test
