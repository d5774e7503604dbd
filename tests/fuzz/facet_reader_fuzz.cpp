// The whole FacetReader road over damaged documents: Open, then every getter
// on every body, face and strip, and on numbers just outside their ranges;
// then the StyleLibrary road over the same document: Open, then every style
// method on the ids the document names and on a fixed set of ids.
//
// The first byte chooses how the rest becomes a document:
//   0: the rest is the document file itself;
//   1: the rest is a list of sections {u8 tag, u16 length, bytes}, laid into
//      a well-formed document as the contents of its streams, each
//      compressed through the compressed block stream as a writer would;
//   2: as 1, but the bytes are stored as they are, so they are the
//      compressed stream's blocks themselves.
// A tag's low four bits name the stream: 0 "Info", 1-6 "L0-T0", "L0-T1",
// "L1-T0", "L1-T1", "L2-T0", "L2-T1", 7 "Styles/DefaultStyles" (never
// compressed), 8 "Styles/Library0" (the style library, compressed as the
// caches are); bit 4 puts a cache stream into the second body's cache
// instead of the first's. Both bodies are in BODYSTORE whatever the sections
// hold.
//
// The seeds in corpus/facet_reader are the bundled sample (mode 0) and
// sections written by the system's record writers (modes 1 and 2). They are
// rebuilt with
//     VNF_FACET_FUZZ_SEEDS=tests/fuzz/corpus/facet_reader build-fuzz/tests/fuzz/facet_reader_fuzz
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/automation.h"
#include "platform/storage.h"
#include "server/facet_reader.h"
#include "server/style_library.h"
#include "services/obrant/gcompressed_stream.h"
#include "services/obrant/graphics/render_cache_writer.h"
#include "services/obrant/startup.h"
#include "services/obrant/styles/display_style_library.h"
#include "services/obrant/styles/skybox_record.h"
#include "services/obrant/styles/style_attribute_set.h"
#include "services/obrant/styles/style_component.h"
#include "services/obrant/styles/style_registry.h"
#include "services/obrant/styles/texture_map_record.h"

