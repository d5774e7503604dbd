// The style view of facetdump: what a StyleLibrary answers for each style
// that the document's bodies and faces use.
#pragma once

#include <vector>

#include "facetdump_failure.h"
#include "platform/automation.h"

// Document style ids in the order of their first use, each once.
class StyleIdList {
 public:
  void Add(ULONG id);
  const std::vector<ULONG>& ids() const { return ids_; }

 private:
  std::vector<ULONG> ids_;
};

// Prints every style of ids for the document named by name: whether it
// exists and, when it does, its type, name, description, surface, texture,
// bump map, wireframe and skybox. false, with the failing call in failure,
// when a call fails.
bool DumpStyles(BSTR name, const StyleIdList& ids, Failure& failure);
