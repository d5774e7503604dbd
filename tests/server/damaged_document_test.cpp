// FacetReader and StyleLibrary on damaged documents: the bundled sample and a
// document of many bodies cut short at every length, and the sample with a
// sibling link or a link of the directory's FAT chain made to loop or to
// point past the end. Each class either reads exactly what the whole
// document holds or fails its Open and is closed; neither reads a damaged
// document as a smaller one. Bad bytes in a stream of a whole file still
// leave the body the level after it.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "server/style_library.h"
#include "services/obrant/graphics/render_cache_writer.h"
#include "services/obrant/styles/idisplay_style_library.h"
#include "services/obrant/styles/style_attribute_set.h"
#include "services/obrant/styles/style_registry.h"
#include "tests/server/facet_fixture.h"
#include "tests/support/sanitized_build.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/storage_tree.h"

namespace vnf_facet_test {
namespace {

constexpr DWORD kCreateMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
         uint32_t(bytes[at + 3]) << 24;
}

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

// Where the links of a version 3 file lie: its FAT's first sector, and the
// directory's sectors in chain order.
struct Layout {
  size_t fat = 0;  // byte offset of the first FAT sector
  std::vector<uint32_t> directory;

  static size_t Offset(uint32_t sector) { return (size_t(sector) + 1) * 512; }
  size_t FatEntry(uint32_t sector) const { return fat + 4 * size_t(sector); }
  size_t Entry(uint32_t id) const { return Offset(directory[id / 4]) + 128 * size_t(id % 4); }
  uint32_t Entries() const { return uint32_t(directory.size() * 4); }

  explicit Layout(const std::vector<uint8_t>& bytes) : fat(Offset(GetU32(bytes, 76))) {
    // The sample's FAT is one sector: its directory chain stays within it.
    for (uint32_t s = GetU32(bytes, 48); s < 128 && directory.size() < 128; s = GetU32(bytes, FatEntry(s)))
      directory.push_back(s);
  }
};

// What the style library gives for one style.
std::string StyleText(IStyleLibrary* library, ULONG id) {
  VARIANT_BOOL exists = VARIANT_FALSE;
  SHORT type = -1;
  BSTR name = nullptr;
  LONG colours[4] = {};
  float shininess = 0, alpha = 0;
  const HRESULT results[] = {
      library->get_StyleExists(id, &exists), library->get_StyleType(id, &type), library->get_StyleName(id, &name),
      library->StyleSurface(id, &colours[0], &colours[1], &colours[2], &colours[3], &shininess, &alpha)};
  std::string text = std::to_string(id) + (exists != VARIANT_FALSE ? " exists" : " absent") + " type " +
                     std::to_string(type) + " name " + (name != nullptr ? vnf_test::Utf8(name) : "-");
  for (LONG colour : colours) text += " " + std::to_string(colour);
  text += " " + std::to_string(shininess) + " " + std::to_string(alpha);
  for (HRESULT hr : results)
    if (FAILED(hr)) text += " failed";
  SysFreeString(name);
  return text;
}

// What both classes give for a document: the reader's bodies and the
// library's styles, each after an Open that succeeded.
struct DocumentRead {
  HRESULT readerOpen = S_OK;
  HRESULT libraryOpen = S_OK;
  std::vector<BodyRead> bodies;
  std::vector<std::string> styles;
};

// How many of the documents each class read whole, and the shortest of
// them.
struct Tally {
  int readerWhole = 0, readerFailed = 0, libraryWhole = 0, libraryFailed = 0;
  size_t shortestWhole = ~size_t(0);
};

class DamagedDocumentTest : public FacetTest {
 protected:
  void SetUp() override {
    FacetTest::SetUp();
    // The sample's textures name images that no folder holds: the library
    // looks for them along the system's search path at every Open, which
    // here is the test's own folder.
    environment_.Set("PATH", scratch_.path());
    library_ = new ComObject<StyleLibrary>;
    library_->AddRef();
  }
  void TearDown() override {
    library_->Release();
    FacetTest::TearDown();
  }

