// Two threads call one StyleLibrary at once, as a free-threaded client may:
// each gets the answers of its own styles, never the other thread's current
// style, and the reference count survives the overlapping AddRef and
// Release calls.
#include <atomic>
#include <thread>

#include "tests/server/style_library_fixture.h"

namespace vnf_style_test {
namespace {

constexpr ULONG kRed = 0x80000001;
constexpr ULONG kBlue = 0x80000002;
constexpr int kRounds = 5000;

TEST_F(StyleLibraryTest, TwoThreadsOnOneObjectEachSeeTheirOwnStyle) {
  StyleDocument document;
  StyleAttributeSet& red = document.Add(kRed, "Red");
  red.diffuse = ColorRGBA(1, 0, 0, 1);
  red.edgeLines.width = 3;
  StyleAttributeSet& blue = document.Add(kBlue, "Blue");
  blue.diffuse = ColorRGBA(0, 0, 1, 1);
  blue.edgeLines.width = 5;
  ASSERT_EQ(Open(Write("two.vnd", document)), S_OK);

  int wrong[2] = {0, 0};
  std::atomic<int> ready{0};
  auto read = [&](int t) {
    // Both start together, so that their calls overlap from the first.
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();
    const ULONG id = t == 0 ? kRed : kBlue;
    const LONG colour = t == 0 ? 0x0000FF : 0xFF0000;
    const float width = t == 0 ? 3.0f : 5.0f;
    const std::u16string name = t == 0 ? u"Red" : u"Blue";
    for (int round = 0; round < kRounds; ++round) {
      library_->AddRef();
      LONG diffuse = 0;
      float wire = 0;
      Bstr text;
      if (library_->StyleSurface(id, &diffuse, nullptr, nullptr, nullptr, nullptr, nullptr) != S_OK ||
          diffuse != colour)
        ++wrong[t];
      if (library_->StyleWireframe(id, nullptr, &wire, nullptr, nullptr) != S_OK || wire != width) ++wrong[t];
      if (library_->get_StyleName(id, text.Out()) != S_OK || text.Text() != name) ++wrong[t];
      library_->Release();
    }
  };
  std::thread first(read, 0), second(read, 1);
  first.join();
  second.join();
  EXPECT_EQ(wrong[0], 0);
  EXPECT_EQ(wrong[1], 0);
  // The test's own reference is the last one.
  library_->AddRef();
  EXPECT_EQ(library_->Release(), 1u);
}

}  // namespace
}  // namespace vnf_style_test
