/*
 * Prints, for each style id gathered in a StyleIdList, what an IStyleLibrary opened on the
 * document answers about it. DumpStyles creates the library, opens the named document, prints the
 * count line and walks the ids in first-use order. DumpStyle asks about existence, type, name,
 * description, surface, texture, bump map, wireframe and skybox, in that order. Every library call
 * goes through one shared Failure, and the first call it rejects ends the whole dump with false.
 */
#include "facetdump_styles.h"

#include <algorithm>
#include <string>

#include "facetdump_output.h"
#include "facetdump_source.h"
#include "facetdump_text.h"
#include "platform/com_ref.h"

namespace {

// A BSTR returned by the library, freed with the holder.
class OutText {
 public:
  OutText() = default;
  ~OutText() { SysFreeString(text_); }
  OutText(const OutText&) = delete;
  OutText& operator=(const OutText&) = delete;
  // Frees any text already held before giving out the slot, so one holder can take a second answer
  // without leaking the first.
  BSTR* Out() {
    SysFreeString(text_);
    text_ = nullptr;
    return &text_;
  }
  // UTF-8 in double quotes; "none" for a NULL text.
  std::string Quoted() const { return text_ == nullptr ? "none" : "\"" + BstrToUtf8(text_) + "\""; }

 private:
  BSTR text_ = nullptr;
};

// Types 1 and 2 get their names; every other value, 0 included, prints as "no group".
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
  // Masking to the low two bits keeps any INT inside the table: 2 gives "received", and so does 6.
  return kNames[shadows & 3];
}

// "(x, y)" of two floats.
std::string Pair(float x, float y) { return "(" + NumberText(x) + ", " + NumberText(y) + ")"; }

bool DumpTexture(IStyleLibrary* library, ULONG id, bool bump, Failure& failure) {
  OutText file;
  INT units = 0, mirror = 0;
  float rotation = 0, scaleX = 0, scaleY = 0, offsetX = 0, offsetY = 0, weight = 0;
  VARIANT_BOOL transparent = VARIANT_FALSE;
  LONG transparentColour = 0;
  // StyleBumpmap has no transparency outputs, so for a bump map transparent keeps VARIANT_FALSE
  // and no colour is printed.
  const bool read =
      bump ? failure.Check("StyleBumpmap", library->StyleBumpmap(id, file.Out(), &units, &rotation, &scaleX, &scaleY,
                                                               &offsetX, &offsetY, &weight, &mirror))
           : failure.Check("StyleTexture", library->StyleTexture(id, file.Out(), &units, &rotation, &scaleX, &scaleY,
                                                               &offsetX, &offsetY, &weight, &mirror, &transparent,
                                                               &transparentColour));
  if (!read) return false;
  // No newline yet, so the transparent colour can join this line; units 0 reads as surface, any
  // other value as world.
  Print("    %s: file %s, %s units, rotation %s, scale %s, offset %s, %s %s, mirror %d",
        bump ? "Bump map" : "Texture", file.Quoted().c_str(), units != 0 ? "world" : "surface",
        NumberText(rotation).c_str(), Pair(scaleX, scaleY).c_str(), Pair(offsetX, offsetY).c_str(),
        bump ? "height" : "weight", NumberText(weight).c_str(), int(mirror));
  if (!bump && transparent != VARIANT_FALSE)
    Print(", transparent colour %s", ColourText(transparentColour).c_str());
  Print("\n");
  return true;
}

bool DumpSkybox(IStyleLibrary* library, ULONG id, Failure& failure) {
  SHORT type = 0, sides = 0;
  if (!failure.Check("StyleSkyboxType", library->get_StyleSkyboxType(id, &type)) ||
      !failure.Check("StyleSkyboxSideCount", library->get_StyleSkyboxSideCount(id, &sides)))
    return false;
  Print("    Skybox: %s, %d side%s", SkyboxName(type), int(sides), sides == 1 ? "" : "s");
  // Sides are numbered from 1 when the library is asked; a count of 0 or less asks for no file
  // names and prints no colon.
  for (INT side = 1; side <= sides; ++side) {
    OutText file;
    if (!failure.Check("StyleSkyboxSideFilename", library->get_StyleSkyboxSideFilename(id, side, file.Out())))
      return false;
    // The first file follows ": " and each later one ", ", as in 2 sides: "a.jpg", "b.jpg".
    Print("%s%s", side == 1 ? ": " : ", ", file.Quoted().c_str());
  }
  // Only an environment box has an orientation; without a skybox the
  // library answers the default one, which says nothing about the style.
  if (type == 3) {
    float azimuth = 0, altitude = 0, roll = 0, fieldOfView = 0;
    if (!failure.Check("StyleSkyboxOrientation",
                     library->StyleSkyboxOrientation(id, &azimuth, &altitude, &roll, &fieldOfView)))
      return false;
    Print("; azimuth %s, altitude %s, roll %s, field of view %s", NumberText(azimuth).c_str(),
          NumberText(altitude).c_str(), NumberText(roll).c_str(), NumberText(fieldOfView).c_str());
  }
  Print("\n");
  return true;
}