  DocumentRead Read(const std::string& path) {
    DocumentRead read;
    read.readerOpen = Open(path);
    LONG bodies = -1;
    if (SUCCEEDED(read.readerOpen)) {
      read.bodies = ReadDocument(reader_);
      EXPECT_EQ(reader_->Close(), S_OK);
    } else {
      EXPECT_EQ(reader_->get_BodyCount(&bodies), E_FAIL) << "the reader is closed";
    }
    read.libraryOpen = library_->Open(Bstr(path).get());
    if (SUCCEEDED(read.libraryOpen)) {
      for (ULONG id : styleIds_) read.styles.push_back(StyleText(library_, id));
      EXPECT_EQ(library_->Close(), S_OK);
    } else {
      VARIANT_BOOL exists = VARIANT_TRUE;
      EXPECT_EQ(library_->get_StyleExists(1, &exists), E_FAIL) << "the library is closed";
    }
    return read;
  }

  // The whole document's read, which every damaged form is held to, and the
  // styles it uses, which the library is asked for.
  void ReadWhole(const std::vector<uint8_t>& bytes) {
    styleIds_.clear();
    whole_ = Read(Write("whole.vnd", bytes));
    ASSERT_EQ(whole_.readerOpen, S_OK);
    ASSERT_EQ(whole_.libraryOpen, S_OK);
    for (const BodyRead& body : whole_.bodies) {
      styleIds_.insert(styleIds_.end(), {body.style, body.constructionStyle});
      for (const FaceRead& face : body.faces) styleIds_.push_back(face.style);
    }
    std::sort(styleIds_.begin(), styleIds_.end());
    styleIds_.erase(std::unique(styleIds_.begin(), styleIds_.end()), styleIds_.end());
    whole_ = Read(Write("whole.vnd", bytes));
  }

  // A damaged form of the document: each class reads it whole or fails its
  // Open, with E_FAIL for damage or STG_E_READFAULT for a read that lost its
  // bytes (the library says E_FAIL for both).
  void Check(const std::vector<uint8_t>& bytes, const std::string& what, Tally* tally) {
    const DocumentRead got = Read(Write("damaged.vnd", bytes));
    if (SUCCEEDED(got.readerOpen) && SUCCEEDED(got.libraryOpen))
      tally->shortestWhole = std::min(tally->shortestWhole, bytes.size());
    if (SUCCEEDED(got.readerOpen)) {
      EXPECT_TRUE(got.bodies == whole_.bodies) << what << ": the reader read less";
      ++tally->readerWhole;
    } else {
      EXPECT_TRUE(got.readerOpen == E_FAIL || got.readerOpen == STG_E_READFAULT) << what << ": " << got.readerOpen;
      ++tally->readerFailed;
    }
    if (SUCCEEDED(got.libraryOpen)) {
      EXPECT_EQ(got.styles, whole_.styles) << what << ": the library read less";
      ++tally->libraryWhole;
    } else {
      EXPECT_EQ(got.libraryOpen, E_FAIL) << what;
      ++tally->libraryFailed;
    }
  }

  // Every length from 0 to the whole size, or an even sample of them in a
  // sanitizer build; the whole size always.
  Tally CutAtEveryLength(const std::vector<uint8_t>& bytes, size_t sanitizedStride) {
    Tally tally;
    const size_t stride = vnf_test::kSanitizedBuild ? sanitizedStride : 1;
    for (size_t length = 0; length <= bytes.size(); length += stride) {
      Check(std::vector<uint8_t>(bytes.begin(), bytes.begin() + length), "cut at " + std::to_string(length), &tally);
      if (length < bytes.size() && length + stride > bytes.size()) length = bytes.size() - stride;
    }
    return tally;
  }

