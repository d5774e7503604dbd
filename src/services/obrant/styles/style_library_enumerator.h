// StyleLibraryEnumerator: walks a display style library's document ids in
// the map's walk order and answers the styles of one style group. It keeps
// the library alive through its inner unknown.
#pragma once

#include "platform/com_object.h"
#include "services/obrant/styles/idisplay_style_library.h"

class DisplayStyleLibrary;

class StyleLibraryEnumerator final : public IStyleLibraryEnumerator {
 public:
  // Holding one reference, at the start of the walk; filter NULL asks for the
  // materials (kind 5). NULL when memory runs out.
  static StyleLibraryEnumerator* Create(DisplayStyleLibrary* library, const StyleInfo* filter);

  HRESULT QueryInterface(REFIID riid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Next(ULONG count, StyleInfo* items, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IStyleLibraryEnumerator** out) override;

 private:
  // The walk position. The association to take next is named by its key,
  // not held, so that a style removed between two calls ends the walk
  // instead of leaving a stale pointer.
  enum class Position { kStart, kAt, kEnd };

  StyleLibraryEnumerator(DisplayStyleLibrary* library, const StyleInfo* filter);
  ~StyleLibraryEnumerator();
  HRESULT Fill(ULONG count, StyleInfo* items, ULONG* fetched);

  RefCount<PlainCount, 0, ReleaseAtZero::kIgnore> refs_;
  DisplayStyleLibrary* library_;
  // Keeps the library alive: a reference on its inner unknown.
  ComRef<IUnknown> libraryHold_;
  StyleInfo filter_;  // only the kind is used
  Position position_;
  ULONG nextDocumentId_;  // with Position::kAt
};