bool DumpStyle(IStyleLibrary* library, ULONG id, Failure& failure) {
  VARIANT_BOOL exists = VARIANT_FALSE;
  if (!failure.Check("StyleExists", library->get_StyleExists(id, &exists))) return false;
  // A style the document lacks is reported and counts as success, so the dump goes on with the
  // next id.
  if (exists == VARIANT_FALSE) {
    Print("  Style %u (0x%08X): not in the document\n", unsigned(id), unsigned(id));
    return true;
  }
  SHORT type = 0;
  OutText name, description;
  if (!failure.Check("StyleType", library->get_StyleType(id, &type)) ||
      !failure.Check("StyleName", library->get_StyleName(id, name.Out())) ||
      !failure.Check("StyleDescription", library->get_StyleDescription(id, description.Out())))
    return false;
  // The id is shown in decimal and in hex, since 0x80000005 reads more plainly than 2147483653.
  Print("  Style %u (0x%08X): %s, name %s\n", unsigned(id), unsigned(id), TypeName(type), name.Quoted().c_str());
  Print("    Description: %s\n", description.Quoted().c_str());

  LONG diffuse = 0, specular = 0, ambient = 0, emission = 0;
  float shininess = 0, alpha = 0, reflectivity = 0, refraction = 0;
  INT shadows = 0;
  if (!failure.Check("StyleSurface",
                   library->StyleSurface(id, &diffuse, &specular, &ambient, &emission, &shininess, &alpha)) ||
      !failure.Check("StyleSurfaceEx", library->StyleSurfaceEx(id, &reflectivity, &refraction, &shadows)))
    return false;
  Print("    Surface: diffuse %s, specular %s, ambient %s, emission %s\n", ColourText(diffuse).c_str(),
        ColourText(specular).c_str(), ColourText(ambient).c_str(), ColourText(emission).c_str());
  Print("             shininess %s, alpha %s, reflectivity %s, refraction %s, shadows %s\n",
        NumberText(shininess).c_str(), NumberText(alpha).c_str(), NumberText(reflectivity).c_str(),
        NumberText(refraction).c_str(), ShadowsName(shadows));
  // A failure in the texture or bump map stops the style before its wireframe and skybox.
  if (!DumpTexture(library, id, false, failure) || !DumpTexture(library, id, true, failure)) return false;

  LONG colour = 0, pattern = 0, scale = 0;
  float width = 0;
  if (!failure.Check("StyleWireframe", library->StyleWireframe(id, &colour, &width, &pattern, &scale))) return false;
  // %04X pads to four hex digits, so a pattern of 0xFF shows as 0x00FF.
  Print("    Wireframe: colour %s, width %s, pattern 0x%04X, scale %d\n", ColourText(colour).c_str(),
        NumberText(width).c_str(), unsigned(pattern), int(scale));
  return DumpSkybox(library, id, failure);
}

}  // namespace

bool StyleIdList::Insert(ULONG id) {
  // A linear search keeps each id once in first-use order; false tells the caller that the id was
  // already listed.
  if (std::find(ids_.begin(), ids_.end(), id) != ids_.end()) return false;
  ids_.push_back(id);
  return true;
}

void StyleIdList::Add(ULONG id) {
  // used_ grows only for a new id, so a style met on many faces counts once.
  if (Insert(id)) ++used_;
}

void StyleIdList::Ask(ULONG id) {
  Insert(id);
  // asked_ grows on every call, so it also counts an id asked for twice or one the bodies already
  // use, though the list holds it once.
  ++asked_;
}

bool DumpStyles(BSTR name, const StyleIdList& ids, Failure& failure) {
  ComRef<IStyleLibrary> library;
  LONG count = 0;
  // The checks stop at the first failure; ComRef releases the library on every return, and Close
  // is reached only when every style printed.
  if (!failure.Check("create the style library", CreateStyleLibrary(library.Out())) ||
      !failure.CheckOpen("StyleLibrary Open", library->Open(name)) ||
      !failure.Check("StyleCount", library->get_StyleCount(&count)))
    return false;
  // StyleCount is the library's fixed answer, whatever the document holds;
  // the interface lists no styles, so those shown are the ones that the
  // bodies use and those asked for.
  Print("Styles: StyleCount %d; %d used by the bodies", int(count), int(ids.used()));
  if (ids.asked() != 0) Print(", %d asked for", int(ids.asked()));
  Print("\n");
  for (ULONG id : ids.ids())
    if (!DumpStyle(library.Get(), id, failure)) return false;
  return failure.Check("StyleLibrary Close", library->Close());
}
