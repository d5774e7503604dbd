// A clock for tests of protocols made of long pauses: Sleep moves it on at
// once (after a short real pause, so that other threads get to run), and a
// timed wait's time-out passes on it in a few real milliseconds per second.
// Work to run on every tick (a simulated device answering) can be attached.
//
//   VirtualClock clock;            // installed for the scope
//   Sleep(2000);                   // returns at once; clock.Now() grew by 2000
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/sync.h"

namespace vnf_test {

class VirtualClock : public ClockHook {
 public:
  VirtualClock() { previous_ = SetClockHook(this); }
  ~VirtualClock() { SetClockHook(previous_); }
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  DWORD TickCount() override { return now_.load(); }
  void Sleep(DWORD milliseconds) override {
    now_.fetch_add(milliseconds);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (onTick_) onTick_();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }

  DWORD Now() const { return now_.load(); }
  // Runs on the sleeping thread, one sleeper at a time.
  void OnTick(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(mutex_);
    onTick_ = std::move(work);
  }

 private:
  std::atomic<DWORD> now_{1000};
  std::mutex mutex_;
  std::function<void()> onTick_;
  ClockHook* previous_ = nullptr;
};

// A clock that only the thread that made it moves: its Sleep there moves
// the clock at once. A sleep or a timed wait on any other thread passes in
// real time and leaves the clock where it is, so that a thread that looks
// at the time now and then decides by the test's time alone.
class TestThreadClock : public ClockHook {
 public:
  TestThreadClock() : owner_(std::this_thread::get_id()) { previous_ = SetClockHook(this); }
  ~TestThreadClock() { SetClockHook(previous_); }
  TestThreadClock(const TestThreadClock&) = delete;
  TestThreadClock& operator=(const TestThreadClock&) = delete;

  DWORD TickCount() override { return now_.load(); }
  void Sleep(DWORD milliseconds) override {
    if (std::this_thread::get_id() == owner_)
      now_.fetch_add(milliseconds);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }

  DWORD Now() const { return now_.load(); }

 private:
  const std::thread::id owner_;
  std::atomic<DWORD> now_{1000};
  ClockHook* previous_ = nullptr;
};

}  // namespace vnf_test
