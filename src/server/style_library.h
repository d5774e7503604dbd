// StyleLibrary: opens a document, loads its style library and answers
// questions about its display styles by document style id: whether a style
// exists, its type, name and description, its surface, texture, bump map,
// edge lines and skybox. Each answer comes from the style selected last (the
// current style), which a method selects first; an id the document lacks
// gives the defaults, never an error. The document is only read.
#pragma once

#include "platform/automation.h"
#include "platform/com_module.h"
#include "platform/com_object.h"
#include "platform/storage.h"
#include "platform/sync.h"
#include "server/istyle_library.h"
#include "server/module_app.h"
#include "services/obrant/styles/idisplay_style_library.h"
#include "services/obrant/styles/style_info.h"

class SkyboxRecord;
class StyleAttributeSet;
class TextureMapRecord;

// The class is registered for both threading models, so one object may be
// called from several threads at once: the reference count changes with
// interlocked operations, and every method runs under the object's own lock,
// which keeps the current style whole while a method reads it. IUnknown
// comes from the object forms (ComObject<StyleLibrary>, or ComAggObject
// inside an outer object); the last Release deletes the object. Every
// interface method makes the module's state current for its duration.
//
// Every interface method answers E_OUTOFMEMORY when memory runs out inside
// it, whatever form the shortage takes.
class StyleLibrary : public ComObjectRoot<InterlockedCount>, public ServedDispatch<IStyleLibrary, StyleLibraryTypeInfo>, public ISupportErrorInfo {
 public:
  StyleLibrary(const StyleLibrary&) = delete;
  StyleLibrary& operator=(const StyleLibrary&) = delete;

  // IUnknown, IDispatch and IStyleLibrary share one pointer;
  // ISupportErrorInfo is the object's second one.
  static const ComInterfaceEntry* InterfaceTable();
  static ComModule& OwningModule();
  // Writes or removes the class's registry keys: the script REGISTRY 104.
  static HRESULT UpdateRegistry(BOOL doRegister);
  // IUnknown, given by the object forms; declared once here for both
  // interfaces, so a call through a StyleLibrary* names one function.
  HRESULT QueryInterface(REFIID riid, void** ppv) override = 0;
  ULONG AddRef() override = 0;
  ULONG Release() override = 0;

  // ISupportErrorInfo: S_OK for IID_IStyleLibrary, S_FALSE for any other
  // id. No method sets an error object.
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

  // IStyleLibrary. Each style method tests its arguments first (the NULL
  // tests decide the error a caller sees before E_FAIL of a closed object),
  // then selects the style; outputs whose pointers are NULL are not written.
  HRESULT Open(BSTR szFilename) override;
  HRESULT Close() override;
  HRESULT get_StyleExists(ULONG ID, VARIANT_BOOL* pVal) override;
  HRESULT get_StyleCount(LONG* pVal) override;
  HRESULT get_StyleType(ULONG ID, SHORT* pVal) override;
  HRESULT get_StyleName(ULONG ID, BSTR* pVal) override;
  HRESULT get_StyleDescription(ULONG ID, BSTR* pVal) override;
  HRESULT StyleSurface(ULONG ID, LONG* Diffuse, LONG* Specular, LONG* Ambient, LONG* Emission, float* Shininess,
                       float* Alpha) override;
  HRESULT StyleSurfaceEx(ULONG ID, float* Reflectivity, float* Refraction, INT* Shadows) override;
  HRESULT StyleTexture(ULONG ID, BSTR* Filename, INT* Units, float* Rotation, float* ScaleX, float* ScaleY,
                       float* OffsetX, float* OffsetY, float* Weight, INT* Mirror, VARIANT_BOOL* TransBG,
                       LONG* TransColor) override;
  HRESULT StyleBumpmap(ULONG ID, BSTR* Filename, INT* Units, float* Rotation, float* ScaleX, float* ScaleY,
                       float* OffsetX, float* OffsetY, float* Height, INT* Mirror) override;
  HRESULT StyleWireframe(ULONG ID, LONG* Color, float* Width, LONG* StipplePattern, LONG* StippleScale) override;
  HRESULT get_StyleSkyboxType(ULONG ID, SHORT* pVal) override;
  HRESULT get_StyleSkyboxSideCount(ULONG ID, SHORT* pVal) override;
  HRESULT get_StyleSkyboxSideFilename(ULONG ID, INT Side, BSTR* pVal) override;
  HRESULT StyleSkyboxOrientation(ULONG ID, float* Azimuth, float* Altitude, float* Roll, float* FieldOfView) override;

  // The document at the ANSI path opened read-only (transacted, deny-none)
  // and its style library loaded into *out; a document without styles gives
  // an empty library. E_FAIL when the file does not open or no library can
  // be made, and also when the storages or the stream of its styles are
  // damaged or a read of them failed: such a document is no document without
  // styles. E_OUTOFMEMORY when memory ran out.
  static HRESULT OpenStyleLibrary(const char* path, IDisplayStyleLibrary** out);
  // The style-group rule of IsStyleOfKind on an answer record: FALSE for
  // NULL and for an id without bit 31; the kind itself; group 0 any kind but
  // 0, 7, 8 and 9; groups 1, 5 and 6 the materials, among them an attribute
  // set whose view part is at its defaults; groups 2, 3 and 4 the view
  // styles, among them an attribute set whose view part is not.
  static BOOL IsStyleInfoOfKind(const StyleInfo* info, ULONG group);

 protected:
  // Made only in an object form.
  StyleLibrary();
  ~StyleLibrary();

 private:
  // Makes id the current style: E_FAIL when no document is open; S_OK
  // without a query when it is current already; the query's result when the
  // library has it; otherwise S_OK with no style selected.
  HRESULT SelectStyle(ULONG id);
  // *present: the library holds a style of that id (made on demand for a
  // packed style code). E_OUTOFMEMORY when such a style could not be made
  // for want of memory, else S_OK.
  HRESULT HasStyle(ULONG id, BOOL* present);
  // The attribute set of the current style after SelectStyle(id); NULL when
  // the id is absent.
  const StyleAttributeSet* SelectedSet() const;

  HRESULT OpenDocument(BSTR szFilename);
  HRESULT CloseDocument();
  void ReleaseLibrary();

  // The last material component of that id and record kind; the last with a
  // skybox record of any id.
  static const TextureMapRecord* FindTextureMap(const StyleAttributeSet* set, ULONG id);
  static const SkyboxRecord* FindSkybox(const StyleAttributeSet* set);
  HRESULT TextureOutputs(ULONG id, ULONG componentId, BSTR* Filename, INT* Units, float* Rotation, float* ScaleX,
                         float* ScaleY, float* OffsetX, float* OffsetY, float* Weight, INT* Mirror,
                         VARIANT_BOOL* TransBG, LONG* TransColor);
  // E_POINTER for a NULL pVal, then the skybox of the selected style; a
  // negative result of the selection is returned.
  HRESULT SelectSkybox(ULONG id, SHORT* pVal, const SkyboxRecord** skybox);

  // Runs body under the object's lock and the out-of-memory guard.
  template <class Body>
  HRESULT Serialized(Body&& body);

  // The object's own lock: held by Serialized around every method, it keeps
  // the open document and the current style below whole while one is read.
  CRITICAL_SECTION lock_;
  BOOL open_;
  ComRef<IDisplayStyleLibrary> library_;
  // Valid while selected_ is set: no id matches an empty selection.
  BOOL selected_;
  StyleInfo current_;
};
