// facetdump on the sample cut short: every run prints exactly what the whole
// sample gives and exits 0, or exits 1 and says why; a cut file that still
// opens as a compound file is a damaged one, and facetdump names the part
// that could not be read. The library's own sweep over every length is
// tests/server/damaged_document_test.cpp; this one runs the program.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/sanitized_build.h"
#include "tests/support/scratch_folder.h"
#include "tests/tools/facetdump_run.h"

namespace {

using vnf_facetdump_test::Result;
using vnf_facetdump_test::RunFacetdump;

std::string Sample() {
  std::ifstream in(VNF_SAMPLE_PATH, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(FacetdumpDamagedDocument, ACutSampleGivesTheWholeOutputOrAReason) {
  const std::string sample = Sample();
  ASSERT_EQ(sample.size(), 7680u);
  vnf_test::ScratchFolder folder("vnf-facetdump");
  // Every document goes by the same name, which the output shows.
  const std::string path = folder.Write("cut.vnd", sample);
  const Result whole = RunFacetdump({path});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::string prefix = "facetdump: '" + path + "': ";
  int failed = 0;
  for (size_t length = 0; length < sample.size(); length += vnf_test::kSanitizedBuild ? 487 : 151) {
    SCOPED_TRACE(length);
    folder.Write("cut.vnd", sample.substr(0, length));
    const Result run = RunFacetdump({path});
    if (run.status == 0) {
      EXPECT_EQ(run.out, whole.out);
      continue;
    }
    ++failed;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
    EXPECT_TRUE(Contains(run.err, length < 512 ? "too short for a compound file" : "a damaged compound file"))
        << run.err;
  }
  EXPECT_GT(failed, 0);
}

// The cuts that outside review met: where facetdump printed bodies without
// faces, "no render cache" or styles "not in the document" and exited 0.
TEST(FacetdumpDamagedDocument, NamesThePartItCouldNotRead) {
  const std::string sample = Sample();
  vnf_test::ScratchFolder folder("vnf-facetdump");
  const struct {
    size_t length;
    const char* part;
  } cases[] = {
      {3000, "a damaged compound file: Display/Styles cannot be read: 0x80030109"},
      {5000, "a damaged compound file: Display/Styles cannot be read: 0x80030109"},
      {7000, "a damaged compound file: Display/Styles/DefaultStyles cannot be read: 0x80030109"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string path = folder.Write("t.vnd", sample.substr(0, c.length));
    const Result run = RunFacetdump({path});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(Contains(run.err, "'" + path + "': Open failed: ")) << run.err;
    EXPECT_TRUE(Contains(run.err, c.part)) << run.err;
    EXPECT_FALSE(Contains(run.out + run.err, "no render cache"));
  }
}

}  // namespace
