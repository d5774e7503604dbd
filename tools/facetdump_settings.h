// facetdump --settings: every value that the system reads from the registry,
// as the system sees it, and whether the registry held it or the default
// applies.
#pragma once

// Prints the registry file's path and the settings; returns the exit code.
int PrintSettings();

// Says on standard error why the registry file cannot be read, when it
// cannot: the library tells only its trace.
void ReportUnreadableSettings();