  vnf_test::ScopedEnvironment environment_;
  StyleLibrary* library_ = nullptr;
  std::vector<ULONG> styleIds_;
  DocumentRead whole_;
};

TEST_F(DamagedDocumentTest, TheSampleCutShortReadsWholeOrNotAtAll) {
  const std::vector<uint8_t> sample = ReadFile(VNF_SAMPLE_PATH);
  ASSERT_EQ(sample.size(), 7680u);
  ReadWhole(sample);
  ASSERT_EQ(whole_.bodies.size(), 3u);
  const Tally tally = CutAtEveryLength(sample, 29);
  // Only the two unused entries at the end of the last sector can go: the
  // two before them are the last that the document links to.
  const Layout layout(sample);
  EXPECT_EQ(tally.shortestWhole, vnf_test::kSanitizedBuild ? tally.shortestWhole : layout.Entry(18));
  EXPECT_GE(tally.shortestWhole, layout.Entry(18));
  EXPECT_GT(tally.readerFailed, 0);
  EXPECT_GT(tally.libraryFailed, 0);
  // Where a reader took a cut file for a smaller document: its lost caches
  // as bodies without faces, its lost default styles as 0, its lost styles
  // as none.
  for (size_t length : {3000, 5000, 7000}) {
    SCOPED_TRACE(length);
    const DocumentRead cut = Read(Write("cut.vnd", std::vector<uint8_t>(sample.begin(), sample.begin() + length)));
    EXPECT_EQ(cut.readerOpen, E_FAIL);
    EXPECT_EQ(cut.libraryOpen, E_FAIL);
  }
}

TEST_F(DamagedDocumentTest, BrokenLinksOfTheSampleReadWholeOrNotAtAll) {
  const std::vector<uint8_t> sample = ReadFile(VNF_SAMPLE_PATH);
  ReadWhole(sample);
  const Layout layout(sample);
  ASSERT_EQ(layout.directory.size(), 5u);
  Tally tally;
  // Each link of every entry: past the directory, and back to the entry
  // itself (the tree then comes back to where it was).
  for (uint32_t id = 0; id < layout.Entries(); ++id) {
    if (sample[layout.Entry(id) + 66] == 0) continue;  // unused
    for (size_t field : {68, 72, 76}) {
      for (uint32_t target : {1000u, id}) {
        std::vector<uint8_t> bytes = sample;
        PutU32(bytes, layout.Entry(id) + field, target);
        Check(bytes, "entry " + std::to_string(id) + " link " + std::to_string(field) + " to " + std::to_string(target),
              &tally);
      }
    }
  }
  // Each link of the directory's chain: past the end of the file, and back
  // to the directory's first sector.
  for (uint32_t sector : layout.directory) {
    for (uint32_t target : {100u, layout.directory[0]}) {
      std::vector<uint8_t> bytes = sample;
      PutU32(bytes, layout.FatEntry(sector), target);
      Check(bytes, "directory sector " + std::to_string(sector) + " links to " + std::to_string(target), &tally);
    }
  }
  EXPECT_GT(tally.readerFailed, 0);
  EXPECT_GT(tally.libraryFailed, 0);
  // A stream's child link means nothing: the documents that change only
  // such links read whole.
  EXPECT_GT(tally.readerWhole, 0);
}

// A document of many bodies, written by the system's own writers: its
// directory takes many sectors, and every third cache is large.
std::vector<uint8_t> ManyBodies(const std::string& path) {
  IStorage* root = nullptr;
  EXPECT_EQ(StgCreateDocfile(vnf_test::Utf16(path).c_str(), kCreateMode, 0, &root), S_OK);
  if (root == nullptr) return {};
  IStorage* bodies = nullptr;
  IStorage* display = nullptr;
  IStorage* styles = nullptr;
  HRESULT hr = root->CreateStorage(u"BODYSTORE", kCreateMode, 0, 0, &bodies);
  if (SUCCEEDED(hr)) hr = root->CreateStorage(u"Display", kCreateMode, 0, 0, &display);
  for (ULONG id = 1; id <= 24 && SUCCEEDED(hr); ++id) {
    IStream* body = nullptr;
    hr = bodies->CreateStream(vnf_test::Utf16("Body" + std::to_string(id) + "_p_b").c_str(), kCreateMode, 0, 0, &body);
    if (body != nullptr) body->Release();
    RenderCacheDescription cache;
    cache.info.box.max = Vector3(1, 1, 1);
    GeometryStreamDescription stream;
    stream.faces = {MakeNode(7, {MakeStrip(int(id), id % 3 == 0 ? 600 : 12)}, 0x80000005),
                    MakeNode(9, {MakeStrip(int(id) + 50, 5)}, 0x80000006)};
    cache.streams.push_back(stream);
    if (SUCCEEDED(hr)) hr = WriteRenderCacheStorage(display, id, cache, TRUE);
  }
  if (SUCCEEDED(hr)) hr = display->CreateStorage(u"Styles", kCreateMode, 0, 0, &styles);
  if (SUCCEEDED(hr)) {
    IStream* defaults = nullptr;
    hr = styles->CreateStream(u"DefaultStyles", kCreateMode, 0, 0, &defaults);
    const std::vector<uint8_t> values = DefaultStylesBytes(3, 0x80000005, 0x80000007);
    if (SUCCEEDED(hr)) hr = defaults->Write(values.data(), ULONG(values.size()), nullptr);
    if (defaults != nullptr) defaults->Release();
  }
  IDisplayStyleLibrary* library = SUCCEEDED(hr) ? OpenDisplayStyleLibrary(nullptr, TRUE) : nullptr;
  for (ULONG id : {0x80000005u, 0x80000006u, 0x80000007u}) {
    StyleAttributeSet set;
    set.diffuse = ColorRGBA(float(id & 0xF) / 16, 0.5f, 0.25f, 1);
    const std::string name = "Style " + std::to_string(id);
    if (library != nullptr && SUCCEEDED(hr))
      hr = library->AddStyle(id, name.c_str(), kStyleFullAttributes, &set, nullptr);
  }
  if (library != nullptr) {
    if (SUCCEEDED(hr)) hr = library->Save(styles, 0);
    library->Release();
  }
  for (IStorage* storage : {styles, display, bodies})
    if (storage != nullptr) storage->Release();
  if (SUCCEEDED(hr)) hr = root->Commit(STGC_DEFAULT);
  root->Release();
  EXPECT_EQ(hr, S_OK);
  return ReadFile(path);
}

TEST_F(DamagedDocumentTest, ADocumentOfManyBodiesCutShortReadsWholeOrNotAtAll) {
  const std::vector<uint8_t> bytes = ManyBodies(PathOf("many.vnd"));
  ReadWhole(bytes);
  ASSERT_EQ(whole_.bodies.size(), 24u);
  const Layout layout(bytes);
  ASSERT_GT(layout.directory.size(), 8u);
  // Inside each directory sector at each entry's edges, where an entry is
  // just kept or just lost; elsewhere every 61st length (every 977th under a
  // sanitizer).
  Tally tally;
  auto cut = [&](size_t length) {
    if (length < bytes.size())
      Check(std::vector<uint8_t>(bytes.begin(), bytes.begin() + length), "cut at " + std::to_string(length), &tally);
  };
  for (uint32_t sector : layout.directory)
    for (size_t entry = 0; entry < 4; ++entry)
      for (size_t at : {size_t(0), size_t(1), size_t(127)}) cut(Layout::Offset(sector) + 128 * entry + at);
  for (size_t length = 0; length < bytes.size(); length += vnf_test::kSanitizedBuild ? 977 : 61) cut(length);
  EXPECT_GT(tally.readerFailed, 0);
  EXPECT_GT(tally.libraryFailed, 0);
}

// A stream whose chain loops in a file whose sectors are all there holds bad
// bytes: the body reads the level after it, as it would without the stream.
TEST_F(DamagedDocumentTest, AStreamWhoseChainLoopsFallsBackToTheNextLevel) {
  vnf_test::RenderCacheDocument document;
  document.builder().Stream("BODYSTORE/Body1_p_b", "body");
  document.DisplayStream("Styles/DefaultStyles", DefaultStylesBytes(3, 17, 21), false);
  RenderCacheDescription cache = vnf_test::FullCache();
  cache.streams.clear();
  GeometryStreamDescription finest = vnf_test::FaceStream(0, 1, {MakeNode(7, {MakeStrip(1, 300)}, 5)});
  cache.streams.push_back(vnf_test::FaceStream(1, 1, {vnf_test::QuadFace(9, Vector3(0, 0, 0))}));
  vnf_test::RenderCacheDocument withoutFinest = document;
  withoutFinest.Cache(1, cache);
  cache.streams.push_back(finest);
  document.Cache(1, cache);
  vnf_test::CompoundFileImage image = document.builder().BuildImage();
  const uint64_t entry = image.EntryOffset("Display/Cache1/L0-T1");
  const uint32_t start = image.StartSector("Display/Cache1/L0-T1");
  // The stream lies in the mini stream: its first mini sector links to
  // itself.
  ASSERT_LT(GetU32(image.bytes, size_t(entry + vnf_test::CompoundFileImage::kSize)), 4096u);
  image.PutU32(image.SectorOffset(image.firstMiniFatSector) + 4 * start, start);

  ReadWhole(withoutFinest.Build());
  ASSERT_EQ(whole_.bodies.size(), 1u);
  ASSERT_EQ(whole_.bodies[0].faces.size(), 1u);
  // The whole stream gives the body faces of its own.
  EXPECT_FALSE(Read(Write("intact.vnd", document.Build())).bodies == whole_.bodies);
  const DocumentRead looped = Read(Write("looped.vnd", image.bytes));
  EXPECT_EQ(looped.readerOpen, S_OK);
  EXPECT_TRUE(looped.bodies == whole_.bodies);
}

}  // namespace
}  // namespace vnf_facet_test
