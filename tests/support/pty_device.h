// A pseudo-terminal pair that stands in for a device on a serial port: the
// code under test opens the slave side through a port name (COM1 ... mapped
// by VNFACET_PORT_<NAME>), the test plays the device on the master side.
// Tests never reach the machine's real ports: the fixture maps every port
// name to its pty or to nothing while it lives.
//
//   vnf_test::PtyDevice device("COM2");
//   device.Answer([](const std::string& in) { return in == "vQ\r" ? "vMAGELLAN\r" : ""; });
//   clock.OnTick([&] { device.Pump(); });   // answers as the clock runs
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vnf_test {

// Maps every port name and both joysticks to nothing for the scope, so no
// test opens a real port or joystick.
class NoPorts {
 public:
  NoPorts() { MapNothing(); }
  ~NoPorts() { MapNothing(); }
  static std::string Variable(const std::string& port) { return "VNFACET_PORT_" + port; }

 private:
  static void MapNothing() {
    for (const char* name : kNames) setenv(Variable(name).c_str(), "", 1);
    setenv("VNFACET_JOYSTICK_1", "", 1);
    setenv("VNFACET_JOYSTICK_2", "", 1);
  }
  static constexpr const char* kNames[] = {"COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2"};
};

class PtyDevice {
 public:
  explicit PtyDevice(const std::string& port) : port_(port) {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    path_ = name;
    setenv(NoPorts::Variable(port_).c_str(), path_.c_str(), 1);
  }
  ~PtyDevice() {
    setenv(NoPorts::Variable(port_).c_str(), "", 1);
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;

  bool ok() const { return master_ >= 0; }
  const std::string& path() const { return path_; }
  // The slave's settings as the port left them.
  bool Settings(termios* tio) const { return tcgetattr(slave_, tio) == 0; }

  // What the device does with the bytes it receives: the bytes it sends back.
  void Answer(std::function<std::string(const std::string&)> answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = std::move(answer);
  }
  // Takes what the port sent so far, answers it, and returns it; at is the
  // time the bytes are stamped with (see Chunks).
  std::string Pump(uint32_t at = 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string in = ReadAvailable();
    received_ += in;
    if (!in.empty()) chunks_.emplace_back(at, in);
    if (!in.empty() && answer_) SendLocked(answer_(in));
    return in;
  }
  // Bytes the device sends unasked.
  void Send(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    SendLocked(bytes);
  }
  // As much of bytes as the pty takes now, as a device streaming faster than
  // it is read; returns the count sent.
  size_t SendWhatFits(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    ssize_t put = write(master_, bytes.data(), bytes.size());
    return put > 0 ? size_t(put) : 0;
  }
  // The bytes sent that the port has not read yet. The poll first moves
  // what the pseudo-terminal still carries to where a read would find it.
  size_t Unread() {
    pollfd p{slave_, POLLIN, 0};
    poll(&p, 1, 0);
    int waiting = 0;
    return ioctl(slave_, FIONREAD, &waiting) == 0 ? size_t(waiting) : 0;
  }
  // What each pump took, with its time: the virtual time at which the
  // device saw the bytes (the first pause after they were sent).
  std::vector<std::pair<uint32_t, std::string>> Chunks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return chunks_;
  }
  // Everything received, after a last pump without answering.
  std::string Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    received_ += ReadAvailable();
    return received_;
  }

 private:
  std::string ReadAvailable() {
    std::string in;
    char buffer[512];
    for (;;) {
      ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) break;
      in.append(buffer, size_t(got));
    }
    return in;
  }
  void SendLocked(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t put = write(master_, bytes.data() + done, bytes.size() - done);
      if (put <= 0) {
        pollfd p{master_, POLLOUT, 0};
        poll(&p, 1, 10);
        continue;
      }
      done += size_t(put);
    }
  }

  std::string port_;
  std::string path_;
  int master_ = -1;
  int slave_ = -1;
  std::mutex mutex_;
  std::function<std::string(const std::string&)> answer_;
  std::string received_;
  std::vector<std::pair<uint32_t, std::string>> chunks_;
};

}  // namespace vnf_test
