/*
 * Talks to a Magellan over the serial link. MagellanProbe and MagellanInit wake the device and
 * read its version answer: the probe to recognise it, init to take its name and send the set-up
 * commands. After MagellanStart the shared serial worker calls MagellanReadPacket. It gathers
 * bytes into the context's line buffer up to CR and hands each line to DecodeLine. Key lines also
 * go to HandleDeviceButtons.
 */
#include "services/obrant/input3d/magellan_driver.h"

#include <cstring>

#include "platform/exception.h"
#include "platform/file.h"
#include "platform/sync.h"
#include "services/obrant/input3d/packet_line.h"
#include "services/obrant/input3d/serial_link.h"

const char kMagellanDefaultName[] = "MAGELLAN  Version 0.00  by LOGITECH INC. 01/01/00";

namespace {

constexpr char kWakeUp[] = "\rz\rz\r";
constexpr char kVersionQuery[] = "vQ\r";
constexpr const char* kSetUp[] = {"nM\r", "q00\r", "pAA\r", "m3\r"};
constexpr char kSetUpDirect[] = "c3A\r";
constexpr char kBeep[] = "b9\r";
constexpr ULONG kWakeAnswerSize = 256;
constexpr ULONG kVersionAnswerSize = 260;
// The version answer: three bytes, the name, one ending byte.
constexpr ULONG kVersionNameOffset = 3;
// Multipliers in the order tx, ty, tz, rx, ry, rz, applied with the scales by ApplyReportFilters.
constexpr double kGains[6] = {110.0, 110.0, 0.25, 0.25, 0.25, 0.25};
constexpr int kMaxAxisValue = 1023;
// The two motion encodings: six pairs of 6-bit characters, or six groups of
// four 4-bit characters.
constexpr ULONG kShortMotionLength = 15;
constexpr ULONG kLongMotionLength = 25;
constexpr ULONG kKeyLineLength = 4;

void WriteDirect(HANDLE port, const char* text) {
  DWORD written = 0;
  WriteFile(port, text, DWORD(std::strlen(text)), &written, nullptr);
}

double AxisValue(int value) {
  // Clamped to ±1023 and divided by 1023, so every axis lands in -1..+1: 69 gives about 0.067, and
  // 5000 gives 1.
  if (value > kMaxAxisValue) value = kMaxAxisValue;
  if (value < -kMaxAxisValue) value = -kMaxAxisValue;
  return value * (1.0 / kMaxAxisValue);
}

// TRUE when the line is a packet, decoded into report.
BOOL DecodeLine(InputDeviceContext* context, InputReport* report) {
  const BYTE* c = context->line;
  const ULONG length = context->lineLength;
  if (length == 0) return FALSE;
  if (c[0] == 'd') {
    int s[6];
    if (length == kShortMotionLength) {
      // Each value is a high and a low character of 6 bits each, the high one offset by 32. High &
      // 63 = 33 and low & 63 = 5 give (33 - 32) * 64 + 5 = 69. Only characters 1 to 12 are read;
      // the line's remaining bytes are not checked.
      for (int i = 0; i < 6; ++i) s[i] = ((c[1 + 2 * i] & 63) - 32) * 64 + (c[2 + 2 * i] & 63);
    } else if (length >= kLongMotionLength) {
      for (int i = 0; i < 6; ++i) {
        const BYTE* g = c + 1 + 4 * i;
        // Four 4-bit characters, the first offset by 8, give -32768..32767 before clamping. The
        // digits 9, 0, 1, 0 give 4096 + 16 = 4112.
        s[i] = ((g[0] & 15) - 8) * 4096 + (g[1] & 15) * 256 + (g[2] & 15) * 16 + (g[3] & 15);
      }
    } else {
      // Neither encoding: the groups would reach past the line.
      return FALSE;
    }
    // The fourth and fifth decoded values go to ry and rx, in swapped order.
    SetSerialMotion(report, AxisValue(s[0]), AxisValue(s[1]), AxisValue(s[2]), AxisValue(s[4]), AxisValue(s[3]),
                    AxisValue(s[5]));
    return TRUE;
  }
  if (c[0] == 'k' && length >= kKeyLineLength) {
    // Twelve button bits, with character 1 as the lowest four: 'k', '3', '0', '1' give 0x103.
    const ULONG buttons = ULONG(c[3] & 15) << 8 | ULONG(c[2] & 15) << 4 | ULONG(c[1] & 15);
    report->buttons = buttons;
    HandleDeviceButtons(context, buttons);
    return TRUE;
  }
  return FALSE;
}

BOOL ProbeEntry(HANDLE port, BOOL, ULONG) { return MagellanProbe(port); }

}  // namespace