namespace {

constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
const OLECHAR* const kStreamNames[7] = {u"Info", u"L0-T0", u"L0-T1", u"L1-T0", u"L1-T1", u"L2-T0", u"L2-T1"};
const OLECHAR* const kCacheNames[2] = {u"Cache1", u"Cache2"};
// Enough of every table to reach each code path, little enough to stay fast.
constexpr LONG kMostFaces = 24;
constexpr LONG kMostStrips = 24;

std::string DocumentPath() {
  const char* folder = std::getenv("TMPDIR");
  return std::string(folder != nullptr ? folder : "/tmp") + "/facet_reader_fuzz-" + std::to_string(getpid()) + ".vnd";
}

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

struct Section {
  uint8_t tag;
  std::vector<uint8_t> bytes;
};

std::vector<Section> ParseSections(const uint8_t* data, size_t size) {
  std::vector<Section> sections;
  size_t at = 0;
  while (at + 3 <= size) {
    const uint8_t tag = data[at];
    const size_t length = std::min<size_t>(data[at + 1] | size_t(data[at + 2]) << 8, size - at - 3);
    sections.push_back({tag, std::vector<uint8_t>(data + at + 3, data + at + 3 + length)});
    at += 3 + length;
  }
  return sections;
}

void PutStream(IStorage* storage, const OLECHAR* name, const std::vector<uint8_t>& bytes, bool compress) {
  IStream* inner = nullptr;
  if (FAILED(storage->CreateStream(name, kCreate, 0, 0, &inner))) return;
  IStream* stream = inner;
  if (compress) {
    stream = new GCompressedStream(inner);
    stream->AddRef();
  }
  ULONG written = 0;
  if (!bytes.empty()) stream->Write(bytes.data(), ULONG(bytes.size()), &written);
  if (compress) {
    stream->Commit(STGC_DEFAULT);
    stream->Release();
  }
  inner->Release();
}

IStorage* Child(IStorage* parent, const OLECHAR* name) {
  IStorage* child = nullptr;
  if (FAILED(parent->CreateStorage(name, kCreate, 0, 0, &child))) return nullptr;
  return child;
}

// A document whose streams hold the sections; later sections of a tag win.
bool WriteSections(const std::string& path, const std::vector<Section>& sections, bool compress) {
  IStorage* root = nullptr;
  if (FAILED(StgCreateDocfile(Wide(path).c_str(), kCreate, 0, &root))) return false;
  if (IStorage* bodies = Child(root, u"BODYSTORE")) {
    PutStream(bodies, u"Body1_p_b", {}, false);
    PutStream(bodies, u"Body2_p_b", {}, false);
    bodies->Release();
  }
  if (IStorage* display = Child(root, u"Display")) {
    IStorage* caches[2] = {Child(display, kCacheNames[0]), Child(display, kCacheNames[1])};
    IStorage* styles = Child(display, u"Styles");
    for (const Section& section : sections) {
      const int kind = section.tag & 0x0F;
      IStorage* cache = caches[(section.tag >> 4) & 1];
      if (kind < 7 && cache != nullptr) PutStream(cache, kStreamNames[kind], section.bytes, compress);
      if (kind == 7 && styles != nullptr) PutStream(styles, u"DefaultStyles", section.bytes, false);
      if (kind == 8 && styles != nullptr) PutStream(styles, u"Library0", section.bytes, compress);
    }
    for (IStorage* storage : {caches[0], caches[1], styles})
      if (storage != nullptr) storage->Release();
    display->Release();
  }
  const bool committed = SUCCEEDED(root->Commit(STGC_DEFAULT));
  root->Release();
  return committed;
}

void ReadStrip(IFacetReader* reader, LONG body, LONG face, LONG strip) {
  SAFEARRAY* positions = nullptr;
  VARIANT normals, params;
  VariantInit(&normals);
  VariantInit(&params);
  normals.vt = params.vt = VT_ARRAY | VT_R8;
  normals.parray = params.parray = nullptr;
  LONG n = 0;
  reader->GetBodyFaceStrip(body, face, strip, &n, &positions, &normals, &params);
  // Again into the arrays it made, which must fit.
  reader->GetBodyFaceStrip(body, face, strip, &n, &positions, &normals, &params);
  SafeArrayDestroy(positions);
  VariantClear(&normals);
  VariantClear(&params);
  LONG count = 0;
  reader->get_BodyFaceStripVertCount(body, face, strip, &count);
  double x, y, z, nx, ny, nz, u, v;
  for (LONG vertex : {LONG(0), LONG(1), count, count + 1})
    reader->GetBodyFaceStripVertex(body, face, strip, vertex, &x, &y, &z, &nx, &ny, &nz, &u, &v);
}

void ReadEverything(IFacetReader* reader) {
  LONG bodies = 0, faces = 0;
  reader->get_BodyCount(&bodies);
  reader->get_FaceCount(&faces);
  for (LONG body = 0; body <= bodies + 1; ++body) {
    ULONG style = 0;
    reader->get_BodyStyle(body, &style);
    reader->get_BodyConstructionStyle(body, &style);
    LONG count = 0;
    reader->get_BodyFaceCount(body, &count);
    const LONG lastFace = std::min(count, kMostFaces);
    for (LONG face = 0; face <= lastFace + 1; ++face) {
      reader->get_BodyFaceStyle(body, face, &style);
      LONG strips = 0;
      reader->get_BodyFaceStripCount(body, face, &strips);
      const LONG lastStrip = std::min(strips, kMostStrips);
      // Backwards, so that the enumerator starts over as well as goes on.
      for (LONG strip = lastStrip + 1; strip >= 0; --strip) ReadStrip(reader, body, face, strip);
    }
  }
}

// Ids every document is asked for: present in the seeds, absent, packed
// style codes with and without bit 31, and the extremes.
const ULONG kStyleIds[] = {0,          1,          7,          0x80000001, 0x80000002, 0x80000003, 0x80000004,
                           0x80000005, 0x80000006, 0x8000000D, 0x8000000E, 0x4016F0A5, 0xC016F0A5, 0xFFFFFFFF};

void ReadStyle(IStyleLibrary* library, ULONG id) {
  VARIANT_BOOL flag = 0;
  SHORT s = 0;
  LONG l[4] = {};
  float f[6] = {};
  INT i[3] = {};
  BSTR text = nullptr;
  auto drop = [&] {
    SysFreeString(text);
    text = nullptr;
  };
  library->get_StyleExists(id, &flag);
  library->get_StyleCount(&l[0]);
  library->get_StyleType(id, &s);
  library->get_StyleName(id, &text);
  drop();
  library->get_StyleDescription(id, &text);
  drop();
  library->StyleSurface(id, &l[0], &l[1], &l[2], &l[3], &f[0], &f[1]);
  library->StyleSurfaceEx(id, &f[0], &f[1], &i[0]);
  library->StyleTexture(id, &text, &i[0], &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &i[1], &flag, &l[0]);
  drop();
  library->StyleBumpmap(id, &text, &i[0], &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &i[1]);
  drop();
  library->StyleWireframe(id, &l[0], &f[0], &l[1], &l[2]);
  library->get_StyleSkyboxType(id, &s);
  SHORT sides = 0;
  library->get_StyleSkyboxSideCount(id, &sides);
  for (INT side = 0; side <= sides + 1; ++side) {
    library->get_StyleSkyboxSideFilename(id, side, &text);
    drop();
  }
  library->StyleSkyboxOrientation(id, &f[0], &f[1], &f[2], &f[3]);
}

// The ids of DefaultStyles, as far as the document holds them, and the
// fixed ones.
void ReadStyles(IStyleLibrary* library, const std::vector<Section>& sections) {
  for (ULONG id : kStyleIds) ReadStyle(library, id);
  for (const Section& section : sections) {
    if ((section.tag & 0x0F) != 7) continue;
    for (size_t at = 0; at + 4 <= section.bytes.size() && at < 16; at += 4)
      ReadStyle(library, ULONG(section.bytes[at]) | ULONG(section.bytes[at + 1]) << 8 |
                             ULONG(section.bytes[at + 2]) << 16 | ULONG(section.bytes[at + 3]) << 24);
  }
}

// Everything a memory stream holds.
std::vector<uint8_t> StreamBytes(IStream* memory) {
  STATSTG st{};
  memory->Stat(&st, STATFLAG_NONAME);
  LARGE_INTEGER start;
  start.QuadPart = 0;
  memory->Seek(start, STREAM_SEEK_SET, nullptr);
  std::vector<uint8_t> bytes(size_t(st.cbSize.QuadPart));
  ULONG read = 0;
  if (!bytes.empty()) memory->Read(bytes.data(), ULONG(bytes.size()), &read);
  return bytes;
}

// What write puts into a memory stream, through a compressed block stream
// when compress is set.
template <class Write>
std::vector<uint8_t> Recorded(Write write, bool compress = false) {
  IStream* memory = nullptr;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &memory))) return {};
  IStream* target = memory;
  if (compress) {
    target = new GCompressedStream(memory);
    target->AddRef();
  }
  write(target);
  if (compress) target->Release();
  std::vector<uint8_t> bytes = StreamBytes(memory);
  memory->Release();
  return bytes;
}

