// The words of the style description texts: one table of every property,
// block and value that a description names, with its string resource id,
// English display name, keyword for the tagged form and the two text frames,
// plus the localized names loaded from the host application's string
// resources on the first description.
#pragma once

#include <cstddef>

#include "platform/win_types.h"
#include "services/obrant/thread_slot.h"

// The two forms of a description: name(value) pieces joined with " + ", or
// one XML-like element per line named by the keywords.
enum class DescriptionMode : ULONG {
  OneLine = 0,
  Tagged = 1,
};

// A format holds name slots and one value slot: "%s" is a name slot, "%%s"
// the value slot and "%%%%" a percent sign after the value. The formats are
// printf formats applied twice, first with the name, then with the value.
struct StylePropertyRow {
  ULONG id;               // string resource id
  const char* name;       // English display name
  const char* keyword;    // element name of the tagged form, or NULL
  const char* oneLine;    // one-line format
  const char* tagged;     // tagged format
};

constexpr size_t kStylePropertyRowCount = 88;
extern const StylePropertyRow StylePropertyTable[kStylePropertyRowCount];

// The row of id, or NULL.
const StylePropertyRow* FindStyleProperty(ULONG id);

// Start-up: the empty map of loaded names, freed at unload.
void InitPropertyNameMap();
void FreePropertyNameMap();
// The map was made (start-up ran without a shortage).
bool PropertyNameMapMade();
// Start-up: the handle of OBRANT.dll when it is already loaded (never loaded
// for this), else NULL.
void InitResourceModule();
HMODULE GetResourceModule();

// Stores every row's name under its id: the string resource of module when
// it has one (NULL asks the main program), else the English name; the ANSI
// copies are made here, so that readers only read. Returns 1. Throws
// GMemoryException when memory runs out. Meant to run once, before any
// description reads the names; LoadPropertyNamesOnce is the caller that does
// so.
int LoadNames(HMODULE module);
// The first call in the process picks the module (QX3CMDS.dll when it is
// loaded now, else the module of InitResourceModule) and runs LoadNames;
// every later call, on any thread, waits for that load and does nothing.
void LoadPropertyNamesOnce();

// The word for a row: in Tagged mode the keyword when the row has one, else
// the loaded name (the English name before the names are loaded). "" for an
// id without a row. Valid until unload.
const char* PropertyName(DescriptionMode mode, ULONG id);
// The frame of a property: a printf format whose only conversion is the "%s"
// of the value; the name in it is literal text. "" for an id without a row.
// The frame lives in the caller's thread's format ring.
const char* PropertyPattern(DescriptionMode mode, ULONG id);

// printf-style formatting with the original runtime's conversions into the
// calling thread's ring of 8,192 bytes; texts follow one another with two
// NULs between them, and the next text starts again at the beginning once
// the write index has passed 6,144. A text longer than 8,190 bytes is cut.
char* FormatTemp(const char* format, ...);
// The calling thread's ring write index, for tests.
size_t FormatRingIndex();
// The threads' rings, made and freed by the start-up.
ThreadSlot& ThreadFormatRings();
