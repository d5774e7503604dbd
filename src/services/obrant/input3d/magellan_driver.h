// The driver of a Magellan device on a serial port: a line protocol of
// printable characters ended by CR. 'd' lines carry motion, 'k' lines keys.
#pragma once

#include "services/obrant/input3d/input_device_context.h"
#include "services/obrant/input3d/input_driver.h"

// The name of a device whose version answer gives none.
extern const char kMagellanDefaultName[];

// Wakes the device and asks its version: TRUE when the answer names a
// Magellan. About 300 ms of pauses.
BOOL MagellanProbe(HANDLE port);
// Wakes the device, takes its name (the device's 260-character name field)
// from the version answer and sets it up; about 1.1 s of fixed pauses. The
// answers to the set-up commands are not examined: a silent device is set
// up too.
BOOL MagellanInit(HANDLE port, char* name);
BOOL MagellanBeep(HANDLE port, int count);
// Sets translation and rotation on, the Magellan's gains and the scales of
// the render setting InputDeviceScale, then starts MagellanThread.
HANDLE MagellanStart(InputDeviceContext* context);
DWORD MagellanThread(void* context);
// Reads lines until one is a packet: TRUE with report filled (motion) or
// its buttons set (keys, after HandleDeviceButtons). FALSE when no line is
// waiting, a begun line stays unfinished, a line overflows the buffer, or
// the read fails.
BOOL MagellanReadPacket(InputDeviceContext* context, InputReport* report);

extern const InputDriver kMagellanDriver;
