#include "services/obrant/input3d/input3d_startup.h"

#include <iterator>

#include "services/obrant/input3d/input_device.h"
#include "services/obrant/input3d/serial_link.h"

namespace {

const StartupStep kInput3dSteps[] = {
    {"3D input port mask", ReadPortMaskSetting, nullptr},
    {"static input device", CreateStaticInputDevice, DestroyStaticInputDevice},
};

}  // namespace

const StartupStepList kInput3dStartup = {"3D input", kInput3dSteps, std::size(kInput3dSteps)};
