/*
 * Holds the table of render-key settings with their reader, default and use, and a short table of
 * debug-key DWORD settings. It turns any entry into a report of its current value as text.
 * ReportRenderSetting first asks whether the value is stored, then reads it through the entry's
 * reader with the entry's default. Flags and integers take that default from RenderSettingDefault,
 * while doubles and texts take it from their own fields. ReportDebugSetting does the same for a
 * debug setting through JReadUserDword.
 */
#include "services/obrant/render_setting_table.h"

#include <cstdio>
#include <cstring>

#include "platform/system.h"

#include "services/obrant/jregistry_settings.h"
#include "services/obrant/number_text.h"
#include "services/obrant/render_settings.h"

namespace {

// NumberOfProcessors defaults to the machine's processor count.
int MachineProcessorCount() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  // A report of zero processors is taken as one.
  return info.dwNumberOfProcessors != 0 ? int(info.dwNumberOfProcessors) : 1;
}

// Short names for the readers, used in the rows of kRenderSettings.
const RenderSettingReader F = RenderSettingReader::kFlag;
const RenderSettingReader I = RenderSettingReader::kInt;
const RenderSettingReader D = RenderSettingReader::kDouble;
const RenderSettingReader T = RenderSettingReader::kText;

// Text values are reported in double quotes, so an empty text shows as "" rather than as nothing.
std::string Quoted(const char* text) { return std::string("\"") + text + "\""; }

}  // namespace

// "load" means once, when the module loads, into a process-wide variable.
const RenderSetting kRenderSettings[] = {
    {"EnableStandardViews", F, 0, 0, nullptr, nullptr, "load", "nothing reads the variable"},
    {"EnableAutoProbe", F, 0, 0, nullptr, nullptr, "load", "nothing reads the variable"},
    {"TraceDynamicImport", F, 0, 0, nullptr, nullptr, "load, once for each of 14 units",
     "nothing reads the variables"},
    {"EntityCullingScale", I, 4, 0, nullptr, nullptr, "load", "stored as a double; nothing reads it"},
    {"FaceCullingScale", I, 3, 0, nullptr, nullptr, "load", "stored as a double; nothing reads it"},
    {"TimerCullingScale", I, 2, 0, nullptr, nullptr, "load", "stored as a double; nothing reads it"},
    {"MaximumCullingRatio", I, 50, 0, nullptr, nullptr, "load", "stored as value x 0.01; nothing reads it"},
    {"FrameRate", I, 0, 0, nullptr, nullptr, "load", "stored as a double; nothing reads it"},
    {"ZoomAreaDefaultRadius", I, 3, 0, nullptr, nullptr, "load", "copied into a second variable; nothing reads either"},
    {"ZoomAreaDefaultTimeout", I, 200, 0, nullptr, nullptr, "load",
     "copied into a second variable; nothing reads either"},
    {"NumberOfProcessors", I, 0, 0, nullptr, MachineProcessorCount, "load", "processor count"},
    {"SearchPath", T, 0, 0, nullptr, nullptr, "load", "image search path"},
    {"ImagePath", T, 0, 0, nullptr, nullptr, "at every image search", "image search"},
    {"TelephotoZoom", F, 1, 0, nullptr, nullptr, "load", "views"},
    {"SupportPerspectiveCameras", F, 0, 0, nullptr, nullptr, "load", "views"},
    {"FloatVertices", F, 0, 0, nullptr, nullptr, "load", "nothing reads it"},
    {"UseLocalDisplayLists", F, 0, 0, nullptr, nullptr, "load", "nothing reads it"},
    {"RenderCacheInfoMap", F, 1, 0, nullptr, nullptr, "load", "render-cache registry"},
    {"UseUnifiedCache", F, 0, 0, nullptr, nullptr, "load", "unified cache"},
    {"UseMMF", F, 1, 0, nullptr, nullptr, "load", "named sections of the GDATA allocator"},
    {"UseSwapCopy", F, 0, 0, nullptr, nullptr, "load", "nothing reads it"},
    {"Enable3ColorOverlay", F, 0, 0, nullptr, nullptr, "load", "nothing reads it"},
    {"VisibilityMultiplier", I, 0, 0, nullptr, nullptr, "load", "nothing reads it"},
    {"DumpPFD", F, 0, 0, nullptr, nullptr, "load", "nothing reads it"},
    {"DisableMMF", F, 0, 0, nullptr, nullptr, "load", "sectioned allocator"},
    {"MemoryAllocatorMap", F, 1, 0, nullptr, nullptr, "load", "sectioned allocator"},
    {"AllocateTopDown", F, 1, 0, nullptr, nullptr, "load", "memory sections"},
    {"MemoryAllocatorDebugLevel", F, 0, 0, nullptr, nullptr, "load",
     "memory sections and sectioned allocator (any non-zero value counts as 1)"},
    {"DumpVirtualMemoryMap", F, 0, 0, nullptr, nullptr, "load", "sectioned allocator (no effect)"},
    {"ConservativeThreshold", I, 200, 0, nullptr, nullptr, "load", "memory sections (megabytes)"},
    {"AllocateConservatively", F, 0, 0, nullptr, nullptr, "load", "memory sections"},
    {"MMFDirectory", T, 0, 0, nullptr, nullptr, "at every new named section",
     "sectioned allocator (none: the folder of VEVUVAV_TEMP or TEMP)"},
    {"MMFReuseLimit", I, 1024, 0, nullptr, nullptr, "load",
     "kept sections (megabytes of given-back sections kept for the next ones)"},
    {"Enable3dInput", F, 1, 0, nullptr, nullptr, "load", "nothing reads it"},
    {"Disable3dInput", F, 0, 0, nullptr, nullptr, "load", "serial port probing"},
    {"ReadTotalTimeoutConstant", I, 1, 0, nullptr, nullptr, "at every port open", "serial link (milliseconds)"},
    {"WriteTotalTimeoutConstant", I, 1, 0, nullptr, nullptr, "at every port open", "serial link (milliseconds)"},
    {"InputDeviceScale", D, 0, 1.0, nullptr, nullptr, "at every driver start; written on key reports",
     "3D input drivers"},
    {"EnableSpaceOrb", F, 1, 0, nullptr, nullptr, "load", "Spaceball and SpaceOrb driver"},
    {"EnableCubicMode", F, 0, 0, nullptr, nullptr, "load", "Spaceball and SpaceOrb driver"},
    {"TestInterleavedArrays", F, 0, 0, nullptr, nullptr, "load", "nothing reads it"},
    {"VhlMaximumDimension", D, 0, 16384.0, nullptr, nullptr, "load", "nothing reads it"},
};
// The count follows from the array, so a row added to the table is counted without any further
// change.
const size_t kRenderSettingCount = sizeof(kRenderSettings) / sizeof(kRenderSettings[0]);

