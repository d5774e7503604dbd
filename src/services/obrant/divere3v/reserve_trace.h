// The trace of failed placement searches: "jmem.log" in the user's temporary
// folder, appended to one line at a time.
#pragma once

// Appends the text; nothing when the file cannot be opened (the folder is
// shared, so the file is never opened through a link).
void AppendReserveTrace(const char* text);