void AppendSection(std::vector<uint8_t>& seed, uint8_t tag, const std::vector<uint8_t>& bytes) {
  seed.push_back(tag);
  seed.push_back(uint8_t(bytes.size()));
  seed.push_back(uint8_t(bytes.size() >> 8));
  seed.insert(seed.end(), bytes.begin(), bytes.end());
}

// Three styles as the library stream holds them: a material with a texture
// and a bump map, a view style with fog and a light, an environment box.
HRESULT WriteSeedStyles(IStream* stream) {
  // Each entry takes the only share of its set and deletes it with itself.
  StyleAttributeSet& material = *new StyleAttributeSet;
  StyleAttributeSet& view = *new StyleAttributeSet;
  StyleAttributeSet& sky = *new StyleAttributeSet;
  for (ULONG id : {ULONG(kComponentTexture), ULONG(kComponentBumpMap)}) {
    TextureMapRecord* map = new TextureMapRecord;
    map->SetFileName(id == kComponentTexture ? u"wood.png" : u"bump.png");
    map->flags = 0x87;
    material.components.SetAtGrow(material.components.GetSize(),
                                  new StyleComponent(id, kComponentTextureMap, map));
  }
  FogRecord fog;
  SetFog(&view, &fog);
  LightRecord light = {};
  view.lights.SetAtGrow(0, light);
  SkyboxRecord* box = new SkyboxRecord;
  box->sides[0].SetFileName(u"front.jpg");
  box->direction[2] = 2;
  sky.components.SetAtGrow(0, new StyleComponent(kComponentSkybox, kComponentSkyboxKind, box));
  const struct {
    ULONG id;
    const char* name;
    StyleAttributeSet* set;
  } styles[] = {{0x80000001, "wood", &material}, {0x80000002, "fog", &view}, {0x80000003, "sky", &sky}};
  HRESULT hr = S_OK;
  for (const auto& style : styles) {
    StyleEntry entry(kStyleFullAttributes, style.id, style.name, style.set, nullptr, 0);
    if (SUCCEEDED(hr)) hr = WriteStyleEntry(&entry, stream);
  }
  return hr;
}

