// DisplayStyleLibrary: the display styles of one document. The styles are
// StyleEntry objects of the process-wide StyleRegistry; the library holds
// two maps to their global ids, from the document's style ids and from the
// style names, and the global ids of every entry it made, which it releases
// with itself. An aggregatable COM-style object: a non-delegating inner
// unknown plus IDisplayStyleLibrary, whose IUnknown goes to the controlling
// unknown. Used by one thread at a time; the registry calls take the
// registry's lock.
#pragma once

#include "platform/com_object.h"
#include "services/obrant/grow_array.h"
#include "services/obrant/styles/idisplay_style_library.h"
#include "services/obrant/styles/style_library_maps.h"

class DisplayStyleLibrary final : public IDisplayStyleLibrary {
 public:
  // The non-delegating unknown; its slot 3 does nothing.
  struct InnerUnknown : IUnknown {
    virtual ULONG InnerSlot3() = 0;
  };

  // outer NULL: the library is its own controlling unknown. The reference
  // count starts at 0; the second word is not used.
  static DisplayStyleLibrary* Create(IUnknown* outer, ULONG unused);

  InnerUnknown* inner() { return &inner_; }
  const DocumentIdMap& documentIds() const { return documentIds_; }

  HRESULT QueryInterface(REFIID riid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetAttribute(ULONG id, void** out) override;
  HRESULT SetAttribute(ULONG id, void* value) override;
  HRESULT Load(IStorage* styles, ULONG number) override;
  HRESULT Save(IStorage* styles, ULONG number) override;
  HRESULT AddStyle(ULONG documentId, const char* name, ULONG kind, void* data, StyleEntry** out) override;
  HRESULT ModifyStyle(StyleEntry* entry, ULONG kind, void* data) override;
  HRESULT RemoveStyle(StyleEntry* entry) override;
  HRESULT RenameStyle(StyleEntry* entry, const char* name) override;
  HRESULT FindStyleByName(const char* name, StyleEntry** out) override;
  HRESULT FindStyleById(ULONG documentId, StyleEntry** out) override;
  HRESULT GetStyleInfo(StyleEntry* entry, StyleInfo* info, ULONG kind) override;
  HRESULT GetStyleInfoById(ULONG documentId, StyleInfo* info, ULONG kind) override;
  HRESULT Reserved15(void* first, void* second) override;
  HRESULT Reserved16(void* first, void* second) override;
  HRESULT CreateEnumerator(const StyleInfo* filter, IStyleLibraryEnumerator** out) override;

 private:
  class Inner final : public InnerUnknown {
   public:
    explicit Inner(DisplayStyleLibrary* library) : library_(library) {}
    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    ULONG InnerSlot3() override;

   private:
    DisplayStyleLibrary* library_;
  };

  explicit DisplayStyleLibrary(IUnknown* outer);
  // Releases the owner when one is set; otherwise every entry the library
  // made that the registry still holds.
  ~DisplayStyleLibrary();

  // Makes an entry through the registry, keeps its global id and sets both
  // maps to it: S_OK with the entry. E_OUTOFMEMORY when memory runs out,
  // E_FAIL when the registry builds nothing for kind and data; an entry made
  // before the maps ran out stays with the library, which releases it.
  HRESULT MakeStyle(ULONG documentId, const char* name, ULONG kind, const void* data, StyleEntry** out);
  // Appends globalId to the ids of the entries made; E_OUTOFMEMORY when
  // memory runs out, E_FAIL when the array is full.
  HRESULT KeepCreated(ULONG globalId);
  StyleEntry* EntryOf(ULONG globalId) const;
  BOOL IsOwnEntry(const StyleEntry* entry) const;
  HRESULT LoadStyles(IStorage* styles, ULONG number);
  HRESULT SaveStyles(IStorage* styles, ULONG number);
  HRESULT FindById(ULONG documentId, StyleEntry** out);

  Inner inner_;
  // The inner unknown's count: a Release at 0 has no reference to give up.
  RefCount<PlainCount, 0, ReleaseAtZero::kIgnore> refs_;
  IUnknown* controlling_;
  void* opaque_;                // attribute 4
  IDisplayStyleServer* owner_;  // attribute 3
  DocumentIdMap documentIds_;
  StyleNameMap names_;
  GrowArray<ULONG> created_;  // the global id of every entry made
};

// Reads one graphic record; a type-7 record that holds an entry is assigned
// into *into (which takes a share of its set). Any other record, or one that
// fails to read, gives E_FAIL (or the reader's failure) with *into untouched.
HRESULT ReadStyleEntry(StyleEntry* into, IStream* stream);
// Writes the entry as a graphic record of type 7, version 0x0101: the
// record writer's result. A set that the reader would not take back is
// refused with E_INVALIDARG before anything is written.
HRESULT WriteStyleEntry(const StyleEntry* entry, IStream* stream);
