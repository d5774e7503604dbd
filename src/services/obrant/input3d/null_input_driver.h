// The null device: its worker ends after its first initialisation and
// delivers nothing; it never touches the port Open may have opened.
#pragma once

#include "services/obrant/input3d/input_device_context.h"
#include "services/obrant/input3d/input_driver.h"

HANDLE NullInputStart(InputDeviceContext* context);
DWORD NullInputThread(void* context);

extern const InputDriver kNullInputDriver;
