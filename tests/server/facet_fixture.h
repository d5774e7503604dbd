// Documents with bodies for the FacetReader tests, and what a reader gives
// back for them.
//
// The documents are written by the system's own writers: the render-cache
// writer makes the graphic records of each body's cache, the compressed
// block stream compresses them, and the test's compound-file builder lays
// them out. What a reader should give back is worked out from the same
// description: a face is a run of strips with one face id, positions come
// back as written, normals and texture parameters as the floats they are
// stored as, and zeros where a face stores none.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/automation.h"
#include "server/facet_reader.h"
#include "services/obrant/graphics/render_cache_writer.h"
#include "tests/support/compound_file_builder.h"
#include "tests/support/render_cache_writer.h"
#include "tests/support/scratch_folder.h"

namespace vnf_facet_test {

// One body of a test document: its BODYSTORE stream and its render cache.
struct BodySpec {
  ULONG id = 0;
  bool hasCache = true;
  // The strips of level 0's face-strip list, one geometry node per entry.
  std::vector<FaceDescription> nodes;
  GeometryStreamForm form = GeometryStreamForm::kNodeList;
};

// A strip of n vertices whose every value is distinct and exact as a float:
// positions seed + i + {0.25, 0.5, 0.75}, normals and parameters from them.
inline StripDescription MakeStrip(int seed, int n, bool normals = true, bool texture = true) {
  StripDescription strip;
  for (int i = 0; i < n; ++i) {
    const double base = seed + i;
    strip.positions.push_back(Vector3(base + 0.25, -base - 0.5, base * 2 + 0.75));
    if (normals) strip.normals.push_back(Vector3(0.5, -0.25 * (i % 4), 0.125 * seed));
    if (texture) {
      strip.textureParameters.push_back(0.0625f * float(i));
      strip.textureParameters.push_back(1.0f - 0.03125f * float(seed % 32));
    }
  }
  return strip;
}

inline FaceDescription MakeNode(ULONG faceId, std::vector<StripDescription> strips, ULONG style = 0,
                                ULONG lowerSlot = 0) {
  FaceDescription node;
  node.faceId = faceId;
  node.styleSlots[0] = lowerSlot;
  node.styleSlots[2] = style;
  node.strips = std::move(strips);
  return node;
}

// "DefaultStyles" of the three values, or of the first `bytes` bytes of them.
inline std::vector<uint8_t> DefaultStylesBytes(ULONG first, ULONG body, ULONG construction, size_t bytes = 12) {
  std::vector<uint8_t> data;
  for (ULONG value : {first, body, construction})
    for (int shift = 0; shift < 32; shift += 8) data.push_back(uint8_t(value >> shift));
  data.resize(std::min(bytes, data.size()));
  return data;
}

struct DocumentSpec {
  std::vector<BodySpec> bodies;
  bool hasDisplay = true;
  bool hasDefaultStyles = true;
  std::vector<uint8_t> defaultStyles = DefaultStylesBytes(3, 17, 21);
};

inline std::vector<uint8_t> BuildDocument(const DocumentSpec& spec) {
  vnf_test::RenderCacheDocument document;
  vnf_test::CompoundFileBuilder bare;
  vnf_test::CompoundFileBuilder& builder = spec.hasDisplay ? document.builder() : bare;
  builder.Storage("BODYSTORE");
  for (const BodySpec& body : spec.bodies) {
    builder.Stream("BODYSTORE/Body" + std::to_string(body.id) + "_p_b", "body");
    if (!spec.hasDisplay || !body.hasCache) continue;
    RenderCacheDescription cache;
    cache.info.box.max = Vector3(1, 1, 1);
    GeometryStreamDescription stream;
    stream.form = body.form;
    stream.faces = body.nodes;
    cache.streams.push_back(stream);
    document.Cache(body.id, cache);
  }
  if (spec.hasDisplay && spec.hasDefaultStyles) document.DisplayStream("Styles/DefaultStyles", spec.defaultStyles, false);
  return spec.hasDisplay ? document.Build() : bare.Build();
}

// What the reader gives for one strip, face and body.
struct StripRead {
  std::vector<double> positions;
  std::vector<double> normals;
  std::vector<double> parameters;
  bool operator==(const StripRead& o) const {
    return positions == o.positions && normals == o.normals && parameters == o.parameters;
  }
};

struct FaceRead {
  ULONG style = 0;
  std::vector<StripRead> strips;
  bool operator==(const FaceRead& o) const { return style == o.style && strips == o.strips; }
};

struct BodyRead {
  ULONG style = 0;
  ULONG constructionStyle = 0;
  std::vector<FaceRead> faces;
  bool operator==(const BodyRead& o) const {
    return style == o.style && constructionStyle == o.constructionStyle && faces == o.faces;
  }
};

inline StripRead ExpectedStrip(const StripDescription& strip, bool nodeHasNormals, bool nodeHasTexture) {
  StripRead read;
  for (size_t i = 0; i < strip.positions.size(); ++i) {
    const Vector3& p = strip.positions[i];
    read.positions.insert(read.positions.end(), {p.x, p.y, p.z});
    if (nodeHasNormals && !strip.normals.empty()) {
      const Vector3& n = strip.normals[i];
      read.normals.insert(read.normals.end(), {double(float(n.x)), double(float(n.y)), double(float(n.z))});
    } else {
      read.normals.insert(read.normals.end(), {0.0, 0.0, 0.0});
    }
    if (nodeHasTexture && !strip.textureParameters.empty()) {
      read.parameters.push_back(strip.textureParameters[2 * i]);
      read.parameters.push_back(strip.textureParameters[2 * i + 1]);
    } else {
      read.parameters.insert(read.parameters.end(), {0.0, 0.0});
    }
  }
  return read;
}

// The faces of a body: one per node; runs of strips with one face id fill
// them in order, and entries no run reaches stay without style and strips.
inline std::vector<FaceRead> ExpectedFaces(const BodySpec& body) {
  std::vector<FaceRead> faces(body.nodes.size());
  size_t next = 0;
  ULONG previous = 0xFFFFFFFF;
  FaceRead* current = nullptr;
  for (const FaceDescription& node : body.nodes) {
    bool normals = false, texture = false;
    for (const StripDescription& strip : node.strips) {
      normals = normals || !strip.normals.empty();
      texture = texture || !strip.textureParameters.empty();
    }
    const bool keepsIds = body.form == GeometryStreamForm::kNodeList;
    const ULONG id = keepsIds ? node.faceId : 0;
    ULONG style = 0;
    for (ULONG slot : node.styleSlots)
      if (keepsIds && slot != 0) style = slot;
    for (const StripDescription& strip : node.strips) {
      if (id != previous) {
        previous = id;
        current = next < faces.size() ? &faces[next++] : nullptr;
        if (current != nullptr) current->style = style;
      }
      if (current != nullptr) current->strips.push_back(ExpectedStrip(strip, normals, texture));
    }
  }
  return faces;
}

// What a reader gives for the bodies of a document with the default
// DefaultStyles (body style 17, construction style 21).
inline std::vector<BodyRead> ExpectedBodies(const std::vector<BodySpec>& bodies) {
  std::vector<BodyRead> expected;
  for (const BodySpec& body : bodies) {
    BodyRead read;
    read.style = 17;
    read.constructionStyle = 21;
    read.faces = ExpectedFaces(body);
    expected.push_back(read);
  }
  return expected;
}

// A BSTR owned by the test.
class Bstr {
 public:
  explicit Bstr(const std::string& text) : text_(SysAllocString(vnf_test::Utf16(text).c_str())) {}
  ~Bstr() { SysFreeString(text_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return text_; }

 private:
  BSTR text_;
};

// The VT_ARRAY | VT_R8 VARIANT that asks for an array, and what it received.
class ArrayVariant {
 public:
  ArrayVariant() {
    VariantInit(&variant_);
    variant_.vt = VT_ARRAY | VT_R8;
    variant_.parray = nullptr;
  }
  ~ArrayVariant() { VariantClear(&variant_); }
  ArrayVariant(const ArrayVariant&) = delete;
  ArrayVariant& operator=(const ArrayVariant&) = delete;
  VARIANT* get() { return &variant_; }
  SAFEARRAY* array() const { return variant_.parray; }

