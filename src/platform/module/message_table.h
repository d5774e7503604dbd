// The built-in message tables behind FormatMessageA: the system's English
// texts and the NT status texts of the ntdll pseudo module. Internal to the
// platform layer.
#pragma once

#include "platform/win_types.h"

struct MessageEntry {
  DWORD id;
  const char* text;  // as stored in a message table: each line ends in "\r\n"
};

struct MessageTable {
  const MessageEntry* entries;
  size_t count;
};

const MessageTable& SystemMessageTable();
const MessageTable& NtStatusMessageTable();
// NULL when no entry carries the id.
const char* FindMessageText(const MessageTable& table, DWORD id);
// The message table of a module handle; NULL when the module carries none.
const MessageTable* FindModuleMessageTable(HMODULE module);
