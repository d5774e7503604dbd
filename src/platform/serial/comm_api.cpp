#include "platform/debug.h"
#include "platform/serial.h"
#include "platform/serial/serial_port.h"

namespace {

std::shared_ptr<vnplatform::SerialPortObject> PortOf(HANDLE port, const void* argument) {
  auto object = vnplatform::LookupHandleAs<vnplatform::SerialPortObject>(port);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (argument == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return object;
}

const int kNoPointer = 0;

}  // namespace

BOOL GetCommProperties(HANDLE port, COMMPROP* properties) {
  auto object = PortOf(port, properties);
  return object != nullptr && object->GetProperties(properties);
}

BOOL GetCommState(HANDLE port, DCB* dcb) {
  auto object = PortOf(port, dcb);
  return object != nullptr && object->GetState(dcb);
}

BOOL SetCommState(HANDLE port, DCB* dcb) {
  auto object = PortOf(port, dcb);
  return object != nullptr && object->SetState(*dcb);
}

BOOL SetupComm(HANDLE port, DWORD inQueue, DWORD outQueue) {
  auto object = PortOf(port, &kNoPointer);
  return object != nullptr && object->Setup(inQueue, outQueue);
}

BOOL SetCommMask(HANDLE port, DWORD eventMask) {
  auto object = PortOf(port, &kNoPointer);
  return object != nullptr && object->SetMask(eventMask);
}

BOOL GetCommMask(HANDLE port, DWORD* eventMask) {
  auto object = PortOf(port, eventMask);
  return object != nullptr && object->GetMask(eventMask);
}

BOOL GetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts) {
  auto object = PortOf(port, timeouts);
  return object != nullptr && object->GetTimeouts(timeouts);
}

BOOL SetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts) {
  auto object = PortOf(port, timeouts);
  return object != nullptr && object->SetTimeouts(*timeouts);
}

BOOL TransmitCommChar(HANDLE port, char c) {
  auto object = PortOf(port, &kNoPointer);
  return object != nullptr && object->Transmit(c);
}
