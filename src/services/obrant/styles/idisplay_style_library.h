// The display style library's COM-style interfaces: the library itself, its
// enumerator and the style-library server that hands out libraries of
// another module. OpenDisplayStyleLibrary makes a library for a document.
#pragma once

#include "platform/storage.h"
#include "services/obrant/styles/style_info.h"

class StyleEntry;

constexpr IID IID_IDisplayStyleLibrary = {0x4b7e2d10, 0x93a1, 0x4f0c, {0xb2, 0x5e, 0x61, 0x0d, 0x7a, 0x31, 0x00, 0x01}};
constexpr IID IID_IDisplayStyleServer = {0x4b7e2d10, 0x93a1, 0x4f0c, {0xb2, 0x5e, 0x61, 0x0d, 0x7a, 0x31, 0x00, 0x02}};
constexpr IID IID_IStyleLibraryAttribute4 = {0x4b7e2d10, 0x93a1, 0x4f0c,
                                             {0xb2, 0x5e, 0x61, 0x0d, 0x7a, 0x31, 0x00, 0x03}};
constexpr IID IID_IStyleLibraryEnumerator = {0x4b7e2d10, 0x93a1, 0x4f0c,
                                             {0xb2, 0x5e, 0x61, 0x0d, 0x7a, 0x31, 0x00, 0x04}};
// The class of the style-library server that a document's libraries come
// from when they are not made in this module.
constexpr CLSID CLSID_DisplayStyleLibrary = {0x4b7e2d10, 0x93a1, 0x4f0c,
                                             {0xb2, 0x5e, 0x61, 0x0d, 0x7a, 0x31, 0x01, 0x00}};

// The ids of GetAttribute and SetAttribute.
enum StyleLibraryAttribute : ULONG {
  kStyleLibraryOwner = 3,   // an IDisplayStyleServer* whose reference the library takes over
  kStyleLibraryOpaque = 4,  // a word kept for the caller
};

// Walks the styles of a library that belong to one style group.
struct IStyleLibraryEnumerator : IUnknown {
  // Fills up to count records of items (room for count is the caller's);
  // S_OK when at least one was filled, S_FALSE when none was (also for
  // count 0); E_POINTER for NULL items and a count above 0.
  virtual HRESULT Next(ULONG count, StyleInfo* items, ULONG* fetched) = 0;
  // S_OK; the position does not move.
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  // A new enumerator over the same styles from the beginning; NULL in *out
  // when there is no memory for it, S_OK either way.
  virtual HRESULT Clone(IStyleLibraryEnumerator** out) = 0;
};

// The display styles of one document. Every operation answers an
// out-of-memory condition with E_OUTOFMEMORY.
struct IDisplayStyleLibrary : IUnknown {
  // *out = the stored word of id 3 or 4; E_INVALIDARG for NULL out,
  // E_NOTIMPL (and *out NULL) for another id.
  virtual HRESULT GetAttribute(ULONG id, void** out) = 0;
  // Stores the word of id 3 or 4 without AddRef; E_NOTIMPL for another id.
  virtual HRESULT SetAttribute(ULONG id, void* value) = 0;
  // Reads the stream "Library<number>" of styles; a missing stream or a
  // record that cannot be read ends the load: S_OK. The styles read are kept
  // also when the load fails: with the lookup's failure when styles is
  // damaged (IsDamagedLookup), with STG_E_READFAULT when a read of the
  // stream met a read fault.
  virtual HRESULT Load(IStorage* styles, ULONG number) = 0;
  // Writes every style of the library to "Library<number>". S_OK, or the
  // failure of the first style that could not be written; the other styles
  // are written all the same.
  virtual HRESULT Save(IStorage* styles, ULONG number) = 0;
  // A new style of kind (1 to 6, 10) built from data; E_INVALIDARG, with
  // nothing added, for another kind, missing data or a NULL name. out may
  // be NULL.
  virtual HRESULT AddStyle(ULONG documentId, const char* name, ULONG kind, void* data, StyleEntry** out) = 0;
  // With NULL data, sets the entry's kind; otherwise rebuilds the entry's
  // shared set from data by kind, changing every entry that shares it.
  virtual HRESULT ModifyStyle(StyleEntry* entry, ULONG kind, void* data) = 0;
  // Drops the style from both maps; the entry stays valid until the library
  // goes.
  virtual HRESULT RemoveStyle(StyleEntry* entry) = 0;
  // Sets the entry's name; the style keeps being found under its old name.
  virtual HRESULT RenameStyle(StyleEntry* entry, const char* name) = 0;
  virtual HRESULT FindStyleByName(const char* name, StyleEntry** out) = 0;
  // A document id with bit 30 set that the library does not hold is a packed
  // style code: a material style is made for it, once.
  virtual HRESULT FindStyleById(ULONG documentId, StyleEntry** out) = 0;
  virtual HRESULT GetStyleInfo(StyleEntry* entry, StyleInfo* info, ULONG kind) = 0;
  virtual HRESULT GetStyleInfoById(ULONG documentId, StyleInfo* info, ULONG kind) = 0;
  virtual HRESULT Reserved15(void* first, void* second) = 0;
  virtual HRESULT Reserved16(void* first, void* second) = 0;
  // filter may be NULL (materials); only its kind is used.
  virtual HRESULT CreateEnumerator(const StyleInfo* filter, IStyleLibraryEnumerator** out) = 0;
};

// The server of CLSID_DisplayStyleLibrary. Only slot 7 is called.
struct IDisplayStyleServer : IUnknown {
  virtual HRESULT Reserved3() = 0;
  virtual HRESULT Reserved4() = 0;
  virtual HRESULT Reserved5() = 0;
  virtual HRESULT Reserved6() = 0;
  // *out = a library holding one reference for the caller.
  virtual HRESULT OpenLibrary(IDisplayStyleLibrary** out, ULONG reserved) = 0;
};

// A library holding one reference, loaded from the document's
// "/Display/Styles/Library0" (empty when the document lacks it). With local
// 0 the library comes from the registered style-library server, and no
// server gives NULL. NULL also when no library can be made, or when memory
// runs out while it loads or the document's styles are damaged or cannot be
// read: a library that holds only the styles read before would pass for the
// document's. A NULL document gives an empty library.
IDisplayStyleLibrary* OpenDisplayStyleLibrary(IStorage* document, BOOL local);
// OpenDisplayStyleLibrary with the reason when there is no library:
// E_OUTOFMEMORY when memory ran out, E_FAIL when none could be made
// otherwise, and what Load or a lookup on the way to it answered when the
// document is damaged or could not be read (IsDamagedLookup): a library
// that holds the styles read before would pass for the document's. S_OK
// with the library in *out.
HRESULT LoadDisplayStyleLibrary(IStorage* document, BOOL local, IDisplayStyleLibrary** out);
