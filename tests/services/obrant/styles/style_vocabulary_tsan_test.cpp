// The property names are loaded once for the process, by whichever thread
// asks first; threads that look names up meanwhile, and each thread's own
// format ring, must not race.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "services/obrant/styles/style_vocabulary.h"

namespace {

TEST(StyleVocabularyThreads, FirstLookupsOfTwoThreadsDoNotRace) {
  constexpr int kThreads = 2;
  std::atomic<int> ready{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < kThreads) {
      }
      // One thread looks names up while the other may still be loading them.
      if (t == 0) LoadPropertyNamesOnce();
      for (int i = 0; i < 2000; ++i) {
        if (std::string(PropertyName(DescriptionMode::OneLine, 59284)) != "Skybox") ++failures;
        const std::string value = std::to_string(t * 100000 + i);
        const char* text = FormatTemp(PropertyPattern(DescriptionMode::Tagged, 59298), value.c_str());
        if (std::string(text) != "<extCOLOR1>" + value + "</extCOLOR1>") ++failures;
        if (i == 10) LoadPropertyNamesOnce();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_STREQ("Off", PropertyName(DescriptionMode::Tagged, 59248));
}

}  // namespace
