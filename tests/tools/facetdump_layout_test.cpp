// What facetdump reads from a document beside the interfaces: the body ids,
// which it must number exactly as the reader numbers its bodies, and whether
// a body's render cache is in the document.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/server/facet_fixture.h"
#include "tests/support/allocation_faults.h"
#include "tests/support/io_fault_guard.h"
#include "tools/facetdump_layout.h"

namespace {

using vnf_facet_test::Bstr;
using vnf_test::CompoundFileBuilder;

class DocumentLayoutTest : public vnf_facet_test::FacetTest {};

// The names of BODYSTORE's elements that the reader takes for bodies, and
// those it passes over, in one document: the layout gives each body the id
// that the reader gives it, in the reader's order.
TEST_F(DocumentLayoutTest, BodyIdsAreTheReadersIds) {
  const char* const streams[] = {
      "Body7p_b",            // the digits up to the last four characters
      "BODY8P_B",            // the suffix in any case
      "stream5p_b",          // a name that begins with "stream": id 0
      "STREAM-12p_b",        // also in upper case
      "Body12345678901p_b",  // atol's 32-bit limit
      "x1p_b",               // the only digit lies in the last four
      "Bo3dy42_p_b",         // the number ends at the first other character
      "Nobody_p_b",          // no digit: id 0
      "Bödy5p_b",            // a name in the ANSI code page
      "Body6p_\xD0\x91",     // its last character outside it ('?'): no body
      "Body9.dat",           // no body
  };
  CompoundFileBuilder builder;
  builder.Storage("BODYSTORE/Body10p_b");  // a storage: no body
  for (const char* name : streams) builder.Stream(std::string("BODYSTORE/") + name, "body");
  builder.Storage("Display");
  const std::string path = Write("bodies.vnd", builder);
  ASSERT_EQ(Open(path), S_OK);
  LONG count = 0;
  ASSERT_EQ(reader_->get_BodyCount(&count), S_OK);
  ASSERT_EQ(count, 9);

  const DocumentLayout layout(Bstr(path).get(), count);
  for (LONG body = 1; body <= count; ++body) {
    ULONG expected = 0, id = 0xDEADBEEF;
    ASSERT_EQ(reader_->GetBodyId(body, &expected), S_OK);
    ASSERT_TRUE(layout.BodyId(body, &id)) << "body " << body;
    EXPECT_EQ(id, expected) << "body " << body;
  }
  ULONG id = 0;
  EXPECT_FALSE(layout.BodyId(0, &id));
  EXPECT_FALSE(layout.BodyId(count + 1, &id));
}

// A body count other than the document's streams (another document, or a
// reader that counts otherwise) gives no ids rather than wrong ones.
TEST_F(DocumentLayoutTest, NoIdsWhenTheCountsDiffer) {
  vnf_facet_test::DocumentSpec spec;
  spec.bodies = {vnf_facet_test::BodySpec(), vnf_facet_test::BodySpec()};
  spec.bodies[0].id = 3;
  spec.bodies[1].id = 4;
  const std::string path = Write("two.vnd", spec);
  ULONG id = 0;
  EXPECT_TRUE(DocumentLayout(Bstr(path).get(), 2).BodyId(2, &id));
  EXPECT_EQ(id, 4u);
  EXPECT_FALSE(DocumentLayout(Bstr(path).get(), 3).BodyId(1, &id));
  EXPECT_FALSE(DocumentLayout(Bstr(PathOf("missing.vnd")).get(), 0).BodyId(1, &id));
}

TEST_F(DocumentLayoutTest, TellsWhichBodiesLackTheirRenderCache) {
  vnf_facet_test::DocumentSpec spec;
  spec.bodies.resize(2);
  spec.bodies[0].id = 7;
  spec.bodies[1].id = 9;
  spec.bodies[1].hasCache = false;
  const DocumentLayout layout(Bstr(Write("caches.vnd", spec)).get(), 2);
  EXPECT_EQ(layout.BodyCache(1), DocumentLayout::Cache::kPresent);
  EXPECT_EQ(layout.BodyCache(2), DocumentLayout::Cache::kMissing);

  spec.hasDisplay = false;
  EXPECT_EQ(DocumentLayout(Bstr(Write("bare.vnd", spec)).get(), 2).BodyCache(1), DocumentLayout::Cache::kNoDisplay);

  // With an image of caches the reader may find it there (UseUnifiedCache):
  // the document does not tell.
  vnf_test::RenderCacheDocument unified;
  unified.builder().Stream("BODYSTORE/Body9p_b", "body");
  unified.UnifiedCache({{7, vnf_test::FullCache()}});
  const std::string withImage = Write("unified.vnd", unified.Build());
  EXPECT_EQ(DocumentLayout(Bstr(withImage).get(), 1).BodyCache(1), DocumentLayout::Cache::kUnknown);
}

// What the layout of a document with three bodies gives: every id and
// cache, or a failure with none of them; never some other layout.
struct LayoutRead {
  HRESULT result = E_UNEXPECTED;
  const char* failedStep = nullptr;
  std::vector<ULONG> ids;
  std::vector<DocumentLayout::Cache> caches;
};

LayoutRead ReadLayout(const DocumentLayout& layout) {
  LayoutRead read;
  read.result = layout.result();
  read.failedStep = layout.failedStep();
  ULONG id = 0;
  for (LONG body = 1; layout.BodyId(body, &id); ++body) {
    read.ids.push_back(id);
    read.caches.push_back(layout.BodyCache(body));
  }
  return read;
}

// Three bodies, of which the second has no render cache.
std::vector<uint8_t> ThreeBodies() {
  vnf_test::RenderCacheDocument document;
  for (ULONG id : {4, 5, 6}) document.builder().Stream("BODYSTORE/Body" + std::to_string(id) + "_p_b", "body");
  RenderCacheDescription cache;
  GeometryStreamDescription stream;
  stream.faces = {vnf_facet_test::MakeNode(7, {vnf_facet_test::MakeStrip(1, 4)})};
  cache.streams.push_back(stream);
  document.Cache(4, cache);
  document.Cache(6, cache);
  return document.Build();
}

// An I/O error while the layout is read fails it; the document's directory
// is read as the document opens, so that is where every one of them hits.
TEST_F(DocumentLayoutTest, AnIoErrorIsAFailureNotALayoutWithoutIds) {
  const Bstr name(Write("bodies.vnd", ThreeBodies()));
  const LayoutRead whole = ReadLayout(DocumentLayout(name.get(), 3));
  ASSERT_EQ(whole.result, S_OK);
  ASSERT_EQ(whole.ids, (std::vector<ULONG>{4, 5, 6}));
  ASSERT_EQ(whole.caches, (std::vector<DocumentLayout::Cache>{DocumentLayout::Cache::kPresent,
                                                              DocumentLayout::Cache::kMissing,
                                                              DocumentLayout::Cache::kPresent}));
  for (IoCall call : {IO_OPEN, IO_READ, IO_SIZE}) {
    int failures = 0;
    for (LONG k = 0;; ++k) {
      SCOPED_TRACE("call " + std::to_string(int(call)) + ", k " + std::to_string(k));
      LayoutRead read;
      {
        vnf_test::IoFaultGuard fault(call, k, 1, EIO);
        read = ReadLayout(DocumentLayout(name.get(), 3));
        if (fault.taken() == 0) break;
      }
      if (SUCCEEDED(read.result)) {
        EXPECT_EQ(read.ids, whole.ids);
        EXPECT_EQ(read.caches, whole.caches);
      } else {
        EXPECT_TRUE(read.ids.empty());
        EXPECT_STREQ(read.failedStep, "open the document again");
        ++failures;
      }
    }
    EXPECT_GT(failures, 0) << "call " << int(call);
  }
}

// A shortage anywhere in the pass is E_OUTOFMEMORY, never a layout that
// lacks what did not fit.
TEST_F(DocumentLayoutTest, AShortageIsAFailureNotALayoutWithoutIds) {
  const Bstr name(Write("bodies.vnd", ThreeBodies()));
  const LayoutRead whole = ReadLayout(DocumentLayout(name.get(), 3));
  ASSERT_EQ(whole.result, S_OK);
  ASSERT_EQ(whole.ids.size(), 3u);
  std::set<std::string> failedSteps;
  for (long k = 0;; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    vnf_test::AllocationShortage shortage(k);
    std::optional<DocumentLayout> layout;
    shortage.Run([&] { layout.emplace(name.get(), 3); });
    if (!shortage.Spent()) break;
    const LayoutRead read = ReadLayout(*layout);
    if (read.result == S_OK) {
      EXPECT_EQ(read.ids, whole.ids);
      EXPECT_EQ(read.caches, whole.caches);
    } else {
      EXPECT_EQ(read.result, E_OUTOFMEMORY);
      EXPECT_TRUE(read.ids.empty());
      ASSERT_NE(read.failedStep, nullptr);
      failedSteps.insert(read.failedStep);
    }
  }
  // Each step of the pass met a shortage.
  EXPECT_EQ(failedSteps, (std::set<std::string>{"open the document again", "list the body streams of BODYSTORE",
                                                "look up the render caches in Display"}));
}

}  // namespace
