// A port that delivers fixed bytes, then reads nothing: a file of the bytes
// opened for reading, for the packet readers of the serial drivers.
//
//   vnf_test::BytePort port;
//   context->port = port.Open("d```````````````\r");
#pragma once

#include <string>

#include "platform/file.h"
#include "tests/support/temp_folder.h"

namespace vnf_test {

class BytePort {
 public:
  BytePort() : path_(folder_ / "port") {}
  ~BytePort() { Close(); }
  BytePort(const BytePort&) = delete;
  BytePort& operator=(const BytePort&) = delete;

  // Closes the port opened before.
  HANDLE Open(const std::string& bytes) {
    Close();
    folder_.File("port", bytes);
    handle_ = CreateFileA(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) handle_ = nullptr;
    return handle_;
  }
  void Close() {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  TempFolder folder_;
  std::string path_;
  HANDLE handle_ = nullptr;
};

}  // namespace vnf_test
