// What the serial drivers' packet readers share: reading the bytes of a
// line into the device's line buffer, and how long a line that has begun is
// waited for.
#pragma once

#include "services/obrant/input3d/input_device_context.h"

// How long the rest of a begun line is waited for. Close waits 5,000 ms for
// the worker, which after its last read still closes the port and pauses
// 1,000 ms: this bound leaves it ample time to see the stop.
constexpr DWORD kPartialLineWaitMs = 1000;
constexpr DWORD kPartialLineRetryMs = 10;

enum class LineByte {
  Byte,    // a byte came
  Silent,  // none came (within the bound, for a begun line)
  Failed,  // the read failed
};

// Reads one byte from the device's port. Before a line has begun an empty
// read is Silent at once; while one has begun the read is repeated after
// short pauses until kPartialLineWaitMs have passed or a stop is asked.
LineByte ReadLineByte(InputDeviceContext* context, bool lineBegun, BYTE* byte);
// Appends a byte to the line; false (the line dropped) when the buffer's
// kInputLineSize bytes are full without an ending CR.
bool AppendLineByte(InputDeviceContext* context, BYTE byte);
void DropLine(InputDeviceContext* context);
// True when the client asked the worker to stop.
bool StopRequested(InputDeviceContext* context);
// Sets the motion fields of a serial motion packet: flags bit 0 cleared and
// bit 1 set, translations as given, rotations times pi.
void SetSerialMotion(InputReport* report, double tx, double ty, double tz, double rx, double ry, double rz);
