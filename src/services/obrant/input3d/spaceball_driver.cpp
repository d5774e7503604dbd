/*
 * Drives a serial six-axis input device that speaks in CR-ended text lines. SpaceballProbe resets
 * the device when asked and checks its greeting. SpaceballInit, also reached through InitEntry,
 * names the device and sends the set-up commands. SpaceballStart then launches a worker thread
 * that repeatedly calls SpaceballReadPacket: bytes are gathered into context->line with '^'
 * escapes undone, and DecodeLine turns each finished line into motion or button data. The two
 * settings flags are shared by all of these: EnableSpaceOrb widens what the probe accepts, and
 * EnableCubicMode adds a set-up command and switches the gains.
 */
#include "services/obrant/input3d/spaceball_driver.h"

#include <cstdio>
#include <cstring>

#include "platform/exception.h"
#include "services/obrant/input3d/packet_line.h"
#include "services/obrant/input3d/serial_link.h"
#include "services/obrant/render_settings.h"

// These defaults hold until ReadSpaceballSettings overwrites both flags from the render settings.
BOOL EnableSpaceOrb = TRUE;
BOOL EnableCubicMode = FALSE;

namespace {

constexpr char kReset[] = "@RESET\r";
constexpr const char* kSetUp[] = {"Cb\r", "P@r@r\r", "MSSV\r"};
constexpr char kCubicMode[] = "YC\r";
constexpr char kBeep[] = "BaaaaBA\r";
constexpr ULONG kGreetingSize = 256;
constexpr ULONG kGreetingNameOffset = 3;
constexpr BYTE kXon = 0x11;
constexpr char kNamePrefix[] = "Spaceball - ";
// The characters left after the prefix, leaving one byte for the terminator (sizeof counts the
// prefix's own terminator, hence its -1); with the 260-byte field and the 12-character prefix this
// is 260 - 1 - 12 = 247.
constexpr size_t kNameRoom = kInputDeviceNameSize - 1 - (sizeof kNamePrefix - 1);
// One gain per axis, handed to StartSerialInputWorker; kCubicGains replaces the whole set while
// EnableCubicMode is on.
constexpr double kGains[6] = {30.0, 30.0, 0.0625, 0.75, 0.75, 0.75};
constexpr double kCubicGains[6] = {100.0, 100.0, 0.25, 4.0, 4.0, 4.0};
constexpr int kMaxAxisValue = 1024;
// DecodeLine picks the motion format by line length alone; a 'D' line of any other length still
// counts as a packet, with all six axes zero.
constexpr ULONG kSpaceballMotionLength = 15;
constexpr ULONG kSpaceOrbMotionLength = 12;
constexpr ULONG kShortKeyLength = 3;
// The SpaceOrb masks bytes 2 to 10 of its motion lines with this text.
constexpr char kSpaceOrbMask[] = "SpaceWare!";
constexpr int kSpaceOrbMaskedBytes = 9;

constexpr BYTE kEscape = '^';

// Zero-filled, so a read that yields nothing leaves an empty text and a length of 0.
struct Line {
  char text[kGreetingSize] = {};
  ULONG length = 0;
};

Line ReadLine(HANDLE port, ULONG delayMs) {
  Line line;
  SerialReadLine(port, line.text, sizeof line.text, &line.length, delayMs);
  return line;
}

// Clamps to ±1024 and scales to the range -1 to 1: 1500 becomes 1.0, and -256 becomes -0.25.
double AxisValue(int value) {
  if (value > kMaxAxisValue) value = kMaxAxisValue;
  if (value < -kMaxAxisValue) value = -kMaxAxisValue;
  return value * (1.0 / kMaxAxisValue);
}

// A 10-bit two's-complement field.
int Signed10(int field) { return field > 511 ? field - 1024 : field; }

// Unmasks bytes 2 to 10 in place in the line buffer, keeping only the low 7 bits of each, then
// reads those 63 bits as six packed 10-bit fields. For example, a0 is the 7 bits of u2 followed by
// bits 4 to 6 of u3. Axes 2 and 5 come out negated.
void DecodeSpaceOrbMotion(BYTE* c, int* s) {
  for (int i = 0; i < kSpaceOrbMaskedBytes; ++i) c[2 + i] = BYTE((c[2 + i] & 0x7F) ^ BYTE(kSpaceOrbMask[i]));
  const int u2 = c[2], u3 = c[3], u4 = c[4], u5 = c[5], u6 = c[6], u7 = c[7], u8 = c[8], u9 = c[9], u10 = c[10];
  const int a0 = Signed10((u2 & 0x7F) << 3 | ((u3 >> 4) & 7));
  const int a1 = Signed10((u3 & 0x0F) << 6 | ((u4 >> 1) & 0x3F));
  const int a2 = Signed10(((u4 & 1) << 7 | (u5 & 0x7F)) << 2 | ((u6 >> 5) & 3));
  const int a3 = Signed10((u6 & 0x1F) << 5 | ((u7 >> 2) & 0x1F));
  const int a4 = Signed10(((u7 & 3) << 7 | (u8 & 0x7F)) << 1 | ((u9 >> 6) & 1));
  const int a5 = Signed10((u9 & 0x3F) << 4 | ((u10 >> 3) & 0x0F));
  s[0] = a0;
  s[1] = a1;
  s[2] = -a2;
  s[3] = a3;
  s[4] = a4;
  s[5] = -a5;
}

// The low 5 bits of c[1] become bits 4 to 8, the low 4 bits of c[2] become bits 0 to 3, and bits 4
// and 5 of c[2] become bits 10 and 11. When c[2] is 'P', the low part is cleared and only 0x400
// survives from its bit 4. Example: c[1]=0x03 and c[2]=0x05 give 0x35.
ULONG ShortKeyButtons(const BYTE* c) {
  ULONG buttons = ULONG(c[1] & 0x1F) << 4 | ULONG(c[2] & 0x0F);
  if (c[2] == 'P') buttons = 0;
  return buttons | ULONG(c[2] & 0x30) << 6;
}

// Bits 0 to 4 of c[1] map to the table's bits; bits 3 and 4 map to 0x1000 and 0x800 in that order.
// Example: c[1]=0x09 gives 0x1100. A line shorter than 2 bytes is still a packet, with no buttons.
ULONG ExtraKeyButtons(const BYTE* c, ULONG length) {
  if (length < 2) return 0;
  static const ULONG kBits[5] = {0x100, 0x200, 0x400, 0x1000, 0x800};
  ULONG buttons = 0;
  for (int i = 0; i < 5; ++i)
    if (c[1] & (1u << i)) buttons |= kBits[i];
  return buttons;
}

// TRUE when the line is a packet, decoded into report.
BOOL DecodeLine(InputDeviceContext* context, InputReport* report) {
  BYTE* c = context->line;
  const ULONG length = context->lineLength;
  if (length == 0) return FALSE;
  if (c[0] == 'D') {
    int s[6] = {};
    if (length == kSpaceballMotionLength) {
      // Six big-endian signed 16-bit values starting at byte 3: the bytes 0xFF and 0x00 give -256.
      for (int i = 0; i < 6; ++i) s[i] = SHORT(USHORT(c[3 + 2 * i] << 8 | c[4 + 2 * i]));
    } else if (length == kSpaceOrbMotionLength) {
      DecodeSpaceOrbMotion(c, s);
    }
    // Report axes are s0, s1, -s2, then s4 before s3, then -s5.
    SetSerialMotion(report, AxisValue(s[0]), AxisValue(s[1]), -AxisValue(s[2]), AxisValue(s[4]), AxisValue(s[3]),
                    -AxisValue(s[5]));
    return TRUE;
  }
  ULONG buttons;
  if (c[0] == '.') {
    buttons = ExtraKeyButtons(c, length);
  } else if (c[0] == 'K' && length >= kShortKeyLength) {
    // A 'K' line of exactly 3 bytes uses the packed short layout; a longer one takes c[2]'s low 7
    // bits; a shorter one is no packet.
    buttons = length == kShortKeyLength ? ShortKeyButtons(c) : ULONG(c[2] & 0x7F);
  } else {
    return FALSE;
  }
  report->buttons = buttons;
  HandleDeviceButtons(context, buttons);
  return TRUE;
}

// Fits the driver table's init slot and never resets the device.
BOOL InitEntry(HANDLE port, char* name) { return SpaceballInit(port, FALSE, name); }

}  // namespace

