// Render settings that a test needs in place before start-up, for subjects
// that read their settings once, when the services start.
//
//   TEST(UnifiedCache, IsReadFirst) {
//     if (!vnf_test::RunWithStartupSettings("UseUnifiedCache=1")) return;
//     ...  // runs in a process whose start-up saw the setting
//   }
#pragma once

namespace vnf_test {

// The environment variable that carries the settings to a test process:
// "Name=Value" pairs separated by ';'. A value of digits (with an optional
// '-') is stored as a DWORD, any other as text.
constexpr char kStartupSettingsVariable[] = "VNFACET_TEST_SETTINGS";

// The test main calls this before the services start: it stores the settings
// of the variable under the render key of the process's own registry file.
void StoreStartupSettings();

// True in a process that started with exactly these settings: the test goes
// on. Otherwise runs the current test in a child process that starts with
// them (and with a registry file of its own), records a failure unless the
// child passes, and returns false: the caller returns at once.
bool RunWithStartupSettings(const char* settings);

}  // namespace vnf_test
