// Waits until a file's times lie far enough in the past that a read-only
// document open reads the file in place, as its own snapshot, rather than
// copying it (FileLockBytes::PinSnapshot). The wait has a lower bound only:
// a busy machine makes it longer, never the test wrong.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>

namespace vnf_test {

inline void WaitUntilSettled(const std::string& path) {
  struct stat st {};
  ASSERT_EQ(0, stat(path.c_str(), &st));
  while (time(nullptr) - std::max(st.st_ctim.tv_sec, st.st_mtim.tv_sec) < 3)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace vnf_test