void ReadSpaceballSettings() {
  EnableSpaceOrb = ReadRenderFlag("EnableSpaceOrb", 1);
  EnableCubicMode = ReadRenderFlag("EnableCubicMode", 0);
}

// The first line gets up to 500 ms and the second up to 100 ms. Either may be empty, which rejects
// the device. Structured exceptions raised by the serial calls become FALSE.
BOOL SpaceballProbe(HANDLE port, BOOL reset, ULONG waitMs) {
  try {
    if (reset && !SerialWriteText(port, kReset, waitMs)) return FALSE;
    const Line first = ReadLine(port, 500);
    if (first.length == 0) return FALSE;
    const Line second = ReadLine(port, 100);
    if (second.length == 0) return FALSE;
    // An XON byte as the first line followed by a second line starting with 'R' is accepted only
    // while EnableSpaceOrb is set.
    if (EnableSpaceOrb && BYTE(first.text[0]) == kXon && second.text[0] == 'R') return TRUE;
    // The length check keeps the offset inside the text that was read; the zero-filled buffer
    // stops strncmp at the end of a shorter text.
    return second.length >= kGreetingNameOffset &&
           std::strncmp(second.text + kGreetingNameOffset, "Spaceball", 9) == 0;
  } catch (const StructuredException&) {
    return FALSE;
  }
}

