#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/debug.h"

namespace {
void CollectText(const char* text, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(text); }
}  // namespace

// The sink runs under the output lock, so a sink that keeps no lock of its own
// still sees every text whole, one at a time.
TEST(OutputDebugString, TextsFromSeveralThreadsArriveWhole) {
  std::vector<std::string> texts;
  SetDebugOutputSink(CollectText, &texts);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      const std::string line(100, char('a' + t));
      for (int i = 0; i < 500; ++i) OutputDebugStringA(line.c_str());
    });
  }
  for (std::thread& thread : threads) thread.join();
  SetDebugOutputSink(nullptr, nullptr);
  ASSERT_EQ(2000u, texts.size());
  for (const std::string& text : texts) EXPECT_EQ(std::string(100, text[0]), text);
}
