// Mapped sections that the allocators gave back, kept for a while for the
// next sections of the same size, whichever allocator of the process makes
// them. Reading a document writes a few hundred MB of sections: fresh memory
// costs the system a clearing and a fault for every page of it, kept memory
// is resident already. What is kept never passes two bounds: the most that
// the sections of all allocators held at once lately (what the documents
// read at that time needed), and the render setting MMFReuseLimit. A kept
// section goes back to the system once it has been unused for
// kSectionIdleTime by GetTickCount, and everything goes at teardown, so that
// an idle process returns to its size before the documents.
//
// A kept section holds the bytes its last user left. Nothing relies on a new
// section being zero: the allocator writes a header before every block it
// hands out and never reads past the ones it wrote, and the users that need
// zeroed blocks clear them themselves (a geometry buffer's new arrays and
// the arrays a packed copy lacks, a compressed storage's blocks).
#pragma once

#include "platform/win_types.h"

// The memory of one mapped section: its view and the handles that own it.
struct MappedSectionMemory {
  void* base;
  ULONG size;
  HANDLE file;
  HANDLE mapping;
};

// A kept section unused this long (milliseconds) goes back to the system.
constexpr DWORD kSectionIdleTime = 3000;

// Start-up and teardown. Until the start and from the stop on, nothing is
// kept; the stop gives back what is kept and ends the thread that gives back
// idle sections.
void StartKeepingSections();
void StopKeepingSections();

// Unmaps the view and closes its mapping and file.
void GiveBackMappedSection(const MappedSectionMemory& memory);

// Called by a section that gives its memory back, after it left
// TotalSectionBytes. TRUE when the memory is kept; otherwise the caller
// gives it back.
BOOL KeepSection(const MappedSectionMemory& memory);
// A kept section of exactly size bytes, the one kept last; FALSE when there
// is none.
BOOL TakeKeptSection(ULONG size, MappedSectionMemory* memory);
// Called once a new section has entered TotalSectionBytes: the bound of what
// may be kept follows the most the sections held at once.
void NoteSectionBytes(ULONGLONG sectionBytes);

// For the last Close: the runtime heap's free pages go back to the system
// once they have been idle for kSectionIdleTime, with the kept sections, so
// that the next document finds them too; at once when nothing is kept
// (MMFReuseLimit 0, or before the start and after the stop).
void CompactHeapWhenIdle();

// Gives back every section kept for kSectionIdleTime or longer, and the
// heap's free pages when they are due. The thread of idle memory calls it
// about once a second while anything is kept.
void TrimKeptSections();
// Gives back every kept section, and the heap's free pages when they are
// waiting to go, and waits for the thread of idle memory to end (a clock
// hook that it waited on may go then). Keeping goes on.
void ReleaseKeptSections();
ULONGLONG KeptSectionBytes();
BOOL IsHeapCompactionPending();
