#include "services/obrant/divere3v/string_library.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "platform/text.h"
#include "services/obrant/gwide_string.h"

namespace {

TEST(AttachStringLibrary, AttachMakesTheHeapAndDetachDestroysIt) {
  JVirtualHeap* atLoad = StringLibraryHeap();
  ASSERT_NE(atLoad, nullptr);  // made by the start-up
  EXPECT_EQ(atLoad->granule(), 65536u);
  EXPECT_EQ(atLoad->domain(), nullptr);  // nothing of the module allocates from it
  EXPECT_EQ(AttachStringLibrary(nullptr, 1, nullptr), TRUE);
  EXPECT_EQ(StringLibraryHeap(), atLoad);
  for (DWORD reason : {2u, 3u, 99u}) EXPECT_EQ(AttachStringLibrary(nullptr, reason, nullptr), TRUE) << reason;
  EXPECT_EQ(StringLibraryHeap(), atLoad);

  ASSERT_NE(StringLibraryHeap()->Alloc(100000), nullptr);
  EXPECT_EQ(AttachStringLibrary(nullptr, 0, nullptr), TRUE);
  EXPECT_EQ(StringLibraryHeap(), nullptr);
  EXPECT_EQ(AttachStringLibrary(nullptr, 0, nullptr), TRUE);
  EXPECT_EQ(AttachStringLibrary(nullptr, 1, nullptr), TRUE);
  EXPECT_NE(StringLibraryHeap(), nullptr);
}

// Restores the process's locale and environment after a test that changes
// them.
class UserLocale {
 public:
  UserLocale() : saved_(std::setlocale(LC_ALL, nullptr)) {
    const char* all = std::getenv("LC_ALL");
    if (all != nullptr) savedAll_ = all, hadAll_ = true;
  }
  ~UserLocale() {
    if (hadAll_)
      setenv("LC_ALL", savedAll_.c_str(), 1);
    else
      unsetenv("LC_ALL");
    std::setlocale(LC_ALL, saved_.c_str());
  }

 private:
  std::string saved_;
  std::string savedAll_;
  bool hadAll_ = false;
};

// The attach step sets the user's locale; wide-string equality then follows
// that locale's collation, which here orders text differently from its code
// points.
TEST(AttachStringLibrary, WideStringEqualityFollowsTheUsersLocale) {
  UserLocale restore;
  setenv("LC_ALL", "en_US.UTF-8", 1);
  ASSERT_EQ(AttachStringLibrary(nullptr, 1, nullptr), TRUE);
  const char* collation = std::setlocale(LC_COLLATE, nullptr);
  if (collation == nullptr || std::string(collation) != "en_US.UTF-8")
    GTEST_SKIP() << "the en_US.UTF-8 locale is not installed (scripts/install-deps.sh generates it)";
  ASSERT_LT(wcscoll(u"a", u"B"), 0);  // code points put 'B' first
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int equal;
  } cases[] = {
      {u"Style", u"Style", 1},       {u"Style", u"style", 0}, {u"", u"", 1},
      {u"e\u0301", u"\u00e9", 0},    {u"Stra\u00dfe", u"Strasse", 0},
      {u"\u00c5ngstr\u00f6m", u"\u00c5ngstr\u00f6m", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GWideString::IsEqual(GWideString(c.a), GWideString(c.b)), c.equal) << int(&c - cases);
  EXPECT_EQ(GWideString::IsEqual(GWideString(), GWideString(u"", 3)), 1);
  EXPECT_EQ(GWideString::IsEqual(GWideString(u"Style"), GWideString("Style")), 1);
}

}  // namespace
