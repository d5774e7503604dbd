#include "facetdump_styles.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/text.h"
#include "facetdump_source.h"

namespace {

// A BSTR returned by the library, freed with the holder.
class OutText {
 public:
  OutText() = default;
  ~OutText() { SysFreeString(text_); }
  OutText(const OutText&) = delete;
  OutText& operator=(const OutText&) = delete;
  BSTR* Out() {
    SysFreeString(text_);
    text_ = nullptr;
    return &text_;
  }
  // UTF-8 in double quotes; "none" for a NULL text.
  std::string Quoted() const {
    if (text_ == nullptr) return "none";
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text_, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return "\"\"";
    std::string utf8(size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text_, -1, &utf8[0], bytes, nullptr, nullptr);
    utf8.resize(size_t(bytes - 1));
    return "\"" + utf8 + "\"";
  }

 private:
  BSTR text_ = nullptr;
};

const char* TypeName(SHORT type) {
  switch (type) {
    case 1:
      return "material";
    case 2:
      return "view style";
    default:
      return "no group";
  }
}

const char* SkyboxName(SHORT type) {
  switch (type) {
    case 3:
      return "environment box";
    case 2:
      return "single image";
    case 1:
      return "sphere map";
    default:
      return "none";
  }
}

// Bit 1: the surface casts shadows, bit 2: it receives them.
const char* ShadowsName(INT shadows) {
  static const char* const kNames[4] = {"none", "cast", "received", "cast and received"};
  return kNames[shadows & 3];
}

unsigned Rgb(LONG colour) { return unsigned(colour) & 0xFFFFFF; }

bool DumpTexture(IStyleLibrary* library, ULONG id, bool bump, Failure& failure) {
  OutText file;
  INT units = 0, mirror = 0;
  float rotation = 0, scaleX = 0, scaleY = 0, offsetX = 0, offsetY = 0, weight = 0;
  VARIANT_BOOL transparent = VARIANT_FALSE;
  LONG transparentColour = 0;
  const bool read =
      bump ? failure.Check("StyleBumpmap", library->StyleBumpmap(id, file.Out(), &units, &rotation, &scaleX, &scaleY,
                                                               &offsetX, &offsetY, &weight, &mirror))
           : failure.Check("StyleTexture", library->StyleTexture(id, file.Out(), &units, &rotation, &scaleX, &scaleY,
                                                               &offsetX, &offsetY, &weight, &mirror, &transparent,
                                                               &transparentColour));
  if (!read) return false;
  std::printf("    %s: file %s, %s units, rotation %g, scale (%g, %g), offset (%g, %g), %s %g, mirror %d",
              bump ? "Bump map" : "Texture", file.Quoted().c_str(), units != 0 ? "world" : "surface", rotation,
              scaleX, scaleY, offsetX, offsetY, bump ? "height" : "weight", weight, int(mirror));
  if (!bump && transparent != VARIANT_FALSE) std::printf(", transparent colour 0x%06X", Rgb(transparentColour));
  std::printf("\n");
  return true;
}

bool DumpSkybox(IStyleLibrary* library, ULONG id, Failure& failure) {
  SHORT type = 0, sides = 0;
  if (!failure.Check("StyleSkyboxType", library->get_StyleSkyboxType(id, &type)) ||
      !failure.Check("StyleSkyboxSideCount", library->get_StyleSkyboxSideCount(id, &sides)))
    return false;
  std::printf("    Skybox: %s, %d side%s", SkyboxName(type), int(sides), sides == 1 ? "" : "s");
  for (INT side = 1; side <= sides; ++side) {
    OutText file;
    if (!failure.Check("StyleSkyboxSideFilename", library->get_StyleSkyboxSideFilename(id, side, file.Out())))
      return false;
    std::printf("%s%s", side == 1 ? ": " : ", ", file.Quoted().c_str());
  }
  // Only an environment box has an orientation; without a skybox the
  // library answers the default one, which says nothing about the style.
  if (type == 3) {
    float azimuth = 0, altitude = 0, roll = 0, fieldOfView = 0;
    if (!failure.Check("StyleSkyboxOrientation",
                     library->StyleSkyboxOrientation(id, &azimuth, &altitude, &roll, &fieldOfView)))
      return false;
    std::printf("; azimuth %g, altitude %g, roll %g, field of view %g", azimuth, altitude, roll, fieldOfView);
  }
  std::printf("\n");
  return true;
}

bool DumpStyle(IStyleLibrary* library, ULONG id, Failure& failure) {
  VARIANT_BOOL exists = VARIANT_FALSE;
  if (!failure.Check("StyleExists", library->get_StyleExists(id, &exists))) return false;
  if (exists == VARIANT_FALSE) {
    std::printf("  Style %u (0x%08X): not in the document\n", unsigned(id), unsigned(id));
    return true;
  }
  SHORT type = 0;
  OutText name, description;
  if (!failure.Check("StyleType", library->get_StyleType(id, &type)) ||
      !failure.Check("StyleName", library->get_StyleName(id, name.Out())) ||
      !failure.Check("StyleDescription", library->get_StyleDescription(id, description.Out())))
    return false;
  std::printf("  Style %u (0x%08X): %s, name %s\n", unsigned(id), unsigned(id), TypeName(type), name.Quoted().c_str());
  std::printf("    Description: %s\n", description.Quoted().c_str());

  LONG diffuse = 0, specular = 0, ambient = 0, emission = 0;
  float shininess = 0, alpha = 0, reflectivity = 0, refraction = 0;
  INT shadows = 0;
  if (!failure.Check("StyleSurface",
                   library->StyleSurface(id, &diffuse, &specular, &ambient, &emission, &shininess, &alpha)) ||
      !failure.Check("StyleSurfaceEx", library->StyleSurfaceEx(id, &reflectivity, &refraction, &shadows)))
    return false;
  std::printf("    Surface: diffuse 0x%06X, specular 0x%06X, ambient 0x%06X, emission 0x%06X, shininess %g, alpha %g\n",
              Rgb(diffuse), Rgb(specular), Rgb(ambient), Rgb(emission), shininess, alpha);
  std::printf("             reflectivity %g, refraction %g, shadows %s\n", reflectivity, refraction,
              ShadowsName(shadows));
  if (!DumpTexture(library, id, false, failure) || !DumpTexture(library, id, true, failure)) return false;

  LONG colour = 0, pattern = 0, scale = 0;
  float width = 0;
  if (!failure.Check("StyleWireframe", library->StyleWireframe(id, &colour, &width, &pattern, &scale))) return false;
  std::printf("    Wireframe: colour 0x%06X, width %g, pattern 0x%04X, scale %d\n", Rgb(colour), width,
              unsigned(pattern), int(scale));
  return DumpSkybox(library, id, failure);
}

}  // namespace

void StyleIdList::Add(ULONG id) {
  if (std::find(ids_.begin(), ids_.end(), id) == ids_.end()) ids_.push_back(id);
}

bool DumpStyles(BSTR name, const StyleIdList& ids, Failure& failure) {
  IStyleLibrary* library = nullptr;
  if (!failure.Check("create the style library", CreateStyleLibrary(&library))) return false;
  bool ok = failure.Check("StyleLibrary Open", library->Open(name));
  if (ok) {
    std::printf("Styles: %d used\n", int(ids.ids().size()));
    for (ULONG id : ids.ids()) {
      ok = DumpStyle(library, id, failure);
      if (!ok) break;
    }
  }
  if (ok) ok = failure.Check("StyleLibrary Close", library->Close());
  library->Release();
  return ok;
}
