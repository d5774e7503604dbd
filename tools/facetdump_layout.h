// What facetdump reads from a document itself, because the interfaces do not
// give it: each body's id, and whether the document holds the body's render
// cache. It opens the document as the reader does (read-only, transacted,
// deny-none) and keeps nothing open.
//
// The reader numbers its bodies as the streams of the storage "BODYSTORE"
// come, counting those whose name ends in "p_b" in any case; a body's id is
// the number in its stream's name: the digits from the first one up to the
// last four characters ("Body7p_b" is id 7), 0 for a name that begins with
// "stream". Its render cache is the storage "Display/Cache<id>".
#pragma once

#include <vector>

#include "platform/automation.h"
#include "platform/storage.h"

class DocumentLayout {
 public:
  enum class Cache {
    kUnknown,  // the document did not open, or its caches may be inside "Display/UnifiedCache"
    kPresent,
    kNoDisplay,  // the document has no storage "Display"
    kMissing,    // "Display" has no storage "Cache<id>"
  };

  // Reads the layout of the document named name; bodyCount is the reader's
  // count. When its body streams do not come to bodyCount, no id is known.
  DocumentLayout(BSTR name, LONG bodyCount);

  // S_OK, or what kept the layout from being read: the document did not
  // open again, or an I/O error or a shortage (E_OUTOFMEMORY) hit a step.
  // No id or cache is known then.
  HRESULT result() const { return result_; }
  // The step that failed, for a message: "list the body streams of
  // BODYSTORE", ...; meaningful when result() failed.
  const char* failedStep() const { return failedStep_; }

  // The id of body (1 to the body count); false when it is not known.
  bool BodyId(LONG body, ULONG* id) const;
  Cache BodyCache(LONG body) const;

 private:
  struct Body {
    ULONG id;
    Cache cache;
  };
  HRESULT Read(BSTR name, LONG bodyCount);

  std::vector<Body> bodies_;
  HRESULT result_ = S_OK;
  const char* failedStep_ = nullptr;
};

// The ids of the body streams of root's "BODYSTORE" in the order the storage
// gives them. S_OK, also without "BODYSTORE"; else the failure that ended
// the lookup or the enumeration (a damaged storage's), with the ids found
// before it.
HRESULT ReadBodyIds(IStorage* root, std::vector<ULONG>* ids);
