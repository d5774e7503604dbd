/*
 * Opens the serial ports the 3D input devices use, sets them up and moves bytes over them.
 * OpenSerialPort checks the port's properties and sets 9600 baud, 8N2 and time-outs, and it
 * refuses any port that fails a step. The read and write helpers pause first and turn raised
 * exceptions into failure. ProbeDevice runs the drivers' probes on an open port. AutoProbeDevice
 * walks indices 2 to 11 and adds ports without a device to the shared PortMask.
 */
#include "services/obrant/input3d/serial_link.h"

#include <cstring>

#include "platform/exception.h"
#include "platform/file.h"
#include "platform/serial.h"
#include "platform/sync.h"
#include "services/obrant/input3d/input_device_types.h"
#include "services/obrant/input3d/input_driver.h"
#include "services/obrant/render_settings.h"

ULONG PortMask = 0;

namespace {

// Receive and transmit queue sizes passed to SetupComm.
constexpr DWORD kInputQueue = 256;
constexpr DWORD kOutputQueue = 5;
constexpr DWORD kRetryPauseMs = 10;
constexpr int kFirstProbedIndex = 2;
// Only indices 2 to 5 have names, so 6 to 11 open nothing and are masked on their first
// auto-probe. The LPT indices are never auto-probed.
constexpr int kLastProbedIndex = 11;
// The flags word of the port's DCB: binary, DTR and RTS enabled, error
// replacement on; every check, flow control and abort off. The transmit-on-
// XOFF and null-discard bits and the reserved bits stay as the port had them.
constexpr DWORD kDcbFlagsCleared = 0x636E;
constexpr DWORD kDcbFlagsSet = 0x1411;
constexpr char kUnusedChar = char(0xFF);

bool PortCanCarryDevices(const COMMPROP& p) {
  const DWORD params = SP_PARITY | SP_BAUD | SP_DATABITS | SP_STOPBITS;
  return p.dwMaxBaud >= BAUD_9600 && p.dwProvSubType == PST_RS232 &&
         (p.dwProvCapabilities & (PCF_DTRDSR | PCF_RTSCTS)) == (PCF_DTRDSR | PCF_RTSCTS) &&
         (p.dwSettableParams & params) == params && (p.dwSettableBaud & BAUD_9600) != 0 &&
         (p.wSettableData & DATABITS_8) != 0 &&
         (p.wSettableStopParity & (STOPBITS_20 | PARITY_NONE)) == (STOPBITS_20 | PARITY_NONE);
}

// Closes the partly set-up port, so a failed OpenSerialPort leaves no handle open.
HANDLE Refuse(HANDLE port) {
  CloseHandle(port);
  return nullptr;
}

void Pause(ULONG delayMs) {
  if (delayMs != 0) Sleep(delayMs);
}

}  // namespace

// Assigns rather than ORs, so a later call also clears bits added by failed probes.
void ReadPortMaskSetting() { PortMask = ReadRenderFlag("Disable3dInput", 0) ? 0xFFFFFFFFu : 0; }

const char* PortNameOfIndex(int index) {
  static const char* const kComPorts[] = {"COM1", "COM2", "COM3", "COM4"};
  static const char* const kLptPorts[] = {"LPT1", "LPT2"};
  if (index >= 2 && index <= 5) return kComPorts[index - 2];
  if (index == 17 || index == 18) return kLptPorts[index - 17];
  return nullptr;
}

HANDLE OpenSerialPort(const char* name) {
  HANDLE port = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_NO_BUFFERING,
                            nullptr);
  // Both failure values become NULL, so callers test only for NULL.
  if (port == INVALID_HANDLE_VALUE || port == nullptr) return nullptr;
  SetupComm(port, kInputQueue, kOutputQueue);
  COMMPROP properties{};
  if (!GetCommProperties(port, &properties) || !PortCanCarryDevices(properties)) return Refuse(port);
  DCB dcb{};
  if (!GetCommState(port, &dcb)) return Refuse(port);
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = CBR_9600;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = TWOSTOPBITS;
  dcb.Flags = (dcb.Flags & ~kDcbFlagsCleared) | kDcbFlagsSet;
  dcb.XonChar = dcb.XoffChar = dcb.ErrorChar = dcb.EofChar = kUnusedChar;
  // With EV_RXFLAG in the mask, receiving a CR raises the port's event.
  dcb.EvtChar = '\r';
  // A port that keeps other settings would garble every packet.
  if (!SetCommState(port, &dcb)) return Refuse(port);
  SetCommMask(port, EV_RXFLAG);
  DWORD mask = 0;
  BOOL maskRead = GetCommMask(port, &mask);
  COMMTIMEOUTS timeouts{};
  GetCommTimeouts(port, &timeouts);
  // Only the two total constants are replaced; the other time-outs stay as GetCommTimeouts gave
  // them.
  timeouts.ReadTotalTimeoutConstant = DWORD(ReadRenderInt("ReadTotalTimeoutConstant", 1));
  timeouts.WriteTotalTimeoutConstant = DWORD(ReadRenderInt("WriteTotalTimeoutConstant", 1));
  SetCommTimeouts(port, &timeouts);
  // A port whose mask cannot be read back is refused even though every setting was made.
  return maskRead ? port : Refuse(port);
}