// The structured seeds: an Info record, a node list of three faces (ids A,
// A, B) and DefaultStyles for body 1, and a buffer-record stream for body 2.
void WriteSeeds(const std::string& folder) {
  CacheInfoDescription info;
  info.box.max = Vector3(2, 2, 2);
  GeometryStreamDescription nodes;
  nodes.part = 1;
  for (ULONG f = 0; f < 3; ++f) {
    FaceDescription face;
    face.faceId = f < 2 ? 5 : 6;
    face.styleSlots[0] = 10 + f;
    for (int s = 0; s < 2; ++s) {
      StripDescription strip;
      for (int i = 0; i < 4 + s; ++i) {
        strip.positions.push_back(Vector3(i, s, f));
        strip.normals.push_back(Vector3(0, 0, 1));
        strip.textureParameters.insert(strip.textureParameters.end(), {float(i) / 4, float(s)});
        strip.edgeFlags.push_back(3);
      }
      face.strips.push_back(strip);
    }
    nodes.faces.push_back(face);
  }
  GeometryStreamDescription buffers = nodes;
  buffers.form = GeometryStreamForm::kBufferRecords;
  std::vector<uint8_t> sections;
  AppendSection(sections, 0x00, Recorded([&](IStream* s) { return WriteCacheInfoRecord(s, info); }));
  AppendSection(sections, 0x02, Recorded([&](IStream* s) { return WriteGeometryStream(s, nodes); }));
  AppendSection(sections, 0x07, {3, 0, 0, 0, 1, 0, 0, 0x80, 3, 0, 0, 0x80});
  AppendSection(sections, 0x08, Recorded([&](IStream* s) { return WriteSeedStyles(s); }));
  AppendSection(sections, 0x10, Recorded([&](IStream* s) { return WriteCacheInfoRecord(s, info); }));
  AppendSection(sections, 0x12, Recorded([&](IStream* s) { return WriteGeometryStream(s, buffers); }));
  std::vector<uint8_t> plain = {1};
  plain.insert(plain.end(), sections.begin(), sections.end());
  WriteFile(folder + "/sections_compressed", plain.data(), plain.size());

  // Mode 2 holds the same streams as a compressed block stream stores them.
  std::vector<uint8_t> stored = {2};
  for (const Section& section : ParseSections(sections.data(), sections.size())) {
    if ((section.tag & 0x0F) == 7) {
      AppendSection(stored, section.tag, section.bytes);
      continue;
    }
    AppendSection(stored, section.tag, Recorded([&](IStream* s) {
                    ULONG written = 0;
                    return s->Write(section.bytes.data(), ULONG(section.bytes.size()), &written);
                  }, true));
  }
  WriteFile(folder + "/sections_stored", stored.data(), stored.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* folder = std::getenv("VNF_FACET_FUZZ_SEEDS")) {
    WriteSeeds(folder);
    std::exit(0);
  }
  // The target links the server code, not the module whose load would start
  // the services.
  StartServices();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const std::string path = DocumentPath();
  const uint8_t mode = data[0] % 3;
  const bool written = mode == 0 ? WriteFile(path, data + 1, size - 1)
                                 : WriteSections(path, ParseSections(data + 1, size - 1), mode == 1);
  if (!written) return 0;
  FacetReader* reader = new ComObject<FacetReader>;
  reader->AddRef();
  std::u16string name = Wide(path);
  BSTR bstr = SysAllocString(name.c_str());
  if (reader->Open(bstr) == S_OK) {
    ReadEverything(reader);
    reader->Close();
  }
  ReadEverything(reader);
  SysFreeString(bstr);
  reader->Release();

  StyleLibrary* library = new ComObject<StyleLibrary>;
  library->AddRef();
  const std::vector<Section> sections = mode == 0 ? std::vector<Section>() : ParseSections(data + 1, size - 1);
  bstr = SysAllocString(name.c_str());
  if (library->Open(bstr) == S_OK) {
    ReadStyles(library, sections);
    library->Close();
  }
  ReadStyle(library, 0x80000001);
  SysFreeString(bstr);
  library->Release();
  std::remove(path.c_str());
  return 0;
}