BOOL MagellanProbe(HANDLE port) {
  try {
    BYTE wake[kWakeAnswerSize];
    ULONG got = 0;
    if (!SerialWriteText(port, kWakeUp, 50)) return FALSE;
    if (!SerialRead(port, wake, sizeof wake, &got, 100) || got == 0) return FALSE;
    if (!SerialWriteText(port, kVersionQuery, 50)) return FALSE;
    // Zero-filled, so an answer too short to reach the name compares against zeros and fails.
    BYTE answer[kVersionAnswerSize] = {};
    if (!SerialRead(port, answer, sizeof answer, &got, 100) || got == 0) return FALSE;
    return std::memcmp(answer + kVersionNameOffset, "MAGELLAN", 8) == 0;
  } catch (const StructuredException&) {
    return FALSE;
  }
}

BOOL MagellanInit(HANDLE port, char* name) {
  if (port == nullptr) return FALSE;
  try {
    BYTE wake[kWakeAnswerSize];
    ULONG got = 0;
    SerialWriteText(port, kWakeUp, 100);
    // Read twice to take in the wake-up's answer before the version query; neither result is
    // checked.
    SerialRead(port, wake, sizeof wake, &got, 100);
    SerialRead(port, wake, sizeof wake, &got, 100);
    SerialWriteText(port, kVersionQuery, 100);
    BYTE answer[kVersionAnswerSize];
    got = 0;
    SerialRead(port, answer, sizeof answer, &got, 100);
    // The answer must hold the three leading bytes and the ending byte without filling the buffer.
    // With got = 50 the name is bytes 3 to 48, 46 characters; fewer than 4 bytes or a full 260
    // gives the default name.
    if (got >= kVersionNameOffset + 1 && got < kVersionAnswerSize) {
      const ULONG length = got - kVersionNameOffset - 1;
      std::memcpy(name, answer + kVersionNameOffset, length);
      name[length] = '\0';
    } else {
      std::strcpy(name, kMagellanDefaultName);
    }
    for (const char* command : kSetUp) SerialWriteText(port, command, 100);
    WriteDirect(port, kSetUpDirect);
    Sleep(100);
    WriteDirect(port, kBeep);
    Sleep(100);
    return TRUE;
  } catch (const StructuredException&) {
    return FALSE;
  }
}

BOOL MagellanBeep(HANDLE port, int count) {
  if (port == nullptr) return FALSE;
  for (int i = 0; i < count; ++i) {
    if (i > 0) Sleep(30);
    SerialWriteText(port, kBeep, 20);
    char answer[256];
    ULONG length = 0;
    // The beep's answer is read and discarded.
    SerialReadLine(port, answer, sizeof answer, &length, 20);
  }
  return TRUE;
}

HANDLE MagellanStart(InputDeviceContext* context) { return StartSerialInputWorker(context, kGains, MagellanThread); }

DWORD MagellanThread(void* context) { return SerialInputWorker(context); }

BOOL MagellanReadPacket(InputDeviceContext* context, InputReport* report) {
  for (;;) {
    bool failed = false;
    for (;;) {
      BYTE c = 0;
      // A line counts as begun once it holds a byte, so only a line's first byte can come back
      // Silent at once.
      const LineByte got = ReadLineByte(context, context->lineLength > 0, &c);
      if (got == LineByte::Silent) {
        // An unfinished line is dropped: its rest, should it come, is a
        // line of another kind.
        DropLine(context);
        return FALSE;
      }
      if (got == LineByte::Failed) {
        failed = true;
        break;
      }
      if (c == '\r') break;
      if (!AppendLineByte(context, c)) return FALSE;
    }
    // After a failed read, what was gathered is still decoded, so a packet already complete in the
    // buffer is returned.
    const BOOL decoded = DecodeLine(context, report);
    DropLine(context);
    if (decoded) return TRUE;
    // A line that is no packet is dropped and the next one read, until a failure or a stop.
    if (failed || StopRequested(context)) return FALSE;
  }
}

const InputDriver kMagellanDriver = {MagellanStart, ProbeEntry, MagellanInit, MagellanReadPacket, MagellanBeep};
