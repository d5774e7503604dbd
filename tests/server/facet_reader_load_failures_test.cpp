// The FacetReader where loading goes wrong: a graphic or an enumerator that
// could not be made, a strip whose arrays could not be allocated, a face id
// equal to the passes' start value, and heaps that run dry.
//
// Allocations are made to fail through the program's nothrow operator new,
// which fails the allocations of one chosen size while a test asks it to
// (tests/support/allocation_faults.h); the reader and the graphics services
// allocate with it wherever they expect NULL.
#include <cerrno>
#include <functional>
#include <optional>

#include "platform/memory.h"
#include "platform/testing.h"
#include "tests/server/facet_fixture.h"
#include "tests/support/allocation_faults.h"
#include "tests/support/io_fault_guard.h"
#include "tests/support/settled_file.h"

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

using vnf_test::FailingNew;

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

// A strip whose arrays cannot be allocated answers E_OUTOFMEMORY with no
// vertices, and loads on a later call.
TEST_F(FacetReaderLoadFailures, AStripThatCannotBeLoadedGivesNoVerticesAndOutOfMemory) {
  const DocumentSpec spec = OneBody();
  const StripRead expected = ExpectedFaces(spec.bodies[0])[0].strips[0];
  ASSERT_EQ(Open("one.vnd", spec), S_OK);
  const size_t arrayBytes = 3 * kLongStrip * sizeof(double);

  SAFEARRAY* positions = nullptr;
  ArrayVariant normals;
  LONG n = -1;
  {
    FailingNew noArrays(arrayBytes, -1);
    EXPECT_EQ(reader_->GetBodyFaceStrip(1, 1, 1, &n, &positions, normals.get(), nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(positions, nullptr);
    EXPECT_EQ(normals.array(), nullptr);
    double out[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(reader_->GetBodyFaceStripVertex(1, 1, 1, 1, &out[0], &out[1], &out[2], &out[3], &out[4], &out[5],
                                              &out[6], &out[7]),
              E_OUTOFMEMORY);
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
    EXPECT_EQ(reader_->GetBodyFaceStrip(1, 1, 1, &n, &positions, normals.get(), nullptr), E_OUTOFMEMORY);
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
// the body loads it again, and a shortage then leaves it without one and
// answers E_OUTOFMEMORY.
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
    EXPECT_EQ(reader_->get_BodyFaceCount(1, &faces), E_OUTOFMEMORY);
    EXPECT_EQ(faces, 0);
    EXPECT_FALSE(probe.HoldsGraphic(0));
  }
  EXPECT_EQ(ReadBody(reader_, 1).faces, ExpectedFaces(spec.bodies[0]));
  EXPECT_TRUE(probe.HoldsGraphic(0));
  EXPECT_EQ(Graphic::InstanceCount(), handles);
}

// A call of a method that writes one value of type T, which starts at 99.
template <class T, class Method>
std::function<HRESULT(std::vector<double>*)> OneValue(Method method) {
  return [method](std::vector<double>* out) {
    T value = 99;
    const HRESULT hr = method(&value);
    *out = {double(value)};
    return hr;
  };
}

// Every method that loads a body without a Graphic answers a load that ran
// out of memory with E_OUTOFMEMORY, and one whose read of the document
// failed with STG_E_READFAULT, never as a body without faces or styles: its
// outputs are left as by any failure at that point, the body stays without a
// Graphic, and the same call loads it once memory or the disk returns. The
// file is settled, so that the reader reads it in place and a load after
// Open reaches the disk.
TEST_F(FacetReaderLoadFailures, EveryMethodThatLoadsABodyAnswersAShortageOrAReadFault) {
  const DocumentSpec spec = OneBody();
  const StripRead strip = ExpectedFaces(spec.bodies[0])[0].strips[0];
  const std::string path = Write("one.vnd", spec);
  vnf_test::WaitUntilSettled(path);
  ASSERT_EQ(Open(path), S_OK);
  FacetReaderProbe probe(reader_);
  const struct {
    const char* method;
    // Makes the call and writes what it gave into out.
    std::function<HRESULT(std::vector<double>* out)> call;
    std::vector<double> shortage;  // out after the failed call
    std::vector<double> loaded;    // out once memory returns
  } cases[] = {
      {"BodyStyle", OneValue<ULONG>([&](ULONG* v) { return reader_->get_BodyStyle(1, v); }), {0}, {17}},
      {"BodyConstructionStyle",
       OneValue<ULONG>([&](ULONG* v) { return reader_->get_BodyConstructionStyle(1, v); }), {0}, {21}},
      {"BodyFaceCount", OneValue<LONG>([&](LONG* v) { return reader_->get_BodyFaceCount(1, v); }), {0}, {2}},
      {"BodyFaceStripVertCount",
       OneValue<LONG>([&](LONG* v) { return reader_->get_BodyFaceStripVertCount(1, 1, 1, v); }), {0},
       {double(kLongStrip)}},
      {"GetBodyFaceStripVertex",
       [&](std::vector<double>* out) {
         out->assign(3, 99);
         return reader_->GetBodyFaceStripVertex(1, 1, 1, 1, &(*out)[0], &(*out)[1], &(*out)[2], nullptr, nullptr,
                                                nullptr, nullptr, nullptr);
       },
       {99, 99, 99}, {strip.positions[0], strip.positions[1], strip.positions[2]}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    for (const HRESULT failure : {E_OUTOFMEMORY, STG_E_READFAULT}) {
      std::vector<double> out;
      ASSERT_EQ(probe.LoadBody(0), S_FALSE);
      {
        std::optional<FailingNew> shortage;
        std::optional<vnf_test::IoFaultGuard> fault;
        if (failure == E_OUTOFMEMORY) {
          shortage.emplace(sizeof(Graphic), -1);
        } else {
          fault.emplace(IO_READ, 0, -1, EIO);
        }
        EXPECT_EQ(c.call(&out), failure);
        EXPECT_EQ(out, c.shortage);
        EXPECT_FALSE(probe.HoldsGraphic(0));
      }
      EXPECT_EQ(c.call(&out), S_OK);
      EXPECT_EQ(out, c.loaded);
      EXPECT_TRUE(probe.HoldsGraphic(0));
    }
  }
}

// A strip asked for when the body has no enumerator makes one; one that
// cannot be made gives the strip no vertices and E_OUTOFMEMORY, and a later
// call loads it.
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
    EXPECT_EQ(reader_->GetBodyFaceStrip(1, 1, 1, &n, &positions, nullptr, nullptr), E_OUTOFMEMORY);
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

// Every value a whole read of the document gives, in order, with the
// result of every call: Open, BodyCount, each body's styles and face count,
// each face's style and strip count, each strip's arrays and vertex count,
// each of its vertices one by one, and Close. Each call runs through the
// shortage, and one that answers E_OUTOFMEMORY is made again.
std::vector<double> ReadUnderShortage(FacetReader* reader, BSTR path, vnf_test::AllocationShortage& shortage) {
  std::vector<double> values;
  auto call = [&](auto&& method) {
    const HRESULT hr = shortage.RunAndRetry(method);
    values.push_back(double(hr));
    return hr;
  };
  if (FAILED(call([&] { return reader->Open(path); }))) return values;
  LONG bodies = 0;
  call([&] { return reader->get_BodyCount(&bodies); });
  for (LONG b = 1; b <= bodies; ++b) {
    ULONG style = 0, construction = 0;
    call([&] { return reader->get_BodyStyle(b, &style); });
    call([&] { return reader->get_BodyConstructionStyle(b, &construction); });
    LONG faces = 0;
    call([&] { return reader->get_BodyFaceCount(b, &faces); });
    values.insert(values.end(), {double(style), double(construction), double(faces)});
    for (LONG f = 1; f <= faces; ++f) {
      ULONG faceStyle = 0;
      LONG strips = 0;
      call([&] { return reader->get_BodyFaceStyle(b, f, &faceStyle); });
      call([&] { return reader->get_BodyFaceStripCount(b, f, &strips); });
      values.insert(values.end(), {double(faceStyle), double(strips)});
      for (LONG s = 1; s <= strips; ++s) {
        SAFEARRAY* positions = nullptr;
        ArrayVariant normals, params;
        LONG n = 0;
        call([&] { return reader->GetBodyFaceStrip(b, f, s, &n, &positions, normals.get(), params.get()); });
        for (const std::vector<double>& array :
             {Elements(positions, 3 * n), Elements(normals.array(), 3 * n), Elements(params.array(), 2 * n)})
          values.insert(values.end(), array.begin(), array.end());
        SafeArrayDestroy(positions);
        LONG count = 0;
        call([&] { return reader->get_BodyFaceStripVertCount(b, f, s, &count); });
        values.push_back(double(count));
        for (LONG v = 1; v <= count; ++v) {
          double vertex[8] = {};
          call([&] {
            return reader->GetBodyFaceStripVertex(b, f, s, v, &vertex[0], &vertex[1], &vertex[2], &vertex[3],
                                                  &vertex[4], &vertex[5], &vertex[6], &vertex[7]);
          });
          values.insert(values.end(), std::begin(vertex), std::end(vertex));
        }
      }
    }
  }
  call([&] { return reader->Close(); });
  return values;
}

// A shortage anywhere in a whole read, through any allocator, is answered
// E_OUTOFMEMORY by the call it hits, and that call made again gives its
// full result: no k gives S_OK with less. The documents: two bodies, and
// one without Display, whose bodies every method tries to load again.
TEST_F(FacetReaderLoadFailures, EveryAllocationOfAWholeReadCanFailAndIsReported) {
  DocumentSpec bodies = OneBody();
  BodySpec second;
  second.id = 2;
  second.nodes = {MakeNode(9, {MakeStrip(4, 3)}, 2)};
  bodies.bodies.push_back(second);
  DocumentSpec bare = bodies;
  bare.hasDisplay = false;
  for (const DocumentSpec* spec : {&bodies, &bare}) {
    const Bstr path(Write(spec == &bare ? "bare.vnd" : "bodies.vnd", *spec));
    SCOPED_TRACE(spec == &bare ? "no Display" : "two bodies");
    std::vector<double> expected;
    {
      vnf_test::AllocationShortage none(-1);
      expected = ReadUnderShortage(reader_, path.get(), none);
    }
    ASSERT_EQ(expected.front(), double(S_OK));
    ASSERT_EQ(expected.back(), double(S_OK));
    long k = 0;
    for (;; ++k) {
      SCOPED_TRACE(testing::Message() << "allocation " << k << " fails");
      vnf_test::AllocationShortage shortage(k);
      const std::vector<double> read = ReadUnderShortage(reader_, path.get(), shortage);
      if (!shortage.Spent()) break;
      ASSERT_EQ(read, expected) << shortage.shortages() << " calls answered E_OUTOFMEMORY";
    }
    // The read allocates: the sweep went through it.
    EXPECT_GT(k, 20);
  }
}

}  // namespace
}  // namespace vnf_facet_test
