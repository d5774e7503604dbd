/*
 * Keeps the process-wide joystick hook in an atomic pointer: SetJoystickHook swaps a new one in
 * and returns the old, and CurrentJoystickHook reads it.
 */
#include "platform/joystick/joystick_hook.h"

#include <atomic>

namespace vnplatform {
namespace {
std::atomic<JoystickHook*> g_hook{nullptr};
}  // namespace

JoystickHook* CurrentJoystickHook() { return g_hook.load(); }

}  // namespace vnplatform

JoystickHook* SetJoystickHook(JoystickHook* hook) { return vnplatform::g_hook.exchange(hook); }
