// The FacetReader on a disk whose reads fail part-way (EIO), at each read of
// the document in turn, once or for good: Open, or the method whose read
// failed, returns an error; no call succeeds with less than the document
// holds; after Close the reader opens the document again and reads it
// whole. Under AddressSanitizer nothing a failed read left behind leaks.
#include <sys/time.h>

#include <cerrno>

#include "platform/testing.h"
#include "tests/server/facet_fixture.h"
#include "tests/support/io_fault_guard.h"
#include "tests/support/settled_file.h"

namespace vnf_facet_test {
namespace {

// Every body, face and strip through the reader, and the first failure of
// any call. The parts read after a failure are still compared: a call that
// succeeds must give what the document holds.
struct Traversal {
  HRESULT result = S_OK;
  std::vector<BodyRead> bodies;
};

Traversal Traverse(IFacetReader* reader) {
  Traversal t;
  auto note = [&t](HRESULT hr) {
    if (FAILED(hr) && SUCCEEDED(t.result)) t.result = hr;
    return SUCCEEDED(hr);
  };
  LONG count = 0;
  if (!note(reader->get_BodyCount(&count))) return t;
  for (LONG b = 1; b <= count; ++b) {
    BodyRead body;
    note(reader->get_BodyStyle(b, &body.style));
    note(reader->get_BodyConstructionStyle(b, &body.constructionStyle));
    LONG faces = 0;
    if (note(reader->get_BodyFaceCount(b, &faces))) {
      for (LONG f = 1; f <= faces; ++f) {
        FaceRead face;
        LONG strips = 0;
        note(reader->get_BodyFaceStyle(b, f, &face.style));
        if (!note(reader->get_BodyFaceStripCount(b, f, &strips))) strips = 0;
        for (LONG s = 1; s <= strips; ++s) {
          StripRead strip;
          SAFEARRAY* positions = nullptr;
          ArrayVariant normals, parameters;
          LONG n = 0;
          if (note(reader->GetBodyFaceStrip(b, f, s, &n, &positions, normals.get(), parameters.get()))) {
            strip.positions = Elements(positions, 3 * n);
            strip.normals = Elements(normals.array(), 3 * n);
            strip.parameters = Elements(parameters.array(), 2 * n);
          }
          SafeArrayDestroy(positions);
          face.strips.push_back(strip);
        }
        body.faces.push_back(face);
      }
    }
    t.bodies.push_back(body);
  }
  return t;
}

// Bodies whose render caches lie apart in the file, with a stream between
// each two that the reader never reads, so that every body's load starts a
// read of its own and the document takes many reads; with or without the
// default styles that every body's load reads after its render cache.
std::vector<uint8_t> ManyBodies(bool defaultStyles) {
  vnf_test::RenderCacheDocument document;
  vnf_test::CompoundFileBuilder& builder = document.builder();
  builder.Storage("BODYSTORE");
  for (ULONG id = 1; id <= 12; ++id) {
    builder.Stream("BODYSTORE/Body" + std::to_string(id) + "_p_b", "body");
    RenderCacheDescription cache;
    cache.info.box.max = Vector3(1, 1, 1);
    GeometryStreamDescription stream;
    stream.faces = {MakeNode(7, {MakeStrip(int(id), 40 + int(id) * 30), MakeStrip(int(id) + 50, 6)}, 5),
                    MakeNode(9, {MakeStrip(int(id) + 100, 1000)}, 6)};
    cache.streams.push_back(stream);
    document.Cache(id, cache);
    builder.Stream("Apart/Gap" + std::to_string(id), std::string(40000, char('a' + id)));
  }
  if (defaultStyles) document.DisplayStream("Styles/DefaultStyles", DefaultStylesBytes(3, 17, 21), false);
  return document.Build();
}

class FacetReaderReadFaultsTest : public FacetTest {};

TEST_F(FacetReaderReadFaultsTest, AReadThatFailsIsAnErrorAndTheDocumentOpensAgain) {
  // A settled file is read in place, through read-ahead windows, as Open
  // finds it; one stamped ahead of time is copied whole at Open.
  std::vector<std::string> fresh, settled;
  for (bool defaultStyles : {true, false}) {
    const std::string suffix = defaultStyles ? "-styles.vnd" : ".vnd";
    fresh.push_back(Write("fresh" + suffix, ManyBodies(defaultStyles)));
    const time_t ahead = time(nullptr) + 86400;
    struct timeval stamp[2] = {{ahead, 0}, {ahead, 0}};
    ASSERT_EQ(0, utimes(fresh.back().c_str(), stamp));
    settled.push_back(Write("settled" + suffix, ManyBodies(defaultStyles)));
  }
  for (const std::string& path : settled) vnf_test::WaitUntilSettled(path);
  std::vector<std::string> paths = fresh;
  paths.insert(paths.end(), settled.begin(), settled.end());
  for (const std::string& path : paths) {
    ASSERT_EQ(S_OK, Open(path));
    const Traversal whole = Traverse(reader_);
    ASSERT_EQ(S_OK, whole.result);
    ASSERT_EQ(S_OK, reader_->Close());
    for (LONG count : {1, -1}) {
      LONG failed = 0;
      for (LONG k = 0;; ++k) {
        const std::string what = path + ", k " + std::to_string(k) + ", count " + std::to_string(count);
        HRESULT opened = S_OK;
        Traversal read;
        LONG taken = 0;
        {
          vnf_test::IoFaultGuard fault(IO_READ, k, count, EIO);
          opened = Open(path);
          if (SUCCEEDED(opened)) read = Traverse(reader_);
          taken = fault.taken();
        }
        reader_->Close();
        if (taken == 0) break;
        if (FAILED(opened) || FAILED(read.result)) {
          ++failed;
        } else {
          EXPECT_TRUE(read.bodies == whole.bodies) << what;
        }
        // What succeeded gave the document's own values, even after a failure.
        size_t differing = 0;
        for (size_t b = 0; b < read.bodies.size() && b < whole.bodies.size(); ++b) {
          const BodyRead& got = read.bodies[b];
          for (size_t f = 0; f < got.faces.size() && f < whole.bodies[b].faces.size(); ++f)
            for (size_t s = 0; s < got.faces[f].strips.size(); ++s)
              differing += !got.faces[f].strips[s].positions.empty() &&
                           !(got.faces[f].strips[s] == whole.bodies[b].faces[f].strips[s]);
        }
        EXPECT_EQ(0u, differing) << what;
        ASSERT_EQ(S_OK, Open(path)) << what;
        EXPECT_TRUE(Traverse(reader_).bodies == whole.bodies) << what;
        ASSERT_EQ(S_OK, reader_->Close()) << what;
      }
      EXPECT_GT(failed, 0) << path << ", count " << count;
    }
  }
}

}  // namespace
}  // namespace vnf_facet_test
