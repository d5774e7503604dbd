// Two threads whose first descriptions come at the same moment: the names
// are loaded once, and each thread's text comes out whole in its own ring.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "services/obrant/styles/style_attribute_set.h"
#include "services/obrant/styles/style_description_text.h"
#include "services/obrant/styles/style_registry.h"

namespace {

TEST(StyleDescriptionThreads, FirstDescriptionsOfTwoThreads) {
  StyleRegistry registry;
  StyleAttributeSet material;
  material.shininess = 0.5f;
  StyleAttributeSet view;
  view.flags = 4;
  view.antialias = 0x0100;
  StyleEntry* entries[2] = {
      registry.CreateStyle(nullptr, 0x80000001u, "material", kStyleFullAttributes, &material),
      registry.CreateStyle(nullptr, 0x80000002u, "view", kStyleFullAttributes, &view),
  };
  ASSERT_NE(nullptr, entries[0]);
  ASSERT_NE(nullptr, entries[1]);

  constexpr int kThreads = 2;
  constexpr int kRounds = 300;
  // Each thread bumps the counter, then spins until both have, so their first DescribeStyle calls
  // start together rather than one thread finishing first.
  std::atomic<int> ready{0};
  std::vector<std::string> texts[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < kThreads) {
      }
      for (int i = 0; i < kRounds; ++i) {
        const DescriptionMode mode = i % 2 == 0 ? DescriptionMode::OneLine : DescriptionMode::Tagged;
        // The entry index (t + i) % 2 makes thread 0 begin with "material" and thread 1 with
        // "view", both in one-line mode at i = 0, then the two alternate entries and modes each
        // round.
        texts[t].push_back(DescribeStyle(entries[(t + i) % 2], mode));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(size_t(kRounds), texts[t].size());
    for (int i = 0; i < kRounds; ++i) {
      const DescriptionMode mode = i % 2 == 0 ? DescriptionMode::OneLine : DescriptionMode::Tagged;
      // Each text saved by a thread must equal a fresh description made on this thread after the
      // join, so no text was cut short or overwritten by the other thread's.
      EXPECT_EQ(DescribeStyle(entries[(t + i) % 2], mode), texts[t][size_t(i)]) << t << " " << i;
    }
  }
  // rfind(prefix, 0) returns 0 only when the text begins with the prefix, so these check each
  // thread's very first text.
  EXPECT_EQ(0u, texts[0][0].rfind("Diffuse(1,1,1) + ", 0));
  EXPECT_EQ(0u, texts[1][0].rfind("RenderMode('Hidden Line') + Hidden Lines [ ", 0));
  for (StyleEntry* entry : entries) registry.ReleaseEntry(entry);
}

}  // namespace
