// The geometry memory of documents read one after another: what a Close
// gives back serves the next reader's document.
#include <string>
#include <vector>

#include "services/obrant/divere3v/kept_sections.h"
#include "tests/server/facet_fixture.h"
#include "tests/support/virtual_clock.h"

namespace vnf_facet_test {
namespace {

// Nothing kept before or after; time stands still, so that nothing kept
// goes back idle while the test runs, however slowly.
class FacetReaderMemoryTest : public FacetTest {
 protected:
  FacetReaderMemoryTest() { ReleaseKeptSections(); }
  ~FacetReaderMemoryTest() override { ReleaseKeptSections(); }

  vnf_test::TestThreadClock clock_;
};

// A document whose geometry takes more than one section of 8 MB: bodies of
// five faces of fourteen strips of 1,000 vertices (about 3.1 MB of arrays a
// body).
DocumentSpec LargeDocument(int seed) {
  DocumentSpec spec;
  for (ULONG id = 1; id <= 3; ++id) {
    BodySpec body;
    body.id = id;
    for (ULONG face = 1; face <= 5; ++face) {
      std::vector<StripDescription> strips;
      for (int s = 0; s < 14; ++s) strips.push_back(MakeStrip(seed + int(id * 100 + face * 20) + s, 1000));
      body.nodes.push_back(MakeNode(face, strips, face));
    }
    spec.bodies.push_back(body);
  }
  return spec;
}

TEST_F(FacetReaderMemoryTest, AReaderReadsItsOwnDocumentInTheSectionsAnotherGaveBack) {
  const DocumentSpec first = LargeDocument(1), second = LargeDocument(7);
  ASSERT_EQ(Open("first.vnd", first), S_OK);
  EXPECT_EQ(ReadDocument(reader_), ExpectedBodies(first.bodies));
  ASSERT_EQ(reader_->Close(), S_OK);
  const ULONGLONG keptAtClose = KeptSectionBytes();
  ASSERT_GT(keptAtClose, 0u);

  ComRef<FacetReader> other = ComRef<FacetReader>::Share(new ComObject<FacetReader>);
  ASSERT_EQ(other->Open(Bstr(Write("second.vnd", second)).get()), S_OK);
  EXPECT_EQ(ReadDocument(other.Get()), ExpectedBodies(second.bodies));
  EXPECT_LT(KeptSectionBytes(), keptAtClose);
  ASSERT_EQ(other->Close(), S_OK);
  // The same sections serve the next document again.
  EXPECT_EQ(KeptSectionBytes(), keptAtClose);
}

}  // namespace
}  // namespace vnf_facet_test
