// The multimedia joystick interface over the Linux joystick devices:
// JOYSTICKID1 reads /dev/input/js0 and JOYSTICKID2 /dev/input/js1, unless
// the environment variables VNFACET_JOYSTICK_1 and VNFACET_JOYSTICK_2 name
// other paths (an empty text: no such joystick). Axes 0 to 5 of the device
// are X, Y, Z, R, U and V, each reported from 0 to 65535 (centred at
// 32768); buttons 0 to 31 are the bits of the button mask. A path that is
// not a joystick device (a pipe carrying the device's event records) works
// as one with six axes and 32 buttons.
#pragma once

#include "platform/export.h"
#include "platform/win_types.h"

VNF_PLATFORM_BEGIN_EXPORTS

#define MAXPNAMELEN 32
#define MAX_JOYSTICKOEMVXDNAMELEN 260

#define JOYSTICKID1 0
#define JOYSTICKID2 1

struct JOYCAPSA {
  WORD wMid;
  WORD wPid;
  char szPname[MAXPNAMELEN];
  UINT wXmin;
  UINT wXmax;
  UINT wYmin;
  UINT wYmax;
  UINT wZmin;
  UINT wZmax;
  UINT wNumButtons;
  UINT wPeriodMin;
  UINT wPeriodMax;
  UINT wRmin;
  UINT wRmax;
  UINT wUmin;
  UINT wUmax;
  UINT wVmin;
  UINT wVmax;
  UINT wCaps;
  UINT wMaxAxes;
  UINT wNumAxes;
  UINT wMaxButtons;
  char szRegKey[MAXPNAMELEN];
  char szOEMVxD[MAX_JOYSTICKOEMVXDNAMELEN];
};
typedef JOYCAPSA* LPJOYCAPSA;

struct JOYINFOEX {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwXpos;
  DWORD dwYpos;
  DWORD dwZpos;
  DWORD dwRpos;
  DWORD dwUpos;
  DWORD dwVpos;
  DWORD dwButtons;
  DWORD dwButtonNumber;
  DWORD dwPOV;
  DWORD dwReserved1;
  DWORD dwReserved2;
};
typedef JOYINFOEX* LPJOYINFOEX;
static_assert(sizeof(JOYINFOEX) == 52, "callers pass the record's 32-bit size");

typedef UINT MMRESULT;
#define JOYERR_NOERROR 0u
#define MMSYSERR_NODRIVER 6u
#define MMSYSERR_INVALPARAM 11u
#define JOYERR_PARMS 165u
#define JOYERR_UNPLUGGED 167u

#define JOY_RETURNX 0x01u
#define JOY_RETURNY 0x02u
#define JOY_RETURNZ 0x04u
#define JOY_RETURNR 0x08u
#define JOY_RETURNU 0x10u
#define JOY_RETURNV 0x20u
#define JOY_RETURNPOV 0x40u
#define JOY_RETURNBUTTONS 0x80u
#define JOY_RETURNALL 0xFFu

#define JOYCAPS_HASZ 0x01u
#define JOYCAPS_HASR 0x02u
#define JOYCAPS_HASU 0x04u
#define JOYCAPS_HASV 0x08u

// JOYERR_PARMS for an id other than the two, MMSYSERR_INVALPARAM for a NULL
// record or a size smaller than the record, JOYERR_UNPLUGGED when the
// device cannot be opened (the record then holds zeros).
MMRESULT joyGetDevCapsA(UINT_PTR id, LPJOYCAPSA caps, UINT size);
// The positions as the device's event records left them; dwSize must be
// the record's size. The fields stay as the caller left them on failure.
MMRESULT joyGetPosEx(UINT id, LPJOYINFOEX info);

VNF_PLATFORM_END_EXPORTS
