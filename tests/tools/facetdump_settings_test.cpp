// facetdump's settings as a user meets them: a registry file that cannot be
// read is said once, on standard error, with the reason.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/scratch_folder.h"
#include "tests/tools/facetdump_run.h"

namespace {

// The library tries the file at every read of a setting and tells only its
// trace; facetdump says it once and reads the document with the defaults.
// Run as a user without privileges: root enters every folder.
TEST(FacetdumpSettings, SaysOnceThatTheRegistryFileCannotBeRead) {
  vnf_test::ScratchFolder folder("vnf-facetdump");
  const std::string locked = folder.PathOf("locked");
  ASSERT_EQ(mkdir(locked.c_str(), 0), 0);
  const std::string registry = locked + "/registry.txt";
  const auto run = vnf_facetdump_test::RunFacetdumpUnprivileged({}, {"VNFACET_REGISTRY=" + registry});
  if (run.unreachable) GTEST_SKIP() << "the unprivileged user cannot reach the build tree: " << run.err;
  chmod(locked.c_str(), 0700);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "facetdump: the settings could not be read: cannot open " + registry +
                         " (Permission denied); every setting has its default\n");
  EXPECT_NE(run.out.find("Summary: 3 bodies, 13 faces, 20 strips, 160 vertices"), std::string::npos) << run.out;
}

}  // namespace
