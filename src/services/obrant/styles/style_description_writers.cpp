// The writers of the groups of a description text: edge lines, material
// components (texture, bump map, skybox, gradient) and fog.
#include <cmath>

#include "services/obrant/graphics/line_attributes.h"
#include "services/obrant/graphics/vector3.h"
#include "services/obrant/styles/description_pieces.h"
#include "services/obrant/styles/fog_record.h"
#include "services/obrant/styles/gradient_record.h"
#include "services/obrant/styles/skybox_record.h"
#include "services/obrant/styles/style_attribute_set.h"
#include "services/obrant/styles/style_description_text.h"
#include "services/obrant/styles/texture_map_record.h"

namespace {

// The number of degrees in one radian, which is 180 divided by pi.
constexpr double kDegreesPerRadian = 57.29577951308232;

const char* Name(DescriptionMode mode, ULONG id) { return PropertyName(mode, id); }

// The image file names are wide text; the description is ANSI.
void AppendFileProperty(GWideString* out, DescriptionMode mode, const char* separator, ULONG id,
                        const WCHAR* fileName) {
  // A missing file name still writes the property with an empty value, so the piece is never
  // dropped.
  if (fileName == nullptr) {
    AppendProperty(out, mode, separator, id, "");
    return;
  }
  // The wide name is held in a local so that its ANSI text stays valid while AppendProperty uses
  // it.
  const GWideString name(fileName);
  AppendProperty(out, mode, separator, id, name.AnsiText());
}

// Converts to degrees with three significant digits; for example, pi/2 radians gives "90".
const char* AngleText(double radians) { return FormatTemp("%.3g", radians * kDegreesPerRadian); }

double Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The sine of the altitude is the direction's z; a direction longer than
// unit length would make asin fail (NaN), so such a one is measured on its
// unit vector.
double Altitude(const Vector3& d) {
  if (std::fabs(d.z) <= 1.0) return std::asin(d.z);
  // For example, a direction of (0,0,2) is measured as (0,0,1) and gives pi/2.
  return std::asin(d.z / std::sqrt(Dot(d, d)));
}

// The first angle is atan2(-x, y), so a direction of (0,1,0) gives 0 and (1,0,0) gives -90. The
// second angle is the altitude. h is the horizontal vector perpendicular to the direction, and v
// is the up vector with no turn about the direction. The third angle is the angle of direction ×
// up in the (h, v) frame. For direction (0,1,0) and up (0,0,1): h is (1,0,0), v is (0,0,1),
// direction × up is (1,0,0), and the angle is 0.
void AppendEnvironmentBoxAngles(GWideString* out, DescriptionMode mode, const SkyboxRecord& record) {
  const char* s = DescriptionSeparator(mode);
  const Vector3 d(record.direction[0], record.direction[1], record.direction[2]);
  const Vector3 u(record.up[0], record.up[1], record.up[2]);
  AppendProperty(out, mode, s, 59280, AngleText(std::atan2(-d.x, d.y)));
  AppendProperty(out, mode, s, 59281, AngleText(Altitude(d)));
  const Vector3 h = NormalizeVector3(d.y, -d.x, 0.0);
  const Vector3 hd = CrossVector3(h, d);
  const Vector3 v = NormalizeVector3(hd.x, hd.y, hd.z);
  const Vector3 r = CrossVector3(d, u);
  AppendProperty(out, mode, s, 59282, AngleText(std::atan2(Dot(v, r), Dot(h, r))));
  AppendProperty(out, mode, s, 59283, FormatTemp("%.3g", double(record.fieldOfView)));
}

// Types that share a row differ only in colour order, because WriteGradientText swaps the colours
// of the even types; 5 and 8, for instance, share one row.
ULONG GradientTypeRow(ULONG type) {
  switch (type) {
    case 1:
    case 2:
      return 59293;
    case 5:
    case 8:
      return 59294;
    case 6:
    case 7:
      return 59295;
    case 9:
      return 59296;
    case 10:
      return 59297;
    default:
      return 59292;  // 3, 4 and every unknown type: horizontal
  }
}

}  // namespace

