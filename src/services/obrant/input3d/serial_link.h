// The serial link of the 3D input devices: opens and configures a port,
// moves bytes and CR-ended lines with fixed pauses, maps the port indices of
// IInputDevice::Open to port names and finds a device by probing the ports.
// Every call is synchronous, runs on the caller's thread and may block for
// its pauses and the port's time-outs; a probe takes well over a second.
#pragma once

#include "platform/win_types.h"

// Bit i set excludes port index i from auto-probing. All ones at start-up
// when the render setting Disable3dInput is set, else 0; a port whose probe
// fails is added for the rest of the process.
extern ULONG PortMask;
void ReadPortMaskSetting();

// "COM1" to "COM4" for indices 2 to 5, "LPT1" and "LPT2" for 17 and 18, NULL
// for every other index.
const char* PortNameOfIndex(int index);

// Opens the port for reading and writing and sets it up for the devices:
// 9600 baud, 8 data bits, no parity, two stop bits, no flow control, DTR and
// RTS raised, time-outs from the render settings ReadTotalTimeoutConstant and
// WriteTotalTimeoutConstant (1 ms each by default). NULL when the port cannot
// be opened, is not an RS-232 port that can take these settings, or refuses
// them; no port is left open then.
HANDLE OpenSerialPort(const char* name);
HANDLE OpenPortByIndex(int index);

// Each sleeps delayMs first (when not 0).
// Sends the bytes one at a time, trying a refused byte once more after
// 10 ms. TRUE when all were sent; *sent (when given) receives the number sent.
BOOL SerialWrite(HANDLE port, const BYTE* bytes, ULONG count, ULONG* sent, ULONG delayMs);
// SerialWrite of a NUL-terminated command.
BOOL SerialWriteText(HANDLE port, const char* text, ULONG delayMs);
// One read of up to count bytes, ended by the port's time-outs.
BOOL SerialRead(HANDLE port, BYTE* buffer, ULONG count, ULONG* got, ULONG delayMs);
// Reads one CR-ended line a byte at a time into buffer, NUL-terminated, at
// most size - 1 bytes; LF is dropped, CR ends the line and is not stored.
// TRUE when the last read delivered a byte (the line ended or the buffer
// filled); FALSE when a read failed or delivered nothing, or size is 0.
BOOL SerialReadLine(HANDLE port, char* buffer, ULONG size, ULONG* length, ULONG delayMs);

// The device type on the port: kInputDeviceSpaceball, kInputDeviceMagellan
// or kInputDeviceNone, by the drivers' probes in a fixed order.
ULONG ProbeDevice(HANDLE port);
// Probes port indices 2 to 11 not excluded by PortMask, in order; returns the
// first port with a device, open, with its index and type (0 and 0 and NULL
// when none). Ports without a device are closed and added to PortMask.
HANDLE AutoProbeDevice(int* portIndex, int* deviceType);
