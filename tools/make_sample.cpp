// make_sample: writes the sample document that facetdump reads in the
// README, so that the bundled file can be rebuilt from source:
//
//     build/tools/make_sample tools/sample/sample.vnd
//
// The document holds three bodies in BODYSTORE, their render caches in
// Display (written by the system's own render-cache writer: compressed block
// streams of graphic records), and in Display/Styles the default styles and
// the style library (written by the display style library's Save). The
// contents of the body streams are never read; each holds its own name.
//
//   body 101: a unit cube, six faces of one strip each;
//   body 102: a cylinder, its side as two faces of four strips each, and the
//             two caps, one strip each;
//   body 205: a wavy sheet of three faces, the middle one of two strips, with
//             no texture parameters on the last face.
// Every face has per-vertex normals; the face styles are taken from the
// node's style slots. The styles in use are a textured material, skyboxes of
// each kind, a shiny material with a broken edge line, a view style with fog
// and a light, a style outside every style group (no bit 31), a packed style
// code (bit 30, made by the library on demand) and one id the library lacks.
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/storage.h"
#include "platform/text.h"
#include "services/obrant/graphics/render_cache.h"
#include "services/obrant/graphics/render_cache_writer.h"
#include "services/obrant/startup.h"
#include "services/obrant/styles/idisplay_style_library.h"
#include "services/obrant/styles/skybox_record.h"
#include "services/obrant/styles/style_attribute_set.h"
#include "services/obrant/styles/style_component.h"
#include "services/obrant/styles/style_registry.h"
#include "services/obrant/styles/texture_map_record.h"

