// A clock for tests of protocols made of long pauses: Sleep moves it on at
// once (after a short real pause, so that other threads get to run), and a
// timed wait's time-out passes on it in a few real milliseconds per second.
// Work to run on every tick (a simulated device answering) can be attached.
//
//   VirtualClock clock;            // installed for the scope
//   Sleep(2000);                   // returns at once; clock.Now() grew by 2000
//
// A busy machine slows the threads under test but not a thread that pauses
// on this clock, so a limit measured on it is only as long as the real time
// it takes. The waits below never give up before a long real time has
// passed, and a thread that holds the clock measures other threads' pauses
// alone.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/sync.h"
#include "platform/testing.h"

namespace vnf_test {

class VirtualClock : public ClockHook {
 public:
  // Real time after which a wait for other threads gives up, and after which
  // a held clock moves again: far beyond what a loaded machine keeps a
  // runnable thread waiting.
  static constexpr std::chrono::seconds kRealGiveUp{30};

  VirtualClock() { previous_ = SetClockHook(this); }
  ~VirtualClock() { SetClockHook(previous_); }
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  DWORD TickCount() override { return now_.load(); }
  void Sleep(DWORD milliseconds) override {
    pauses_.fetch_add(1);
    if (std::this_thread::get_id() != holder_.load() || StandsStill()) Advance(milliseconds);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (onTick_) onTick_();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }

  DWORD Now() const { return now_.load(); }
  // The pauses taken on this clock so far: Sleep calls and the steps of
  // timed waits.
  int Pauses() const { return pauses_.load(); }
  // Runs on the sleeping thread, one sleeper at a time.
  void OnTick(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(mutex_);
    onTick_ = std::move(work);
  }

  // While it lives, the pauses and timed waits of the thread that made it
  // run the attached work but leave the clock to the other threads: a wait
  // for a worker then lasts as many milliseconds as the worker pauses,
  // however long the machine keeps the worker from running. Should no other
  // thread move the clock for kRealGiveUp, the holder's pauses move it again,
  // so that a wait for a worker that never pauses still ends.
  class Hold {
   public:
    explicit Hold(VirtualClock* clock) : clock_(clock) { clock_->holder_ = std::this_thread::get_id(); }
    ~Hold() { clock_->holder_ = std::thread::id(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    VirtualClock* clock_;
  };

  // Pauses the calling thread on this clock, 10 ms at a time, until done()
  // holds. False when it never did within limitMs on this clock and
  // kRealGiveUp of real time both.
  bool PauseUntil(const std::function<bool()>& done, DWORD limitMs) {
    const DWORD start = Now();
    const auto realStart = std::chrono::steady_clock::now();
    while (!done()) {
      if (Now() - start > limitMs && std::chrono::steady_clock::now() - realStart > kRealGiveUp) return false;
      ::Sleep(10);
    }
    return true;
  }

  // Waits in real time, without pausing on this clock, until other threads'
  // pauses have moved it by at least milliseconds; false after kRealGiveUp.
  bool MovesBy(DWORD milliseconds) {
    const DWORD start = Now();
    const auto realStart = std::chrono::steady_clock::now();
    while (Now() - start < milliseconds) {
      if (std::chrono::steady_clock::now() - realStart > kRealGiveUp) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }

 private:
  void Advance(DWORD milliseconds) {
    now_.fetch_add(milliseconds);
    lastMove_ = std::chrono::steady_clock::now().time_since_epoch().count();
  }
  bool StandsStill() const {
    const auto last = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastMove_.load()));
    return std::chrono::steady_clock::now() - last > kRealGiveUp;
  }

  std::atomic<DWORD> now_{1000};
  std::atomic<int> pauses_{0};
  std::atomic<std::chrono::steady_clock::rep> lastMove_{std::chrono::steady_clock::now().time_since_epoch().count()};
  std::atomic<std::thread::id> holder_{};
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
