/*
 * Answers the style queries on entries. IsStyleOfKind decides whether an entry belongs to a
 * query's group. FillStyleInfo fills a StyleInfo with the entry's identity plus a payload chosen
 * by the requested kind: the set itself, a descriptor record, or a description text.
 * HasDefaultViewPart decides whether a set's view part holds only starting values, which makes a
 * full copy of a set count as a material.
 */
#include "services/obrant/styles/style_info.h"

#include <cstring>

#include "services/obrant/styles/style_attribute_set.h"
#include "services/obrant/styles/style_description_text.h"
#include "services/obrant/styles/style_descriptions.h"
#include "services/obrant/styles/style_registry.h"

namespace {

// Stored kinds that no style group takes in.
constexpr ULONG kFirstUngroupedKind = 7;
constexpr ULONG kLastUngroupedKind = 9;
constexpr ULONG kHighestQuery = 6;
constexpr ULONG kDocumentStyleBit = 0x80000000;

// Compares the exact bits of the two floats.
bool HasBits(float value, float expected) { return std::memcmp(&value, &expected, sizeof value) == 0; }

bool IsMaterialKind(ULONG kind) {
  return kind == kStyleDefaultMaterial || kind == kStyleMaterial || kind == kStyleMaterialFromRecord;
}

bool IsViewKind(ULONG kind) { return kind == kStyleDefaultViewStyle || kind == kStyleViewStyle; }

// The description texts are made by the style description writer.
const char* DescriptionText(StyleEntry* entry, ULONG kind) {
  return DescribeStyle(entry, kind == kStyleInfoTaggedText ? DescriptionMode::Tagged : DescriptionMode::OneLine);
}

}  // namespace

BOOL HasDefaultViewPart(const StyleAttributeSet& set) {
  const HiddenLineAttributes& hidden = set.hiddenLines;
  const ColorRGBA& background = set.backgroundColour;
  // Every view field must hold its starting value: no antialias, both modifiers 1, an opaque white
  // background, and hidden lines of width 1, scale 1 and dim 0.5 with a solid or 0xF0F0 pattern.
  // There must also be no fog, image, reflectivity, components, lights or reserved word.
  return set.antialias == 0 && HasBits(set.transparencyModifier, 1.0f) && HasBits(set.lineModifier, 1.0f) &&
         set.background == nullptr && HasBits(background.r, 1.0f) && HasBits(background.g, 1.0f) &&
         HasBits(background.b, 1.0f) && HasBits(background.a, 1.0f) && HasBits(hidden.width, 1.0f) &&
         HasBits(hidden.secondWidth, 1.0f) && hidden.patternScale == 1 && HasBits(hidden.dimFactor, 0.5f) &&
         (hidden.pattern == 0xFFFF || hidden.pattern == 0xF0F0) && set.fog == nullptr && set.viewReflectivity == 0.0f &&
         set.viewComponents.GetSize() == 0 && set.lights.GetSize() == 0 && set.viewReserved == 0;
}

// info->kind first receives the entry's kind. For any query beyond identity it is overwritten with
// the kind actually answered. An unknown kind is answered as kStyleInfoAttributeSet, with the set
// as payload.
HRESULT FillStyleInfo(StyleEntry* entry, StyleInfo* info, ULONG kind) {
  if (entry == nullptr || info == nullptr) return E_INVALIDARG;
  info->documentId = entry->documentId;
  info->globalId = entry->globalId;
  info->name = entry->name.AnsiText();
  info->kind = entry->kind;
  info->reserved = 0;
  StyleRegistry* registry = GetStyleRegistry();
  info->shareCount = registry != nullptr ? registry->ShareCount(entry) : 0;
  if (kind == kStyleInfoIdentity) return S_OK;

  StyleAttributeSet* set = entry->data;
  switch (kind) {
    case kStyleInfoViewDescriptor:
      // Descriptor payloads point into the calling thread's records, and text payloads point into
      // its ring.
      info->payload = set != nullptr ? const_cast<ViewStyleDescription*>(ViewDescriptor(*set)) : nullptr;
      break;
    case kStyleInfoMaterialDescriptor:
      info->payload = set != nullptr ? const_cast<MaterialDescription*>(MaterialDescriptor(*set)) : nullptr;
      break;
    case kStyleInfoAttributeSetAsKind6:
      info->payload = set;
      break;
    case kStyleInfoOneLineText:
    case kStyleInfoTaggedText:
      info->payload = const_cast<char*>(DescriptionText(entry, kind));
      break;
    default:
      kind = kStyleInfoAttributeSet;
      info->payload = set;
      break;
  }
  info->kind = kind;
  return S_OK;
}

BOOL IsStyleOfKind(const StyleEntry* entry, ULONG query) {
  // Only entries with bit 31 of the document id set take part. An exact kind match then always
  // succeeds, and a query above 6 matches nothing else.
  if (entry == nullptr || (entry->documentId & kDocumentStyleBit) == 0) return FALSE;
  const ULONG kind = entry->kind;
  if (kind == query) return TRUE;
  if (query > kHighestQuery) return FALSE;
  // kStyleQueryAny accepts every kind outside 7 to 9.
  if (query == kStyleQueryAny) return kind < kFirstUngroupedKind || kind > kLastUngroupedKind;
  // Queries 1, 5 and 6 are the material groups, and the other queries up to 6 are view groups. For
  // example, a full copy whose view part holds only starting values answers query 5 but not the
  // view queries.
  const bool materialQuery = query == 1 || query == 5 || query == 6;
  // A full copy of a set is a material while its view part holds nothing.
  if (kind == kStyleFullAttributes)
    return entry->data != nullptr && (HasDefaultViewPart(*entry->data) != FALSE) == materialQuery;
  return materialQuery ? IsMaterialKind(kind) : IsViewKind(kind);
}
