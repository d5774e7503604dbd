// The style view of facetdump: the library's style count, and what a
// StyleLibrary answers for each style that the document's bodies and faces
// use and each style asked for on the command line.
#pragma once

#include <vector>

#include "facetdump_failure.h"
#include "platform/automation.h"

// Style ids in the order of their first use, each once: those the bodies
// use, then those asked for.
class StyleIdList {
 public:
  void Add(ULONG id);
  void Ask(ULONG id);
  const std::vector<ULONG>& ids() const { return ids_; }
  size_t used() const { return used_; }
  size_t asked() const { return asked_; }

 private:
  bool Insert(ULONG id);

  std::vector<ULONG> ids_;
  size_t used_ = 0;
  size_t asked_ = 0;
};

// Prints the library's style count and every style of ids for the document
// named by name: whether it exists and, when it does, its type, name,
// description, surface, texture, bump map, wireframe and skybox. false, with
// the failing call in failure, when a call fails.
bool DumpStyles(BSTR name, const StyleIdList& ids, Failure& failure);
