// The installed library's joystick hook: there is none, the devices answer.
#include "platform/joystick/joystick_hook.h"

namespace vnplatform {

JoystickHook* CurrentJoystickHook() { return nullptr; }

}  // namespace vnplatform