// out is cleared first because callers reuse one buffer. The pattern piece is written only for
// patterns below 0xFFFF, as hex followed by the scale; 0xF0F0 with scale 2 gives "0xF0F0,2".
void WriteEdgeText(GWideString* out, const LineAttributes* lines, DescriptionMode mode) {
  const char* s = DescriptionSeparator(mode);
  out->Assign("");
  AppendProperty(out, mode, "", 59153, ColourValueText(lines->color));
  AppendProperty(out, mode, s, 59156, FormatTemp("%0.2g", double(lines->width)));
  if (lines->pattern < 0xFFFF)
    AppendProperty(out, mode, s, 59154, FormatTemp("0x%04X,%d", unsigned(lines->pattern), int(lines->patternScale)));
}

// which picks the weight row and decides whether the transparent colour may be written. Scale and
// offset are printed as "%.2g,%.2f", so 1.5 and 2 give "1.5,2.00". Offset and rotation are left
// out when they are zero.
void WriteTextureText(GWideString* out, const TextureMapRecord* record, DescriptionMode mode, int which) {
  const char* s = DescriptionSeparator(mode);
  const bool texture = which == 1;
  out->Assign("");
  // A bump map's file is written with the texture's frame as well.
  AppendFileProperty(out, mode, "", 59250, record->fileName);
  // The scale's row depends on the record's world-units flag.
  AppendProperty(out, mode, s, (record->flags & kTextureWorldUnits) != 0 ? 59269 : 59270,
                 FormatTemp("%.2g,%.2f", double(record->scaleU), double(record->scaleV)));
  AppendProperty(out, mode, s, texture ? 59266 : 59267, FormatTemp("%0.2g", double(record->weight)));
  if (record->offsetU != 0 || record->offsetV != 0)
    AppendProperty(out, mode, s, 59263, FormatTemp("%.2g,%.2f", double(record->offsetU), double(record->offsetV)));
  if (record->rotation != 0) AppendProperty(out, mode, s, 59265, FormatTemp("%0.2g", double(record->rotation)));
  if (texture && (record->flags & kTextureTransparentBackground) != 0)
    AppendProperty(out, mode, s, 59268, ColourValueText(record->transparentColor));
}

void WriteSkyboxText(GWideString* out, const SkyboxRecord* record, DescriptionMode mode) {
  const char* s = DescriptionSeparator(mode);
  out->Assign("");
  // The group opens with the separator because it is appended after earlier pieces. An unknown
  // kind leaves the group with no properties.
  OpenGroup(out, mode, s, Name(mode, 59284));
  switch (record->kind) {
    case kSkyboxSphereMap:
      AppendFileProperty(out, mode, s, 59279, record->sides[0].fileName);
      break;
    case kSkyboxSingleImage:
      AppendFileProperty(out, mode, s, 59278, record->sides[0].fileName);
      break;
    case kSkyboxEnvironmentBox: {
      // The side files are written in record order, and this table pairs each side index with its
      // row.
      static const ULONG kSideRows[SkyboxRecord::kSides] = {59271, 59274, 59272, 59273, 59276, 59275};
      OpenGroup(out, mode, "", Name(mode, 59277));
      // The first side has no separator because it directly follows the opening of its group.
      for (int i = 0; i < SkyboxRecord::kSides; ++i)
        AppendFileProperty(out, mode, i == 0 ? "" : s, kSideRows[i], record->sides[i].fileName);
      CloseGroup(out, mode, Name(mode, 59277));
      AppendEnvironmentBoxAngles(out, mode, *record);
      break;
    }
    default:
      break;
  }
  CloseGroup(out, mode, Name(mode, 59284));
}

