// Every setting that the system reads, with its reader and its default: the
// one list of the system's configuration, which the client prints. The
// readers (render_settings.h) say on the debug output when they are asked
// for a value that the list lacks, or with another reader or default.
#pragma once

#include <cstddef>
#include <string>

#include "platform/win_types.h"

enum class RenderSettingReader { kFlag, kInt, kDouble, kText };

// A value under the render key (see render_settings.h).
struct RenderSetting {
  const char* name;
  RenderSettingReader reader;
  int defaultInt;          // flags and integers
  double defaultDouble;    // doubles
  const char* defaultText; // texts; NULL for none
  int (*defaultOf)();      // when set, gives the default in place of defaultInt
  const char* when;        // when the system reads it
  const char* use;         // what it governs
};

// A REG_DWORD value under the debug key (see jregistry_settings.h).
struct DebugSetting {
  const char* name;
  DWORD defaultValue;
  const char* use;
};

extern const RenderSetting kRenderSettings[];
extern const size_t kRenderSettingCount;
extern const DebugSetting kDebugSettings[];
extern const size_t kDebugSettingCount;

// A setting's value as the system sees it, in text, and where it came from.
struct SettingReport {
  bool fromRegistry;
  std::string value;
};

// The entry of name; NULL when the list lacks it.
const RenderSetting* FindRenderSetting(const char* name);
int RenderSettingDefault(const RenderSetting& setting);
// Reads the setting through its reader, as the system does.
SettingReport ReportRenderSetting(const RenderSetting& setting);
SettingReport ReportDebugSetting(const DebugSetting& setting);
const char* RenderSettingReaderName(RenderSettingReader reader);
