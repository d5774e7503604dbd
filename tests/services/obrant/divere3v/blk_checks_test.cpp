// BLKCHECKS is read when a domain is created and stays on for the process,
// so each case runs in a child process of its own.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/services/obrant/divere3v/blk_domain_fixture.h"

namespace {

using vnf_test::DomainMemory;

// Frees and reallocates pointers that are no blocks of the domain; exits
// with 0 when every call was refused as it should be.
void RefuseForeignPointers(const char* setting) {
  if (setting != nullptr)
    setenv("BLKCHECKS", setting, 1);
  else
    unsetenv("BLKCHECKS");
  DomainMemory memory(SIZE_T(1) << 20);
  BlkDomain* domain = BlkCreateDomainDefault(memory.at(0), 65536);
  BlkDomain* other = BlkCreateDomainDefault(memory.at(524288), 65536);
  void* foreign = BlkAlloc(other, 40);
  void* freed = BlkAlloc(domain, 100);
  bool ok = domain != nullptr && BlkFree(domain, freed) == 0;
  ok = ok && BlkFree(domain, foreign) == -1;
  ok = ok && BlkRealloc(domain, foreign, 8) == nullptr;
  ok = ok && BlkFree(domain, freed) == -1;
  ok = ok && BlkRealloc(domain, freed, 8) == nullptr;
  std::exit(ok ? 0 : 1);
}

TEST(BlkChecks, MessagesNameThePointerAndTheRefusedCall) {
  EXPECT_EXIT(RefuseForeignPointers("1"), ::testing::ExitedWithCode(0),
              "Pointer \\(0x[0-9A-F]{16}\\) out of domain:  cannot free\\.\n"
              "Pointer \\(0x[0-9A-F]{16}\\) out of domain:  cannot realloc\\.\n"
              "Pointer \\(0x[0-9A-F]{16}\\) is free/reserved:  cannot free\\.\n"
              "Pointer \\(0x[0-9A-F]{16}\\) is free/reserved:  cannot realloc\\.\n");
}

TEST(BlkChecks, ZeroOrMissingRefusesSilently) {
  for (const char* setting : {"0", static_cast<const char*>(nullptr)}) {
    EXPECT_EXIT(RefuseForeignPointers(setting), ::testing::ExitedWithCode(0), "^$")
        << (setting != nullptr ? setting : "(missing)");
  }
}

}  // namespace
