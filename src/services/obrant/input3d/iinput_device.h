// IInputDevice: the interface of a 3D input device object, and InputReport,
// the sample that it hands out. Binary callers rely on the table order:
// slots 0-2 are IUnknown's, Open is slot 3 and Close slot 4.
#pragma once

#include "platform/com.h"

// One sample of a device: 112 bytes, copied out whole by ReadReport.
struct InputReport {
  ULONG reserved;
  ULONG time;     // GetTickCount of the sample
  ULONG flags;    // bit 0 cleared and bit 1 set by a serial motion packet
  ULONG buttons;  // the device's button mask, bits by driver
  double reservedValues[6];
  double tx, ty, tz;
  double rx, ry, rz;
};
static_assert(sizeof(InputReport) == 112, "a report is copied out whole at its stored size");

// The property ids of GetProperty and SetProperty.
enum InputPropertyId : ULONG {
  kInputPropertyDeviceType = 2,
  kInputPropertyDeviceName = 5,
  kInputPropertyBlock = 9,
};

struct IInputDevice : IUnknown {
  virtual HRESULT Open(ULONG portIndex, ULONG deviceType) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT GetProperty(ULONG id, void* out) = 0;
  virtual HRESULT SetProperty(ULONG id, const void* in) = 0;
  virtual ULONG GetNewData() = 0;
  virtual HRESULT SetNewData(ULONG value) = 0;
  virtual HRESULT SetThreadState(ULONG state) = 0;
  virtual HRESULT ReadReport(InputReport* out) = 0;
  virtual ULONG Reserved1(ULONG_PTR a) = 0;
  virtual HRESULT Reserved2(ULONG_PTR a, ULONG_PTR b, ULONG_PTR c) = 0;
  virtual HRESULT Reserved3(ULONG_PTR a, ULONG_PTR b) = 0;
};

extern const IID IID_IInputDevice;