// Both are read as REG_DWORD values through JReadUserDword by ReportDebugSetting, with these
// defaults.
const DebugSetting kDebugSettings[] = {
    {"OPTIMIZE_MEMORY", 1, "virtual-memory heap"},
    {"OPTIMIZE_MEMORY_DEBUG", 0, "virtual-memory heap"},
};
const size_t kDebugSettingCount = sizeof(kDebugSettings) / sizeof(kDebugSettings[0]);

// A linear search that compares names exactly with strcmp, case included; it returns the first
// match, and name must not be NULL.
const RenderSetting* FindRenderSetting(const char* name) {
  for (const RenderSetting& setting : kRenderSettings)
    if (std::strcmp(setting.name, name) == 0) return &setting;
  return nullptr;
}

// Only the NumberOfProcessors row sets defaultOf, so its defaultInt of 0 is never used; every
// other flag or integer uses defaultInt.
int RenderSettingDefault(const RenderSetting& setting) {
  return setting.defaultOf != nullptr ? setting.defaultOf() : setting.defaultInt;
}

SettingReport ReportRenderSetting(const RenderSetting& setting) {
  // fromRegistry is asked separately of IsRenderValueStored; the value below is read with the same
  // default that the system uses.
  SettingReport report{IsRenderValueStored(setting.name) != FALSE, ""};
  // 32 bytes hold any %d of an int, which is at most 11 characters plus a terminator.
  char text[32];
  switch (setting.reader) {
    case RenderSettingReader::kFlag:
      // Flags report as "1" or "0", whatever value is stored.
      report.value = ReadRenderFlag(setting.name, RenderSettingDefault(setting)) ? "1" : "0";
      break;
    case RenderSettingReader::kInt:
      // Integers take their default through RenderSettingDefault, as flags do.
      std::snprintf(text, sizeof(text), "%d", ReadRenderInt(setting.name, RenderSettingDefault(setting)));
      report.value = text;
      break;
    case RenderSettingReader::kDouble:
      // Doubles use defaultDouble, not defaultInt, and print with six decimals and '.' under any
      // locale.
      report.value = FormatDoubleText(ReadRenderDouble(setting.name, setting.defaultDouble));
      break;
    case RenderSettingReader::kText:
      report.value = Quoted(ReadRenderText(setting.name, setting.defaultText));
      break;
  }
  return report;
}

SettingReport ReportDebugSetting(const DebugSetting& setting) {
  // value starts as the default, so that is what gets reported if the call leaves it untouched.
  DWORD value = setting.defaultValue;
  // A JReadUserDword result of 0 is what marks the value as coming from the registry.
  bool fromRegistry = JReadUserDword(setting.name, setting.defaultValue, &value, nullptr, FALSE, FALSE) == 0;
  return SettingReport{fromRegistry, std::to_string(value)};
}

// Lower-case names of the readers, for printing the table.
const char* RenderSettingReaderName(RenderSettingReader reader) {
  switch (reader) {
    case RenderSettingReader::kFlag: return "flag";
    case RenderSettingReader::kInt: return "int";
    case RenderSettingReader::kDouble: return "double";
    case RenderSettingReader::kText: return "text";
  }
  // Reached only by a value outside the four enumerators.
  return "";
}
