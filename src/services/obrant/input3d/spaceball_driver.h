// The driver of the Spaceball family on a serial port, the Spaceball and
// the SpaceOrb: CR-ended lines of raw bytes in which '^' escapes the control
// bytes. 'D' lines carry motion (the SpaceOrb's masked), 'K' and '.' lines
// keys.
#pragma once

#include "services/obrant/input3d/input_device_context.h"
#include "services/obrant/input3d/input_driver.h"

// The render settings EnableSpaceOrb (default 1: the probe accepts a
// SpaceOrb) and EnableCubicMode (default 0: cubic sensitivity, its set-up
// command and larger gains), read once at start-up.
extern BOOL EnableSpaceOrb;
extern BOOL EnableCubicMode;
void ReadSpaceballSettings();

// Resets the device first when asked (after waitMs) and reads its greeting:
// TRUE for a Spaceball, or for a SpaceOrb while EnableSpaceOrb is set.
BOOL SpaceballProbe(HANDLE port, BOOL reset, ULONG waitMs);
// Reads the greeting, names the device by its third line ("Spaceball - ...",
// in the 260-character name field) and sets it up; about 1.5 s of fixed
// pauses without reset (1.7 s in cubic mode). The answers are not examined.
BOOL SpaceballInit(HANDLE port, BOOL reset, char* name);
BOOL SpaceballBeep(HANDLE port, int count);
// Sets translation and rotation on, the gains of the sensitivity mode and
// the scales of the render setting InputDeviceScale, then starts
// SpaceballThread.
HANDLE SpaceballStart(InputDeviceContext* context);
DWORD SpaceballThread(void* context);
// Reads lines until one is a packet: TRUE with report filled (motion) or
// its buttons set (keys, after HandleDeviceButtons). FALSE when no line is
// waiting, a begun line stays unfinished, a line overflows the buffer, an
// escape is not one of the four, or the read fails.
BOOL SpaceballReadPacket(InputDeviceContext* context, InputReport* report);

extern const InputDriver kSpaceballDriver;
