/*
 * Turns a material or view-style entry into description text, either as one line or in tagged
 * form, and hands it out from a per-thread text ring. DescribeStyle asks the style queries whether
 * the entry is a material or a view style. AppendMaterialText or AppendViewStyleText then add
 * properties in a fixed order through the shared piece helpers. They reuse the group writers, each
 * of which replaces a scratch string that is appended afterwards. A view style that carries lights
 * also gets a lighting section after its own group. The finished wide text is converted to ANSI
 * and copied into the calling thread's ring, and the pointer into that ring is what callers
 * receive.
 */
#include "services/obrant/styles/style_description_text.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "services/obrant/graphics/vector3.h"
#include "services/obrant/styles/description_pieces.h"
#include "services/obrant/styles/fog_record.h"
#include "services/obrant/styles/light_record.h"
#include "services/obrant/styles/style_attribute_set.h"
#include "services/obrant/styles/style_info.h"
#include "services/obrant/styles/style_registry.h"
#include "services/obrant/styles/text_ring.h"
#include "services/obrant/thread_object.h"

namespace {

// Per thread: the served classes may describe styles on any thread, and a
// text handed to one caller must not be overwritten by another thread's.
using DescriptionRing = TextRing<32768, 0x6000, 1>;
// Each thread has its own ring, reached through Get(). DescribeStyle returns a pointer into it, so
// the text stays readable only until that thread's ring comes round over it again.
ThreadObject<DescriptionRing> g_descriptionRings;

// These are flag bits tested by the writers below. kShadowsBit, kTexturesBit and kReflectionsBit
// are read from a view style's flags, the two no-shadow bits from a material's flags, and
// kAntialiasOn from the separate antialias word.
constexpr ULONG kShadowsBit = 0x200;
constexpr ULONG kTexturesBit = 0x400;
constexpr ULONG kReflectionsBit = 0x800;
constexpr ULONG kCastsNoShadowsBit = 0x10000;
constexpr ULONG kAcceptsNoShadowsBit = 0x20000;
constexpr ULONG kAntialiasOn = 0x2;


const char* Name(DescriptionMode mode, ULONG id) { return PropertyName(mode, id); }

// The material and view-style groups of the style queries, for entries of
// the document (bit 31 of the document id) that hold a set.
bool IsMaterialEntry(const StyleEntry& entry) {
  // The null check comes first because the writers dereference entry.data without checking it.
  // IsStyleOfKind also rejects any entry whose document id lacks bit 31, so holding a set is not
  // enough on its own.
  return entry.data != nullptr && IsStyleOfKind(&entry, kStyleMaterial) != FALSE;
}

bool IsViewStyleEntry(const StyleEntry& entry) {
  return entry.data != nullptr && IsStyleOfKind(&entry, kStyleViewStyle) != FALSE;
}

// Prints two significant digits in %g form, so 0.456 becomes "0.46" and 123 becomes "1.2e+02".
const char* ScalarText(double value) { return FormatTemp("%0.2g", value); }

// Writes the four colours, the scalars, the edge-line group, the two no-shadow switches and then
// the components, in that order. Only the tagged form wraps them in an outer element carrying the
// document id.
void AppendMaterialText(GWideString* out, const StyleEntry& entry, DescriptionMode mode) {
  const StyleAttributeSet& set = *entry.data;
  const bool tagged = mode == DescriptionMode::Tagged;
  const char* s = DescriptionSeparator(mode);
  const char* off = Name(mode, 59248);
  if (tagged) OpenGroup(out, mode, "", Name(mode, 59285), FormatTemp("id=%u", unsigned(entry.documentId)));
  AppendProperty(out, mode, "", 59159, ColourValueText(set.diffuse));
  AppendProperty(out, mode, s, 59160, ColourValueText(set.specular));
  AppendProperty(out, mode, s, 59161, ColourValueText(set.ambient));
  AppendProperty(out, mode, s, 59162, ColourValueText(set.emission));
  // The tagged form keeps the host's own scales: shininess as an exponent
  // up to 128, transparency rather than opacity.
  AppendProperty(out, mode, s, 59163,
                 tagged ? FormatTemp("%.3g", double(set.shininess) * 128.0) : ScalarText(set.shininess));
  // For example, a shininess of 0.5 is written tagged as "64" and one-line as "0.5". A
  // transparency of 0.25 is written tagged as "0.25" and one-line as the opacity "0.75".
  AppendProperty(out, mode, s, 59164,
                 tagged ? ScalarText(set.transparency) : ScalarText(1.0 - double(set.transparency)));
  AppendProperty(out, mode, s, 59244, ScalarText(set.reflectivity));
  AppendProperty(out, mode, s, 59249, ScalarText(set.refraction));
  // This is a scratch string for the group writers. Each writer clears and refills it, so reusing
  // it for the components after the edge lines carries no edge text over.
  GWideString group;
  OpenGroup(out, mode, s, Name(mode, 59152));
  WriteEdgeText(&group, &set.edgeLines, mode);
  out->Append(group);
  CloseGroup(out, mode, Name(mode, 59152));
  // Each of these is written only when its bit is set, with the name held in off as the value. An
  // unset bit adds nothing.
  if ((set.flags & kCastsNoShadowsBit) != 0) AppendProperty(out, mode, s, 59245, off);
  if ((set.flags & kAcceptsNoShadowsBit) != 0) AppendProperty(out, mode, s, 59246, off);
  WriteComponentsText(&group, &set, mode);
  out->Append(group);
  if (tagged) CloseGroup(out, mode, Name(mode, 59285));
}

// Maps a render mode to its vocabulary row. Any mode not listed, such as 2, gives 0, and the
// caller then leaves the render-mode property out.
ULONG RenderModeRow(ULONG renderMode) {
  switch (renderMode) {
    case 1:
      return 59180;
    case 3:
      return 59182;
    case 4:
      return 59183;
    case 5:
      return 59184;
    case 6:
      return 59185;
    case 7:
      return 59186;
    case 8:
      return 59187;
    case 9:
      return 59260;
    case 10:
      return 59259;
    case 129:
      return 59188;
    case 131:
      return 59190;
    case 132:
      return 59189;
    default:
      return 0;
  }
}

// The dim factor as a whole percentage, rounded half up. A factor whose
// percentage does not fit an int is clamped, and NaN gives 0, rather than
// leaving the conversion undefined.
int DimPercentage(float dimFactor) {
  // For example, 0.5 gives 50.5 and so 50, and 0.555f gives about 56.0 and so 56. The bounds are
  // checked on the double before the cast.
  const double percent = double(dimFactor) * 100.0 + 0.5;
  if (std::isnan(percent)) return 0;
  if (percent >= 2147483647.0) return INT_MAX;
  if (percent <= -2147483648.0) return INT_MIN;
  return int(percent);
}

// Writes every light as a directional light with its diffuse colour, specular colour and
// direction, then one ambient colour summed over all lights. The section opens and closes itself.
void AppendLightingText(GWideString* out, const StyleAttributeSet& set, DescriptionMode mode) {
  const bool tagged = mode == DescriptionMode::Tagged;
  const char* s = DescriptionSeparator(mode);
  out->Append(tagged ? FormatTemp("%s<%s>\n", "\n", "LIGHTING") : FormatTemp("%s%s [ ", " + ", "Lighting"));
  // The ambient sum is clamped to 0..1 after each light, not once at the end, so order matters.
  // Ambients of 0.8, 0.5 and -0.3 in one channel give 0.8, then 1, then 0.7.
  float sum[3] = {0, 0, 0};
  const LightRecord* lights = set.lights.GetData();
  const int count = set.lights.GetSize();
  for (int i = 0; i < count; ++i) {
    for (int c = 0; c < 3; ++c) {
      sum[c] += lights[i].FloatAt(LightRecord::kAmbientOffset + 4 * ULONG(c));
      if (sum[c] > 1) sum[c] = 1;
      if (sum[c] <= 0) sum[c] = 0;
    }
  }
  for (int i = 0; i < count; ++i) {
    const LightRecord& light = lights[i];
    // Colour channels are floats 4 bytes apart and point coordinates are doubles 8 bytes apart,
    // each counted from the record's named offsets.
    auto channel = [&light](ULONG offset, int c) { return light.FloatAt(offset + 4 * ULONG(c)); };
    auto coordinate = [&light](ULONG offset, int c) { return light.DoubleAt(offset + 8 * ULONG(c)); };
    const char* diffuse = ColourValueText(channel(LightRecord::kDiffuseOffset, 0),
                                          channel(LightRecord::kDiffuseOffset, 1),
                                          channel(LightRecord::kDiffuseOffset, 2));
    const char* specular = ColourValueText(channel(LightRecord::kSpecularOffset, 0),
                                           channel(LightRecord::kSpecularOffset, 1),
                                           channel(LightRecord::kSpecularOffset, 2));
    // The direction runs from the first point to the second and is then normalised. For example, a
    // first point of (0,0,5) and a second of (0,0,0) give (0,0,-1).
    double d[3];
    for (int c = 0; c < 3; ++c)
      d[c] = coordinate(LightRecord::kSecondPointOffset, c) - coordinate(LightRecord::kFirstPointOffset, c);
    const Vector3 unit = NormalizeVector3(d[0], d[1], d[2]);
    // Components within 1e-6 of zero are printed as a plain 0. This keeps rounding residue and
    // negative zero out of the text.
    auto zeroed = [](double v) { return std::fabs(v) < 1e-6 ? 0.0 : v; };
    const char* direction = FormatTemp("%0.3g,%0.3g,%0.3g", zeroed(unit.x), zeroed(unit.y), zeroed(unit.z));
    if (tagged) {
      // The first light gets no leading line break or separator, so these only join lights and
      // never precede the first one.
      out->Append(FormatTemp("%s<%s>\n", i == 0 ? "" : "\n", "DIRECTIONALLIGHT"));
      out->Append(FormatTemp("<DIFFUSE>%s</DIFFUSE>", diffuse));
      out->Append(FormatTemp("%s<SPECULAR>%s</SPECULAR>", "\n", specular));
      out->Append(FormatTemp("%s<DIRECTION>%s</DIRECTION>", "\n", direction));
      out->Append(FormatTemp("\n</%s>", "DIRECTIONALLIGHT"));
    } else {
      out->Append(FormatTemp("%s%s [ ", i == 0 ? "" : " + ", "DirectionalLight"));
      AppendProperty(out, mode, "", 59159, diffuse);
      AppendProperty(out, mode, " + ", 59160, specular);
      out->Append(FormatTemp("%sDirection(%s)", " + ", direction));
      out->Append(" ]");
    }
  }
  // The summed ambient follows all the lights. With a single light it equals that light's ambient,
  // clamped to 0..1.
  AppendProperty(out, mode, s, 59193, ColourValueText(sum[0], sum[1], sum[2]));
  out->Append(tagged ? FormatTemp("\n</%s>", "LIGHTING") : " ]");
}

// Writes the render mode, the view switches, the antialias level, fog, the hidden-line group for
// the two hidden-line modes and the components. The tagged form wraps these in an element with the
// document id, and the lighting section follows when the set has lights.
void AppendViewStyleText(GWideString* out, const StyleEntry& entry, DescriptionMode mode) {
  const StyleAttributeSet& set = *entry.data;
  const bool tagged = mode == DescriptionMode::Tagged;
  const char* s = DescriptionSeparator(mode);
  const char* on = Name(mode, 59247);
  const ULONG modeByte = set.flags & kRenderModeMask;
  // A zero mode byte counts as mode 1 for the render-mode row and the hidden-line test. The
  // antialias test below, however, uses the raw byte.
  const ULONG renderMode = modeByte == 0 ? 1 : modeByte;
  if (tagged) OpenGroup(out, mode, "", Name(mode, 59170), FormatTemp("id=%u", unsigned(entry.documentId)));
  const ULONG modeRow = RenderModeRow(renderMode);
  if (modeRow != 0) AppendProperty(out, mode, "", 59169, Name(mode, modeRow));
  if ((set.viewFlags & kViewAllowOverrides) != 0) AppendProperty(out, mode, s, 59191, on);
  if ((set.flags & kShadowsBit) != 0) AppendProperty(out, mode, s, 59251, on);
  if ((set.flags & kTexturesBit) != 0) AppendProperty(out, mode, s, 59289, on);
  if ((set.flags & kReflectionsBit) != 0) AppendProperty(out, mode, s, 59290, on);
  // The antialias level sits in bits 8 to 15. It is written only for a mode byte of 8 or above,
  // with kAntialiasOn set and a level of at least 2. Levels 2-3 take the first row, 4-7 the
  // second, and 8 upward the third, so an antialias word of 0x0402 gives the second row.
  const ULONG level = (set.antialias >> 8) & 0xFF;
  if (modeByte >= 8 && (set.antialias & kAntialiasOn) != 0 && level >= 2) {
    const ULONG levelRow = level <= 3 ? 59240 : level <= 7 ? 59241 : 59242;
    AppendProperty(out, mode, s, 59239, Name(mode, levelRow));
  }
  GWideString group;
  // Fog needs both the switch and a record. For a fog type above 2, WriteFogText leaves the fresh
  // group empty, so nothing visible is appended.
  if ((set.viewFlags & kViewFog) != 0 && set.fog != nullptr) {
    WriteFogText(&group, set.fog, mode);
    out->Append(group);
  }
  // Only render modes 4 and 10 carry the hidden-line group. The dim percentage is added inside it
  // only when the factor is not exactly 1; for example, 0.5 adds 50.
  if (renderMode == 4 || renderMode == 10) {
    OpenGroup(out, mode, s, Name(mode, 59202));
    WriteEdgeText(&group, &set.hiddenLines, mode);
    out->Append(group);
    if (set.hiddenLines.dimFactor != 1.0f)
      AppendProperty(out, mode, s, 59206, FormatTemp("%d", DimPercentage(set.hiddenLines.dimFactor)));
    CloseGroup(out, mode, Name(mode, 59202));
  }
  // WriteComponentsText clears group before writing, so fog or hidden-line text left in it is not
  // repeated.
  WriteComponentsText(&group, &set, mode);
  out->Append(group);
  if (tagged) CloseGroup(out, mode, Name(mode, 59170));
  // Lighting is appended after the tagged element has been closed, so in tagged form it stands
  // beside that element rather than inside it.
  if (set.lights.GetSize() > 0) AppendLightingText(out, set, mode);
}

}  // namespace

// The material query is tried before the view-style query, so an entry accepted by both is
// described as a material. An entry accepted by neither gives an empty text.
const char* DescribeStyle(StyleEntry* entry, DescriptionMode mode) {
  if (entry == nullptr) return nullptr;
  LoadPropertyNamesOnce();
  GWideString text;
  if (IsMaterialEntry(*entry))
    AppendMaterialText(&text, *entry, mode);
  else if (IsViewStyleEntry(*entry))
    AppendViewStyleText(&text, *entry, mode);
  // The ANSI text is taken while text is still alive and is copied into the ring before the
  // function returns. An empty text skips the conversion and stores an empty string.
  const char* ansi = text.GetLength() == 0 ? "" : text.AnsiText();
  return g_descriptionRings.Get().Put(ansi, std::strlen(ansi));
}

size_t DescriptionRingIndex() { return g_descriptionRings.Get().index(); }

ThreadSlot& ThreadDescriptionRings() { return g_descriptionRings.slot(); }
