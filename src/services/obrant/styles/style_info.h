// Style queries: the answer record a style library fills for one StyleEntry,
// and the test of whether an entry belongs to a group of styles (materials,
// view styles, any style).
#pragma once

#include "platform/com.h"

class StyleEntry;

// The payload asked of FillStyleInfo. Values 0, 1, 2 and 10 and above are
// answered as kStyleInfoAttributeSet.
enum StyleInfoKind : ULONG {
  kStyleInfoViewDescriptor = 3,  // a ViewStyleDescription of the set
  kStyleInfoAttributeSet = 4,    // the StyleAttributeSet itself
  kStyleInfoMaterialDescriptor = 5,  // a MaterialDescription of the set
  kStyleInfoAttributeSetAsKind6 = 6,  // the set itself, reported as kind 6
  kStyleInfoOneLineText = 7,      // the one-line description text
  kStyleInfoTaggedText = 8,       // the tagged description text
  kStyleInfoIdentity = 9,         // identity only: kind = stored kind, payload untouched
};

// The style group asked of IsStyleOfKind; a library enumerator's filter kind
// is both this and the StyleInfoKind of its answers.
enum StyleQueryKind : ULONG {
  kStyleQueryAny = 0,
  kStyleQueryMaterial = 1,  // also 5 and 6
  kStyleQueryViewStyle = 2,  // also 3
  kStyleQueryViewStyleOrFull = 4,
};

// Owned by the caller; nothing it points at belongs to it.
struct StyleInfo {
  ULONG documentId;
  ULONG globalId;
  const char* name;  // the entry's ANSI name, valid while the entry and its name stay
  ULONG kind;        // the StyleInfoKind delivered (kind 9: the stored StyleKind)
  ULONG reserved;    // always 0
  ULONG shareCount;  // entries holding the entry's attribute set
  void* payload;
};

// Identity, share count and the payload of kind. Descriptor payloads live in
// the calling thread's descriptor records, text payloads in the description
// text's own buffers: a later call of the same maker overwrites them.
// E_INVALIDARG, with info untouched, for a NULL entry or info.
HRESULT FillStyleInfo(StyleEntry* entry, StyleInfo* info, ULONG kind);

// TRUE when the entry belongs to the group query. An entry whose document id
// has bit 31 clear belongs to none; NULL gives FALSE.
BOOL IsStyleOfKind(const StyleEntry* entry, ULONG query);

class StyleAttributeSet;
// Whether the view part of set holds the defaults that make a full copy of
// a set (stored kind 4) count as a material.
BOOL HasDefaultViewPart(const StyleAttributeSet& set);