void WriteGradientText(GWideString* out, const GradientRecord* record, DescriptionMode mode) {
  const char* s = DescriptionSeparator(mode);
  const ULONG type = record->type;
  out->Assign("");
  // The type's row name becomes an attribute of the group, so types that share a row read alike.
  OpenGroup(out, mode, "", Name(mode, 59291), FormatTemp("type=%s", Name(mode, GradientTypeRow(type))));
  // The even types run from the second colour to the first.
  const bool reversed = type == 2 || type == 4 || type == 6 || type == 8;
  // For example, type 2 puts colour2 first and type 1 puts colour1 first.
  AppendProperty(out, mode, s, 59298, ColourValueText(reversed ? record->colour2 : record->colour1));
  AppendProperty(out, mode, s, 59299, ColourValueText(reversed ? record->colour1 : record->colour2));
  // Only types 9 and 10 have a centre; a centre of (0.5, 0.25) gives "0.5,0.25".
  if (type == 9 || type == 10)
    AppendProperty(out, mode, s, 59300, FormatTemp("%.2g,%.2f", record->centre[0], record->centre[1]));
  CloseGroup(out, mode, Name(mode, 59291));
}

void WriteFogText(GWideString* out, const FogRecord* record, DescriptionMode mode) {
  static const ULONG kTypeRows[] = {59253, 59254, 59255};
  // Types above 2 return before out is cleared. The same check keeps the kTypeRows index within
  // the table.
  if (record->type > 2) return;
  const char* s = DescriptionSeparator(mode);
  out->Assign("");
  OpenGroup(out, mode, s, Name(mode, 59252), FormatTemp("type=%s", Name(mode, kTypeRows[record->type])));
  // Type 2 writes a start and an end, while types 0 and 1 write a density.
  if (record->type == 2) {
    AppendProperty(out, mode, "", 59257, FormatTemp("%.3g", double(record->start)));
    AppendProperty(out, mode, s, 59286, FormatTemp("%.3g", double(record->end)));
  } else {
    AppendProperty(out, mode, "", 59256, FormatTemp("%.3g", double(record->density)));
  }
  AppendProperty(out, mode, s, 59287, ColourValueText(record->colour));
  CloseGroup(out, mode, Name(mode, 59252));
}

// Keeps the last component of each kind in array order. Null entries are skipped, and so are
// texture maps whose id is neither texture nor bump map. The output order is always texture, bump
// map, skybox, gradient, whatever order the array holds.
void WriteComponentsText(GWideString* out, const StyleAttributeSet* set, DescriptionMode mode) {
  const StyleComponent* texture = nullptr;
  const StyleComponent* bumpMap = nullptr;
  const StyleComponent* skybox = nullptr;
  const StyleComponent* gradient = nullptr;
  const StyleComponentArray& components = set->components;
  for (int i = 0; i < components.GetSize(); ++i) {
    const StyleComponent* component = components.GetAt(i);
    if (component == nullptr) continue;
    if (component->kind() == kComponentTextureMap && component->id() == kComponentTexture)
      texture = component;
    else if (component->kind() == kComponentTextureMap && component->id() == kComponentBumpMap)
      bumpMap = component;
    else if (component->kind() == kComponentSkyboxKind)
      skybox = component;
    else if (component->kind() == kComponentGradient)
      gradient = component;
  }
  const char* s = DescriptionSeparator(mode);
  out->Assign("");
  GWideString group;
  const struct {
    const StyleComponent* component;
    ULONG row;
    int which;
  } maps[] = {{texture, 59250, 1}, {bumpMap, 59258, 2}};
  for (const auto& map : maps) {
    if (map.component == nullptr || map.component->textureMap() == nullptr) continue;
    // Each map's element is given the id 0.
    OpenGroup(out, mode, s, Name(mode, map.row), FormatTemp("id=%u", 0u));
    WriteTextureText(&group, map.component->textureMap(), mode, map.which);
    out->Append(group);
    CloseGroup(out, mode, Name(mode, map.row));
  }
  // Components loaded from a stored set may carry no record (a gradient has
  // no stored form): there is nothing to describe then.
  if (skybox != nullptr && skybox->skybox() != nullptr) {
    WriteSkyboxText(&group, skybox->skybox(), mode);
    out->Append(group);
  }
  if (gradient != nullptr && gradient->gradient() != nullptr) {
    WriteGradientText(&group, gradient->gradient(), mode);
    out->Append(group);
  }
}
