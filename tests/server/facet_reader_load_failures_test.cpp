// The FacetReader where loading goes wrong: a graphic or an enumerator that
// could not be made, a strip whose arrays could not be allocated, a face id
// equal to the passes' start value, and heaps that run dry.
//
// Allocations are made to fail through the program's own nothrow operator
// new, which fails the allocations of one chosen size while a test asks it
// to; the reader and the graphics services allocate with it wherever they
// expect NULL.
#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/memory.h"
#include "platform/testing.h"
#include "tests/server/facet_fixture.h"

namespace {

std::atomic<size_t> g_failingSize{0};
std::atomic<long> g_failuresLeft{0};  // -1: every one

bool ShouldFail(size_t size) {
  if (size == 0 || g_failingSize.load() != size) return false;
  long left = g_failuresLeft.load();
  while (left != 0) {
    if (left < 0) return true;
    if (g_failuresLeft.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}

}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (ShouldFail(size)) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (ShouldFail(size)) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

// Reaches the reader's load paths that no public call takes on its own.
class FacetReaderProbe {
 public:
  explicit FacetReaderProbe(FacetReader* reader) : reader_(reader) {}
  HRESULT LoadBody(LONG index) { return reader_->LoadBody(index); }
  bool HoldsGraphic(LONG index) const { return reader_->bodies_[index].graphic != nullptr; }
  bool HoldsEnumerator(LONG index) const { return reader_->bodies_[index].enumerator != nullptr; }
  // Leaves the body with its Graphic but without an enumerator, as a load
  // that could not make one does.
  void DropEnumerator(LONG index) {
    auto& body = reader_->bodies_[index];
    if (body.enumerator != nullptr) body.enumerator->Release();
    body.enumerator = nullptr;
    body.stripCursor = -1;
  }

 private:
  FacetReader* reader_;
};

namespace vnf_facet_test {
namespace {

// While it lives, nothrow allocations of size bytes fail (count of them, or
// every one for -1).
class FailingNew {
 public:
  FailingNew(size_t size, long count) {
    g_failuresLeft = count;
    g_failingSize = size;
  }
  ~FailingNew() {
    g_failingSize = 0;
    g_failuresLeft = 0;
  }
  FailingNew(const FailingNew&) = delete;
  FailingNew& operator=(const FailingNew&) = delete;
};

constexpr int kLongStrip = 37;  // a vertex count whose array sizes nothing else asks for

DocumentSpec OneBody() {
  DocumentSpec spec;
  BodySpec body;
  body.id = 1;
  body.nodes = {MakeNode(7, {MakeStrip(1, kLongStrip), MakeStrip(2, 4)}, 5), MakeNode(8, {MakeStrip(3, 3)}, 6)};
  spec.bodies = {body};
  return spec;
}

class FacetReaderLoadFailures : public FacetTest {};

// A body whose Graphic could not be made at Open gets one later, but no
// tables: every method that needs the face table says E_FAIL.
// A shortage while Open loads the bodies is no body without geometry: Open
// fails, the reader is closed, and the document opens whole once memory
// returns.
TEST_F(FacetReaderLoadFailures, AShortageDuringOpenFailsItAndClosesTheReader) {
  const DocumentSpec spec = OneBody();
  const std::string path = Write("one.vnd", spec);
  const struct {
    const char* what;
    size_t size;
  } cases[] = {{"the graphic", sizeof(Graphic)}, {"the strip enumerator", sizeof(GraphicStripEnumerator)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Open(path), S_OK);
    {
      FailingNew shortage(c.size, -1);
      EXPECT_EQ(Open(path), E_OUTOFMEMORY);
    }
    LONG bodies = -1;
    EXPECT_EQ(reader_->get_BodyCount(&bodies), E_FAIL);
    EXPECT_EQ(reader_->Close(), E_FAIL);
    ASSERT_EQ(Open(path), S_OK);
    EXPECT_EQ(ReadBody(reader_, 1).faces, ExpectedFaces(spec.bodies[0]));
  }
}

// A strip whose arrays cannot be allocated answers S_OK with no vertices,
// as callers have always seen it, and loads on a later call.
TEST_F(FacetReaderLoadFailures, AStripThatCannotBeLoadedGivesNoVertices) {
  const DocumentSpec spec = OneBody();
  const StripRead expected = ExpectedFaces(spec.bodies[0])[0].strips[0];
  ASSERT_EQ(Open("one.vnd", spec), S_OK);
  const size_t arrayBytes = 3 * kLongStrip * sizeof(double);

  SAFEARRAY* positions = nullptr;
  ArrayVariant normals;
  LONG n = -1;
  {
    FailingNew noArrays(arrayBytes, -1);
    EXPECT_EQ(reader_->GetBodyFaceStrip(1, 1, 1, &n, &positions, normals.get(), nullptr), S_OK);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(positions, nullptr);
    EXPECT_EQ(normals.array(), nullptr);
    double out[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(reader_->GetBodyFaceStripVertex(1, 1, 1, 1, &out[0], &out[1], &out[2], &out[3], &out[4], &out[5],
                                              &out[6], &out[7]),
              S_OK);
    for (double value : out) EXPECT_EQ(value, -1.0);
  }
  // Positions alone load; normals asked for later fail alone.
  ASSERT_EQ(reader_->GetBodyFaceStrip(1, 1, 1, &n, &positions, nullptr, nullptr), S_OK);
  ASSERT_EQ(n, kLongStrip);
  EXPECT_EQ(Elements(positions, 3 * n), expected.positions);
  SafeArrayDestroy(positions);
  positions = nullptr;
  {
    FailingNew noNormals(arrayBytes, 1);
    n = -1;
    EXPECT_EQ(reader_->GetBodyFaceStrip(1, 1, 1, &n, &positions, normals.get(), nullptr), S_OK);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(positions, nullptr);
    EXPECT_EQ(normals.array(), nullptr);
  }
  EXPECT_EQ(ReadStrip(reader_, 1, 1, 1), expected);
}

// A strip read once reads again during a shortage, after other strips, as
// it did when every strip's arrays were kept until Close: the reader keeps
// blocks large enough for it rather than making them again for each strip.
TEST_F(FacetReaderLoadFailures, AStripReadBeforeAShortageReadsAgainDuringIt) {
  const DocumentSpec spec = OneBody();
  const std::vector<FaceRead> expected = ExpectedFaces(spec.bodies[0]);
  ASSERT_EQ(Open("one.vnd", spec), S_OK);
  ASSERT_EQ(ReadStrip(reader_, 1, 1, 1), expected[0].strips[0]);
  FailingNew noLongArrays(3 * kLongStrip * sizeof(double), -1);
  EXPECT_EQ(ReadStrip(reader_, 1, 1, 2), expected[0].strips[1]);
  EXPECT_EQ(ReadStrip(reader_, 1, 2, 1), expected[1].strips[0]);
  EXPECT_EQ(ReadStrip(reader_, 1, 1, 1), expected[0].strips[0]);
  EXPECT_EQ(ReadStripByVertex(reader_, 1, 1, 1), expected[0].strips[0]);
}

// Loading a body that already holds a Graphic gives that Graphic back with
// its enumerator (S_FALSE) and makes no second one; the next call that needs
// the body loads it again, and a shortage then leaves it without one.
TEST_F(FacetReaderLoadFailures, LoadingABodyThatHoldsAGraphicReleasesIt) {
  const DocumentSpec spec = OneBody();
  ASSERT_EQ(Open("one.vnd", spec), S_OK);
  FacetReaderProbe probe(reader_);
  ASSERT_TRUE(probe.HoldsGraphic(0));
  const ULONG handles = Graphic::InstanceCount();
  EXPECT_EQ(probe.LoadBody(0), S_FALSE);
  EXPECT_FALSE(probe.HoldsGraphic(0));
  EXPECT_FALSE(probe.HoldsEnumerator(0));
  EXPECT_EQ(Graphic::InstanceCount(), handles - 1);
  LONG faces = -1;
  {
    FailingNew shortage(sizeof(Graphic), -1);
    EXPECT_EQ(reader_->get_BodyFaceCount(1, &faces), S_OK);
    EXPECT_EQ(faces, 0);
    EXPECT_FALSE(probe.HoldsGraphic(0));
  }
  EXPECT_EQ(ReadBody(reader_, 1).faces, ExpectedFaces(spec.bodies[0]));
  EXPECT_TRUE(probe.HoldsGraphic(0));
  EXPECT_EQ(Graphic::InstanceCount(), handles);
}

// A strip asked for when the body has no enumerator makes one; one that
// cannot be made gives the strip no vertices, and a later call loads it.
TEST_F(FacetReaderLoadFailures, AnEnumeratorThatCannotBeMadeOnDemandLeavesTheStripEmpty) {
  const DocumentSpec spec = OneBody();
  const std::vector<FaceRead> expected = ExpectedFaces(spec.bodies[0]);
  ASSERT_EQ(Open("one.vnd", spec), S_OK);
  FacetReaderProbe probe(reader_);
  probe.DropEnumerator(0);
  {
    FailingNew shortage(sizeof(GraphicStripEnumerator), -1);
    SAFEARRAY* positions = nullptr;
    LONG n = -1;
    EXPECT_EQ(reader_->GetBodyFaceStrip(1, 1, 1, &n, &positions, nullptr, nullptr), S_OK);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(positions, nullptr);
    EXPECT_FALSE(probe.HoldsEnumerator(0));
  }
  EXPECT_EQ(ReadStrip(reader_, 1, 1, 1), expected[0].strips[0]);
  EXPECT_TRUE(probe.HoldsEnumerator(0));
  probe.DropEnumerator(0);
  EXPECT_EQ(ReadBody(reader_, 1).faces, expected);
}

// A face id of 0xFFFFFFFF on the first strip is the passes' start value:
// that strip starts no face, and belongs to none in any pass.
TEST_F(FacetReaderLoadFailures, EveryPassStartsFromTheSameFace) {
  DocumentSpec spec;
  BodySpec body;
  body.id = 1;
  const StripDescription lost = MakeStrip(1, 5), kept = MakeStrip(2, 4);
  body.nodes = {MakeNode(0xFFFFFFFF, {lost}, 5), MakeNode(7, {kept}, 6)};
  spec.bodies = {body};
  ASSERT_EQ(Open("start.vnd", spec), S_OK);
  BodyRead expected;
  expected.style = 17;
  expected.constructionStyle = 21;
  expected.faces.resize(2);
  expected.faces[0].style = 6;
  expected.faces[0].strips = {ExpectedStrip(kept, true, true)};
  EXPECT_EQ(ReadBody(reader_, 1), expected);
}

// The heaps raise a structured exception when they run dry; it never
// leaves a method, and the reader is whole again once memory returns.
TEST_F(FacetReaderLoadFailures, HeapsRunningDryGiveResultsNotExceptions) {
  DocumentSpec spec = OneBody();
  spec.bodies.push_back(spec.bodies[0]);
  spec.bodies[1].id = 2;
  const std::string path = Write("two.vnd", spec);
  auto tolerated = [](HRESULT hr) { return hr == S_OK || hr == E_OUTOFMEMORY || hr == E_FAIL || hr == E_INVALIDARG; };
  for (LONG skip = 0; skip < 60; ++skip) {
    SCOPED_TRACE(testing::Message() << "heap allocation " << skip << " fails");
    SetPlatformFault(FAULT_HEAP_ALLOC, skip, 1);
    const HRESULT opened = Open(path);
    ASSERT_TRUE(opened == S_OK || opened == E_OUTOFMEMORY) << std::hex << opened;
    LONG bodies = 0;
    // A shortage fails Open and leaves the reader closed; an Open that
    // succeeds has every face of both bodies.
    EXPECT_EQ(opened == S_OK ? S_OK : E_FAIL, reader_->get_BodyCount(&bodies));
    for (LONG b = 1; b <= bodies; ++b) {
      LONG faces = 0;
      EXPECT_TRUE(tolerated(reader_->get_BodyFaceCount(b, &faces)));
      EXPECT_EQ(LONG(ExpectedFaces(spec.bodies[b - 1]).size()), faces) << b;
      for (LONG f = 1; f <= faces; ++f) {
        LONG strips = 0;
        EXPECT_TRUE(tolerated(reader_->get_BodyFaceStripCount(b, f, &strips)));
        for (LONG s = 1; s <= strips; ++s) {
          SAFEARRAY* positions = nullptr;
          ArrayVariant normals, params;
          LONG n = 0;
          EXPECT_TRUE(tolerated(reader_->GetBodyFaceStrip(b, f, s, &n, &positions, normals.get(), params.get())));
          SafeArrayDestroy(positions);
        }
      }
    }
    SetPlatformFault(FAULT_HEAP_ALLOC, 0, 0);
    reader_->Close();
  }
  ASSERT_EQ(Open(path), S_OK);
  std::vector<BodyRead> read = ReadDocument(reader_);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].faces, ExpectedFaces(spec.bodies[0]));
  EXPECT_EQ(read[1].faces, ExpectedFaces(spec.bodies[1]));
}

}  // namespace
}  // namespace vnf_facet_test