 private:
  VARIANT variant_;
};

// The first count elements of a one-dimensional array of doubles.
inline std::vector<double> Elements(SAFEARRAY* array, LONG count) {
  std::vector<double> values;
  LONG lower = 0;
  if (array == nullptr || FAILED(SafeArrayGetLBound(array, 1, &lower))) return values;
  for (LONG k = 0; k < count; ++k) {
    LONG index = lower + k;
    double value = 0;
    if (FAILED(SafeArrayGetElement(array, &index, &value))) break;
    values.push_back(value);
  }
  return values;
}

// One strip through GetBodyFaceStrip with positions, normals and parameters.
inline StripRead ReadStrip(IFacetReader* reader, LONG body, LONG face, LONG strip) {
  StripRead read;
  SAFEARRAY* positions = nullptr;
  ArrayVariant normals, parameters;
  LONG n = -1;
  EXPECT_EQ(reader->GetBodyFaceStrip(body, face, strip, &n, &positions, normals.get(), parameters.get()), S_OK)
      << "body " << body << " face " << face << " strip " << strip;
  read.positions = Elements(positions, 3 * n);
  read.normals = Elements(normals.array(), 3 * n);
  read.parameters = Elements(parameters.array(), 2 * n);
  SafeArrayDestroy(positions);
  return read;
}

// The same strip vertex by vertex through GetBodyFaceStripVertex.
inline StripRead ReadStripByVertex(IFacetReader* reader, LONG body, LONG face, LONG strip) {
  StripRead read;
  LONG n = 0;
  EXPECT_EQ(reader->get_BodyFaceStripVertCount(body, face, strip, &n), S_OK);
  for (LONG v = 1; v <= n; ++v) {
    double x, y, z, nx, ny, nz, u, w;
    EXPECT_EQ(reader->GetBodyFaceStripVertex(body, face, strip, v, &x, &y, &z, &nx, &ny, &nz, &u, &w), S_OK);
    read.positions.insert(read.positions.end(), {x, y, z});
    read.normals.insert(read.normals.end(), {nx, ny, nz});
    read.parameters.insert(read.parameters.end(), {u, w});
  }
  return read;
}

// A body's styles and faces; its strips read in the order that order gives
// for a face's strip count (the strips' numbers from 1).
template <class Order>
BodyRead ReadBody(IFacetReader* reader, LONG body, Order order) {
  BodyRead read;
  EXPECT_EQ(reader->get_BodyStyle(body, &read.style), S_OK);
  EXPECT_EQ(reader->get_BodyConstructionStyle(body, &read.constructionStyle), S_OK);
  LONG faces = -1;
  EXPECT_EQ(reader->get_BodyFaceCount(body, &faces), S_OK);
  for (LONG face = 1; face <= faces; ++face) {
    FaceRead faceRead;
    LONG strips = -1;
    EXPECT_EQ(reader->get_BodyFaceStyle(body, face, &faceRead.style), S_OK);
    EXPECT_EQ(reader->get_BodyFaceStripCount(body, face, &strips), S_OK);
    faceRead.strips.resize(size_t(std::max<LONG>(strips, 0)));
    for (LONG strip : order(strips)) faceRead.strips[size_t(strip - 1)] = ReadStrip(reader, body, face, strip);
    read.faces.push_back(faceRead);
  }
  return read;
}

inline std::vector<LONG> InOrder(LONG count) {
  std::vector<LONG> order;
  for (LONG k = 1; k <= count; ++k) order.push_back(k);
  return order;
}

inline BodyRead ReadBody(IFacetReader* reader, LONG body) { return ReadBody(reader, body, InOrder); }

// Every body of an open document, in order.
inline std::vector<BodyRead> ReadDocument(IFacetReader* reader) {
  std::vector<BodyRead> bodies;
  LONG count = 0;
  EXPECT_EQ(reader->get_BodyCount(&count), S_OK);
  for (LONG body = 1; body <= count; ++body) bodies.push_back(ReadBody(reader, body));
  return bodies;
}

// A test's own folder, and a reader made for it.
class FacetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reader_ = new ComObject<FacetReader>;
    reader_->AddRef();
  }

  void TearDown() override { reader_->Release(); }

  std::string PathOf(const std::string& file) const { return scratch_.PathOf(file); }

  std::string Write(const std::string& file, const std::vector<uint8_t>& bytes) {
    const std::string path = PathOf(file);
    FILE* out = std::fopen(path.c_str(), "wb");
    EXPECT_NE(out, nullptr) << path;
    if (out != nullptr) {
      if (!bytes.empty()) {
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
      }
      std::fclose(out);
    }
    return path;
  }
  std::string Write(const std::string& file, const DocumentSpec& spec) { return Write(file, BuildDocument(spec)); }
  std::string Write(const std::string& file, const vnf_test::CompoundFileBuilder& builder) {
    const std::string path = PathOf(file);
    EXPECT_TRUE(builder.WriteTo(path)) << path;
    return path;
  }

  HRESULT Open(const std::string& path) { return reader_->Open(Bstr(path).get()); }
  HRESULT Open(const std::string& file, const DocumentSpec& spec) { return Open(Write(file, spec)); }

  vnf_test::ScratchFolder scratch_{"vnf-facet"};
  const std::filesystem::path folder_{scratch_.path()};
  FacetReader* reader_ = nullptr;
};

}  // namespace vnf_facet_test
