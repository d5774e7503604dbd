// The four exports of the module, for a client that links it rather than
// loading it with LoadLibrary and GetProcAddress.
#pragma once

#include "platform/win_types.h"

extern "C" {
HRESULT DllCanUnloadNow();
HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();
}
