/*
 * Implements the Win32 comm calls over serial port objects. Each entry point passes its handle and
 * pointer argument to OnPort. OnPort looks the handle up through PortOf and runs a lambda that
 * forwards to the matching SerialPortObject method only when the handle names a port and the
 * argument is non-null. Calls that take only values pass the address of kNoPointer, so the null
 * check always passes for them. A failed check sets the last error and returns FALSE; otherwise
 * the method's own BOOL is the result.
 */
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
  // The handle is checked first, so a bad handle with a null argument reports
  // ERROR_INVALID_HANDLE.
  if (argument == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return object;
}

// The argument of calls that take no pointer.
const int kNoPointer = 0;

}  // namespace

// Runs call on the port object; FALSE (with the error set) for a handle that
// is not a port or a missing argument.
template <class Call>
BOOL OnPort(HANDLE port, const void* argument, Call call) {
  auto object = PortOf(port, argument);
  // The && means call runs only after a successful lookup, and the local shared_ptr holds the
  // object while call runs.
  return object != nullptr && call(*object);
}

BOOL GetCommProperties(HANDLE port, COMMPROP* properties) {
  return OnPort(port, properties, [&](vnplatform::SerialPortObject& o) { return o.GetProperties(properties); });
}

BOOL GetCommState(HANDLE port, DCB* dcb) {
  return OnPort(port, dcb, [&](vnplatform::SerialPortObject& o) { return o.GetState(dcb); });
}

BOOL SetCommState(HANDLE port, DCB* dcb) {
  return OnPort(port, dcb, [&](vnplatform::SerialPortObject& o) { return o.SetState(*dcb); });
}

BOOL SetupComm(HANDLE port, DWORD inQueue, DWORD outQueue) {
  return OnPort(port, &kNoPointer, [&](vnplatform::SerialPortObject& o) { return o.Setup(inQueue, outQueue); });
}

BOOL SetCommMask(HANDLE port, DWORD eventMask) {
  return OnPort(port, &kNoPointer, [&](vnplatform::SerialPortObject& o) { return o.SetMask(eventMask); });
}

BOOL GetCommMask(HANDLE port, DWORD* eventMask) {
  return OnPort(port, eventMask, [&](vnplatform::SerialPortObject& o) { return o.GetMask(eventMask); });
}

BOOL GetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts) {
  return OnPort(port, timeouts, [&](vnplatform::SerialPortObject& o) { return o.GetTimeouts(timeouts); });
}

BOOL SetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts) {
  return OnPort(port, timeouts, [&](vnplatform::SerialPortObject& o) { return o.SetTimeouts(*timeouts); });
}

BOOL TransmitCommChar(HANDLE port, char c) {
  return OnPort(port, &kNoPointer, [&](vnplatform::SerialPortObject& o) { return o.Transmit(c); });
}