BOOL SpaceballInit(HANDLE port, BOOL reset, char* name) {
  if (port == nullptr) return FALSE;
  try {
    if (reset) SerialWriteText(port, kReset, 100);
    // The first two greeting lines are consumed unread; only the third supplies the name.
    ReadLine(port, 500);
    ReadLine(port, 100);
    const Line third = ReadLine(port, 100);
    if (third.length != 0) {
      // A third line under 3 bytes leaves an empty name after the prefix.
      const char* text = third.length >= kGreetingNameOffset ? third.text + kGreetingNameOffset : "";
      // Cut to what the name field holds.
      std::snprintf(name, kInputDeviceNameSize, "%s%.*s", kNamePrefix, int(kNameRoom), text);
    } else {
      std::snprintf(name, kInputDeviceNameSize, "%sUnrecognized driver", kNamePrefix);
    }
    ReadLine(port, 100);
    // Each command is followed by a read that consumes its reply, so replies do not pile up ahead
    // of the packets.
    for (const char* command : kSetUp) {
      SerialWriteText(port, command, 100);
      ReadLine(port, 100);
    }
    if (EnableCubicMode) {
      SerialWriteText(port, kCubicMode, 100);
      ReadLine(port, 100);
    }
    ReadLine(port, 100);
    return TRUE;
  } catch (const StructuredException&) {
    return FALSE;
  }
}

BOOL SpaceballBeep(HANDLE port, int count) {
  if (port == nullptr) return FALSE;
  // A count of 0 or less sends nothing and still returns TRUE.
  for (int i = 0; i < count; ++i) {
    SerialWriteText(port, kBeep, 20);
    ReadLine(port, 20);
  }
  return TRUE;
}

HANDLE SpaceballStart(InputDeviceContext* context) {
  {
    // Cleared under the context's lock before the worker thread exists.
    CriticalSectionLock lock(&context->lock);
    context->previousButtons = 0;
  }
  return StartSerialInputWorker(context, EnableCubicMode ? kCubicGains : kGains, SpaceballThread);
}

DWORD SpaceballThread(void* context) { return SerialInputWorker(context); }

BOOL SpaceballReadPacket(InputDeviceContext* context, InputReport* report) {
  for (;;) {
    bool failed = false;
    bool escape = false;
    // Reads one line's bytes; leaves on CR, on a failed read, or by returning FALSE directly.
    for (;;) {
      BYTE c = 0;
      // The second argument tells ReadLineByte whether a line, or an escape, is already under way.
      const LineByte got = ReadLineByte(context, context->lineLength > 0 || escape, &c);
      if (got == LineByte::Silent) {
        DropLine(context);
        return FALSE;
      }
      if (got == LineByte::Failed) {
        failed = true;
        break;
      }
      if (escape) {
        escape = false;
        // Only CR, XON, XOFF and the escape itself are escaped; an escaped
        // CR is data.
        if (c != 'M' && c != 'Q' && c != 'S' && c != kEscape) return FALSE;
        // Clearing bit 6 turns the escape letter into its control byte: 'M' (0x4D) becomes 0x0D, a
        // CR stored as data.
        if (!AppendLineByte(context, BYTE(c & 0xBF))) return FALSE;
        continue;
      }
      if (c == kEscape) {
        escape = true;
        continue;
      }
      // An LF is skipped only at the very start of a line.
      if (c == '\n' && context->lineLength == 0) continue;
      if (c == '\r') break;
      if (!AppendLineByte(context, c)) return FALSE;
    }
    // A line gathered before a failed read is still decoded. The line is dropped whether or not it
    // decoded.
    const BOOL decoded = DecodeLine(context, report);
    DropLine(context);
    if (decoded) return TRUE;
    // Lines that are not packets are skipped and the next line is read, unless the read failed or
    // a stop was requested.
    if (failed || StopRequested(context)) return FALSE;
  }
}

// Start, probe, init, read-packet and beep entries, in the order the InputDriver table takes them.
const InputDriver kSpaceballDriver = {SpaceballStart, SpaceballProbe, InitEntry, SpaceballReadPacket,
                                      SpaceballBeep};