HANDLE OpenPortByIndex(int index) {
  const char* name = PortNameOfIndex(index);
  return name == nullptr ? nullptr : OpenSerialPort(name);
}

BOOL SerialWrite(HANDLE port, const BYTE* bytes, ULONG count, ULONG* sent, ULONG delayMs) {
  Pause(delayMs);
  ULONG done = 0;
  BOOL ok = TRUE;
  try {
    // A refused byte gets one more try after 10 ms, and a second refusal ends the send. With count
    // 4 and byte 2 refused twice, *sent is 2 and the result FALSE.
    for (; done < count; ++done) {
      if (TransmitCommChar(port, char(bytes[done]))) continue;
      Sleep(kRetryPauseMs);
      if (!TransmitCommChar(port, char(bytes[done]))) break;
    }
    ok = done == count;
  } catch (const StructuredException&) {
    // A raised send is a failed send: the bytes after it never left.
    ok = FALSE;
  }
  if (sent != nullptr) *sent = done;
  return ok;
}

BOOL SerialWriteText(HANDLE port, const char* text, ULONG delayMs) {
  return SerialWrite(port, reinterpret_cast<const BYTE*>(text), ULONG(std::strlen(text)), nullptr, delayMs);
}

BOOL SerialRead(HANDLE port, BYTE* buffer, ULONG count, ULONG* got, ULONG delayMs) {
  Pause(delayMs);
  *got = 0;
  try {
    DWORD read = 0;
    BOOL ok = ReadFile(port, buffer, count, &read, nullptr);
    *got = read < count ? read : count;
    return ok;
  } catch (const StructuredException&) {
    return FALSE;
  }
}

BOOL SerialReadLine(HANDLE port, char* buffer, ULONG size, ULONG* length, ULONG delayMs) {
  *length = 0;
  // Without room for the terminator nothing may be stored, so nothing is read.
  if (size == 0) return FALSE;
  Pause(delayMs);
  ULONG stored = 0;
  buffer[0] = '\0';
  BOOL delivered = TRUE;
  try {
    // The NUL follows each stored byte, so the buffer is a string at every step. With size 4 and
    // input a, b, LF, c, d, CR the line is abc and the result TRUE; d and CR stay unread.
    while (stored < size - 1) {
      char c = 0;
      DWORD read = 0;
      if (!ReadFile(port, &c, 1, &read, nullptr) || read == 0) {
        delivered = FALSE;
        break;
      }
      if (c == '\r') break;
      if (c == '\n') continue;
      buffer[stored++] = c;
      buffer[stored] = '\0';
    }
  } catch (const StructuredException&) {
    *length = 0;
    return FALSE;
  }
  *length = stored;
  return delivered;
}

ULONG ProbeDevice(HANDLE port) {
  if (port == nullptr) return kInputDeviceNone;
  struct ProbeStep {
    ULONG deviceType;
    BOOL reset;
    ULONG waitMs;
  };
  // The quick Spaceball greetings first, the Magellan's answer next, and the
  // slow Spaceball reset last.
  static const ProbeStep kSteps[] = {
      {kInputDeviceSpaceball, FALSE, 100},
      {kInputDeviceSpaceball, TRUE, 100},
      {kInputDeviceMagellan, FALSE, 0},
      {kInputDeviceSpaceball, TRUE, 2000},
  };
  // An exception in any probe ends probing with kInputDeviceNone, and the later steps are not
  // tried.
  try {
    for (const ProbeStep& step : kSteps) {
      const InputDriver* driver = FindInputDriver(step.deviceType);
      if (driver != nullptr && driver->probe != nullptr && driver->probe(port, step.reset, step.waitMs))
        return step.deviceType;
    }
  } catch (const StructuredException&) {
  }
  return kInputDeviceNone;
}

HANDLE AutoProbeDevice(int* portIndex, int* deviceType) {
  int foundIndex = 0;
  ULONG foundType = kInputDeviceNone;
  HANDLE found = nullptr;
  for (int index = kFirstProbedIndex; index <= kLastProbedIndex && found == nullptr; ++index) {
    if (__atomic_load_n(&PortMask, __ATOMIC_SEQ_CST) & (1u << index)) continue;
    HANDLE port = OpenPortByIndex(index);
    ULONG type = ProbeDevice(port);
    if (type != kInputDeviceNone) {
      found = port;
      foundIndex = index;
      foundType = type;
      break;
    }
    // A port that could not be opened is masked too, so it is not tried again in this process.
    if (port != nullptr) CloseHandle(port);
    __atomic_or_fetch(&PortMask, 1u << index, __ATOMIC_SEQ_CST);
  }
  if (portIndex != nullptr) *portIndex = foundIndex;
  if (deviceType != nullptr) *deviceType = int(foundType);
  return found;
}
