// Inside the platform layer only: the kernel object of an open serial or
// parallel port, and the opening of port names that CreateFileA hands over.
#pragma once

#include <string>

#include "platform/handles/kernel_object.h"
#include "platform/serial.h"

namespace vnplatform {

// True when name (after an optional "\\.\" prefix) is COM1-COM4 or LPT1-LPT2;
// *device then receives the path it maps to ("" for none).
bool PortDevicePath(const char* name, std::string* device);

// Opens the device path of a port name, exclusively and raw. Returns the
// handle, or INVALID_HANDLE_VALUE with the last error set.
HANDLE OpenPortDevice(const std::string& portName, const std::string& device, DWORD access);

class SerialPortObject : public FileObject {
 public:
  SerialPortObject(int fd, DWORD access, bool parallel, dev_t device, ino_t inode);
  ~SerialPortObject() override;

  bool parallel() const { return parallel_; }
  BOOL Read(void* buffer, DWORD count, DWORD* read);
  BOOL Write(const void* buffer, DWORD count, DWORD* written);
  BOOL Transmit(char c);
  BOOL GetProperties(COMMPROP* properties);
  BOOL GetState(DCB* dcb);
  BOOL SetState(const DCB& dcb);
  BOOL Setup(DWORD inQueue, DWORD outQueue);
  BOOL SetMask(DWORD mask);
  BOOL GetMask(DWORD* mask);
  BOOL GetTimeouts(COMMTIMEOUTS* timeouts);
  BOOL SetTimeouts(const COMMTIMEOUTS& timeouts);

 private:
  COMMTIMEOUTS Timeouts();

  const bool parallel_;
  const dev_t deviceId_;
  const ino_t inode_;
  std::mutex mutex_;  // guards the settings below, not the I/O
  DCB dcb_ = {};
  COMMTIMEOUTS timeouts_ = kFreshPortTimeouts;
  DWORD eventMask_ = 0;
  DWORD inQueue_ = 0;
  DWORD outQueue_ = 0;
};

}  // namespace vnplatform