namespace {

constexpr DWORD kCreateMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// The three DefaultStyles values: the document's first default style, the
// body style and the body construction style.
const ULONG kDefaultStyles[3] = {3, 0x80000011, 0x80000015};

// The face styles.
constexpr ULONG kOak = 0x80000005;
constexpr ULONG kBoxSky = 0x80000006;
constexpr ULONG kSteel = 0x80000008;
constexpr ULONG kCapSlot = 0x80000009;   // a lower slot, overridden
const ULONG kCapStyles[2] = {0xC016F0A5,  // a packed style code
                             0x8000000B};  // not in the library
const ULONG kSheetStyles[3] = {0x0000000C, 0x8000000D, 0x8000000E};
const double kPi = 3.14159265358979323846;

struct SampleBody {
  const OLECHAR* name;
  ULONG id;
  RenderCacheDescription (*cache)();
};

void AddVertex(StripDescription& strip, const Vector3& p, const Vector3& n, float u, float v) {
  strip.positions.push_back(p);
  strip.normals.push_back(n);
  strip.textureParameters.push_back(u);
  strip.textureParameters.push_back(v);
}

FaceDescription Face(ULONG id, ULONG style) {
  FaceDescription face;
  face.faceId = id;
  face.styleSlots[0] = style;
  return face;
}

RenderCacheDescription CacheOf(const Box3& box, const std::vector<FaceDescription>& faces) {
  RenderCacheDescription cache;
  cache.info.box = box;
  GeometryStreamDescription stream;
  stream.level = 0;
  stream.part = 1;
  stream.faces = faces;
  cache.streams.push_back(stream);
  return cache;
}

// Each side of the cube is a strip of four corners, counter-clockwise from
// outside, with u and v running along its edges.
RenderCacheDescription Cube() {
  struct Side {
    Vector3 origin, du, dv, normal;
  };
  const Side sides[6] = {
      {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
  };
  std::vector<FaceDescription> faces;
  for (ULONG i = 0; i < 6; ++i) {
    const Side& side = sides[i];
    FaceDescription face = Face(11 + i, i < 2 ? kOak : kBoxSky);
    StripDescription strip;
    for (int corner = 0; corner < 4; ++corner) {
      const double a = corner & 1, b = corner >> 1;
      const Vector3 p(side.origin.x + a * side.du.x + b * side.dv.x, side.origin.y + a * side.du.y + b * side.dv.y,
                      side.origin.z + a * side.du.z + b * side.dv.z);
      AddVertex(strip, p, side.normal, float(a), float(b));
    }
    face.strips.push_back(strip);
    faces.push_back(face);
  }
  Box3 box;
  box.max = Vector3(1, 1, 1);
  return CacheOf(box, faces);
}

// A cylinder of radius 1 and height 2 around the z axis. Its side is cut
// into eight bands, four to a face; each cap is one strip zigzagging across.
RenderCacheDescription Cylinder() {
  const int segments = 16;
  std::vector<FaceDescription> faces;
  for (int half = 0; half < 2; ++half) {
    FaceDescription side = Face(21 + half, kSteel);
    for (int band = 0; band < 4; ++band) {
      StripDescription strip;
      const int first = half * 8 + band * 2;
      for (int k = first; k <= first + 2; ++k) {
        const double angle = 2 * kPi * k / segments;
        const Vector3 normal(std::cos(angle), std::sin(angle), 0);
        for (int top = 0; top < 2; ++top)
          AddVertex(strip, Vector3(normal.x, normal.y, 2.0 * top), normal, float(k) / segments, float(top));
      }
      side.strips.push_back(strip);
    }
    faces.push_back(side);
  }
  for (int cap = 0; cap < 2; ++cap) {
    FaceDescription face = Face(23 + cap, kCapSlot);
    face.styleSlots[2] = kCapStyles[cap];
    StripDescription strip;
    const double z = 2.0 * cap;
    const Vector3 normal(0, 0, cap == 0 ? -1 : 1);
    // Points taken alternately from the two halves of the circle: 0, 15, 1,
    // 14, ... 7, 8.
    for (int i = 0; i < segments; ++i) {
      const int k = (i % 2 == 0) ? i / 2 : segments - (i + 1) / 2;
      const double angle = 2 * kPi * k / segments;
      const double x = std::cos(angle), y = std::sin(angle);
      AddVertex(strip, Vector3(x, y, z), normal, float(0.5 + 0.5 * x), float(0.5 + 0.5 * y));
    }
    face.strips.push_back(strip);
    faces.push_back(face);
  }
  Box3 box;
  box.min = Vector3(-1, -1, 0);
  box.max = Vector3(1, 1, 2);
  return CacheOf(box, faces);
}

// z = 0.25 sin(x) cos(y) over [0, 3] x [0, 3], one strip per row of cells.
RenderCacheDescription Sheet() {
  const int columns = 6;
  auto point = [](double x, double y) { return Vector3(x, y, 0.25 * std::sin(x) * std::cos(y)); };
  auto normal = [](double x, double y) {
    const double dx = 0.25 * std::cos(x) * std::cos(y), dy = -0.25 * std::sin(x) * std::sin(y);
    const double length = std::sqrt(dx * dx + dy * dy + 1);
    return Vector3(-dx / length, -dy / length, 1 / length);
  };
  std::vector<FaceDescription> faces;
  const int rowsOfFace[3] = {1, 2, 1};
  int row = 0;
  for (int f = 0; f < 3; ++f) {
    FaceDescription face = Face(31 + f, kSheetStyles[f]);
    for (int r = 0; r < rowsOfFace[f]; ++r, ++row) {
      StripDescription strip;
      for (int c = 0; c <= columns; ++c) {
        for (int edge = 0; edge < 2; ++edge) {
          const double x = 0.5 * c, y = 0.75 * (row + edge);
          strip.positions.push_back(point(x, y));
          strip.normals.push_back(normal(x, y));
          if (f < 2) {
            strip.textureParameters.push_back(float(c) / columns);
            strip.textureParameters.push_back(float(row + edge) / 4);
          }
        }
      }
      face.strips.push_back(strip);
    }
    faces.push_back(face);
  }
  Box3 box;
  box.min = Vector3(0, 0, -0.25);
  box.max = Vector3(3, 3, 0.25);
  return CacheOf(box, faces);
}

const SampleBody kBodies[] = {
    {u"body101_p_b", 101, Cube},
    {u"body102_p_b", 102, Cylinder},
    {u"body205_p_b", 205, Sheet},
};

HRESULT WriteStream(IStorage* storage, const OLECHAR* name, const std::vector<BYTE>& data) {
  IStream* stream = nullptr;
  HRESULT hr = storage->CreateStream(name, kCreateMode, 0, 0, &stream);
  if (FAILED(hr)) return hr;
  const ULONG bytes = ULONG(data.size());
  ULONG written = 0;
  hr = stream->Write(data.data(), bytes, &written);
  if (SUCCEEDED(hr) && written != bytes) hr = STG_E_WRITEFAULT;
  stream->Release();
  return hr;
}

// The name's UTF-16LE bytes, unit by unit.
std::vector<BYTE> NameBytes(const OLECHAR* name) {
  std::vector<BYTE> data;
  for (const OLECHAR* unit = name; *unit != 0; ++unit) {
    data.push_back(BYTE(*unit & 0xFF));
    data.push_back(BYTE(*unit >> 8));
  }
  return data;
}

// No time stamps, so that the same source makes the same bytes.
HRESULT ClearTimes(IStorage* parent, const OLECHAR* name) {
  const FILETIME never = {0, 0};
  return parent->SetElementTimes(name, &never, nullptr, &never);
}

void AddComponent(StyleAttributeSet& set, ULONG id, ULONG kind, void* record) {
  set.components.SetAtGrow(set.components.GetSize(), new StyleComponent(id, kind, record));
}

TextureMapRecord* Image(const OLECHAR* file) {
  TextureMapRecord* map = new TextureMapRecord;
  map->SetFileName(file);
  return map;
}

void AddSkybox(StyleAttributeSet& set, ULONG kind, std::vector<const OLECHAR*> sides) {
  SkyboxRecord* sky = new SkyboxRecord;
  sky->kind = kind;
  for (size_t i = 0; i < sides.size(); ++i) sky->sides[i].SetFileName(sides[i]);
  // Looking east and a little up.
  sky->direction[0] = 1;
  sky->direction[1] = 0;
  sky->direction[2] = 0.25;
  sky->fieldOfView = 75;
  AddComponent(set, kComponentSkybox, kComponentSkyboxKind, sky);
}

struct SampleStyle {
  ULONG id;
  const char* name;
  void (*build)(StyleAttributeSet&);
};

const SampleStyle kStyles[] = {
    {kOak, "Oak",
     [](StyleAttributeSet& set) {
       set.diffuse = ColorRGBA(0.75f, 0.5f, 0.25f, 1);
       set.specular = ColorRGBA(0.25f, 0.25f, 0.25f, 1);
       set.shininess = 0.25f;
       TextureMapRecord* grain = Image(u"oak.png");
       grain->flags = kTextureWorldUnits | 0x2;
       grain->scaleU = 0.5f;
       grain->scaleV = 0.25f;
       grain->rotation = 90;
       grain->weight = 0.75f;
       AddComponent(set, kComponentTexture, kComponentTextureMap, grain);
       TextureMapRecord* bump = Image(u"oak-bump.png");
       bump->weight = 0.125f;
       AddComponent(set, kComponentBumpMap, kComponentTextureMap, bump);
     }},
    {kBoxSky, "Sky box",
     [](StyleAttributeSet& set) {
       AddSkybox(set, kSkyboxEnvironmentBox,
                 {u"front.jpg", u"right.jpg", u"back.jpg", u"left.jpg", u"bottom.jpg", u"top.jpg"});
     }},
    {kSteel, "Steel",
     [](StyleAttributeSet& set) {
       set.flags |= 0x20000;  // receives no shadows
       set.diffuse = ColorRGBA(0.5f, 0.5f, 0.625f, 1);
       set.shininess = 0.875f;
       set.reflectivity = 0.5f;
       set.edgeLines.width = 2;
       set.edgeLines.secondWidth = 2;
       set.edgeLines.pattern = 0xF0F0;
       set.edgeLines.patternScale = 2;
       set.edgeLines.color = ColorRGBA(0, 0, 0, 1);
     }},
    {kSheetStyles[0], "Plain", [](StyleAttributeSet& set) { set.diffuse = ColorRGBA(0, 0.5f, 0, 1); }},
    {kSheetStyles[1], "Picture sky", [](StyleAttributeSet& set) { AddSkybox(set, kSkyboxSingleImage, {u"sky.jpg"}); }},
    {kSheetStyles[2], "Glass",
     [](StyleAttributeSet& set) {
       set.transparency = 0.75f;
       set.refraction = 1.5f;
       AddSkybox(set, kSkyboxSphereMap, {u"dome.jpg"});
     }},
    {kDefaultStyles[1], "Body", [](StyleAttributeSet&) {}},
    {kDefaultStyles[2], "Construction",
     [](StyleAttributeSet& set) {
       FogRecord fog;
       fog.type = 2;
       fog.start = 1;
       fog.end = 10;
       SetFog(&set, &fog);
       LightRecord light = {};
       light.SetFloatAt(LightRecord::kDiffuseOffset, 1);
       light.SetDoubleAt(LightRecord::kSecondPointOffset + 16, -1);
       set.lights.SetAtGrow(0, light);
     }},
};

HRESULT WriteStyleLibrary(IStorage* styles) {
  IDisplayStyleLibrary* library = OpenDisplayStyleLibrary(nullptr, TRUE);
  if (library == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = S_OK;
  for (const SampleStyle& style : kStyles) {
    StyleAttributeSet set;
    style.build(set);
    hr = library->AddStyle(style.id, style.name, kStyleFullAttributes, &set, nullptr);
    if (FAILED(hr)) break;
  }
  if (SUCCEEDED(hr)) hr = library->Save(styles, 0);
  library->Release();
  return hr;
}

HRESULT WriteStyles(IStorage* display) {
  IStorage* styles = nullptr;
  HRESULT hr = display->CreateStorage(u"Styles", kCreateMode, 0, 0, &styles);
  if (FAILED(hr)) return hr;
  std::vector<BYTE> data;
  for (ULONG value : kDefaultStyles)
    for (int shift = 0; shift < 32; shift += 8) data.push_back(BYTE(value >> shift));
  hr = WriteStream(styles, u"DefaultStyles", data);
  if (SUCCEEDED(hr)) hr = WriteStyleLibrary(styles);
  styles->Release();
  if (SUCCEEDED(hr)) hr = ClearTimes(display, u"Styles");
  return hr;
}

HRESULT WriteDisplay(IStorage* root) {
  IStorage* display = nullptr;
  HRESULT hr = root->CreateStorage(u"Display", kCreateMode, 0, 0, &display);
  if (FAILED(hr)) return hr;
  for (const SampleBody& body : kBodies) {
    hr = WriteRenderCacheStorage(display, body.id, body.cache(), TRUE);
    if (FAILED(hr)) break;
    char narrow[kCacheNameChars];
    FormatCacheStorageName(narrow, body.id);
    OLECHAR wide[kCacheNameChars];
    for (size_t i = 0; i < kCacheNameChars; ++i) wide[i] = OLECHAR(narrow[i]);
    hr = ClearTimes(display, wide);
    if (FAILED(hr)) break;
  }
  if (SUCCEEDED(hr)) hr = WriteStyles(display);
  display->Release();
  return hr;
}

HRESULT WriteSample(const OLECHAR* path) {
  IStorage* root = nullptr;
  HRESULT hr = StgCreateDocfile(path, kCreateMode, 0, &root);
  if (FAILED(hr)) return hr;
  IStorage* bodyStore = nullptr;
  hr = root->CreateStorage(u"BODYSTORE", kCreateMode, 0, 0, &bodyStore);
  if (SUCCEEDED(hr)) {
    for (const SampleBody& body : kBodies) {
      hr = WriteStream(bodyStore, body.name, NameBytes(body.name));
      if (FAILED(hr)) break;
    }
    bodyStore->Release();
  }
  if (SUCCEEDED(hr)) hr = WriteDisplay(root);
  if (SUCCEEDED(hr)) hr = ClearTimes(root, u"BODYSTORE");
  if (SUCCEEDED(hr)) hr = ClearTimes(root, u"Display");
  if (SUCCEEDED(hr)) hr = root->Commit(STGC_DEFAULT);
  root->Release();
  return hr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample <output file>\n");
    return 2;
  }
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, argv[1], -1, nullptr, 0);
  if (units <= 0) {
    std::fprintf(stderr, "make_sample: the file name '%s' is not UTF-8 text\n", argv[1]);
    return 1;
  }
  std::vector<OLECHAR> path(static_cast<size_t>(units));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, argv[1], -1, path.data(), units);
  // The record writers are registered by the services' start-up.
  StartServices();
  const HRESULT hr = WriteSample(path.data());
  StopServices();
  if (FAILED(hr)) {
    std::fprintf(stderr, "make_sample: cannot write '%s' (0x%08X)\n", argv[1], unsigned(hr));
    return 1;
  }
  return 0;
}
