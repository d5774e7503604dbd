// The texts facetdump prints for the library's values: HRESULTs with the
// system's text, whose inserts all take the one name facetdump has.
#include <gtest/gtest.h>

#include <string>

#include "platform/storage.h"
#include "tools/facetdump_text.h"

namespace {

TEST(FacetdumpResultText, EveryInsertOfTheSystemTextTakesTheName) {
  struct Case {
    HRESULT hr;
    const char* insert;
    std::string text;
  };
  const Case cases[] = {
      {E_FAIL, nullptr, "0x80004005 Unspecified error"},
      {STG_E_FILENOTFOUND, "a.vnd", "0x80030002 a.vnd could not be found."},
      // Two inserts: the second is read from the inserts as the first is.
      {HRESULT_FROM_WIN32(ERROR_MR_MID_NOT_FOUND), "a.vnd",
       "0x8007013D The system cannot find message text for message number 0xa.vnd in the message file for a.vnd."},
      {HRESULT(0x8004FFFF), "a.vnd", "0x8004FFFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ResultText(c.hr, c.insert), c.text);
  }
}

}  // namespace
