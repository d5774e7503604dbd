/*
 * Serves a style library document over IStyleLibrary. Open loads the document's styles into
 * library_ and releases the storage, and each getter then selects a style by id and answers its
 * surface, edge, texture, bump map or skybox values. A style that is absent, or that is not an
 * attribute set, gets fixed defaults. Every interface method makes the module state current, then
 * runs its body under lock_ through Serialized. library_, open_, selected_ and current_ are shared
 * by all methods. current_ caches the last selected style, so repeated calls on the same id query
 * the library only once.
 */
#include "server/style_library.h"

#include <cmath>

#include "server/method_guard.h"
#include "server/module_app.h"
#include "server/module_resources.h"
#include "services/obrant/graphics/vector3.h"
#include "services/obrant/gwide_string.h"
#include "services/obrant/out_of_memory_guard.h"
#include "services/obrant/storage_helpers.h"
#include "services/obrant/styles/skybox_record.h"
#include "services/obrant/styles/style_attribute_set.h"
#include "services/obrant/styles/style_component.h"
#include "services/obrant/styles/texture_map_record.h"

namespace {

// Several readers and the host may have the document open at once.
constexpr DWORD kDocumentMode = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ;

// What StyleCount has always answered, whatever the document holds.
constexpr LONG kStyleCount = 10;

// Document ids with this bit are the ones style groups know.
constexpr ULONG kGroupedIdBit = 0x80000000u;

// Material flags that turn shadows off: casting, then receiving.
constexpr ULONG kNoCastShadows = 0x10000;
// StyleSurfaceEx reports a shadow bit only when the matching flag here is clear.
constexpr ULONG kNoReceiveShadows = 0x20000;

// Defaults of an absent style.
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kBlack = 0;
constexpr COLORREF kEdgeGrey = 0x808080;
constexpr float kDefaultShininess = 0.9f;
constexpr LONG kSolidPattern = 0xFFFF;
constexpr double kDefaultFieldOfView = 60.0;

// This is 180 divided by pi. It converts the radians of ComputeSkyOrientation to degrees.
constexpr double kDegreesPerRadian = 57.29577951308232;

// Callers pass null for outputs they don't want, and only the non-null ones are written.
template <class T>
void Put(T* out, T value) {
  if (out != nullptr) *out = value;
}

LONG ColorOf(const ColorRGBA& colour) { return LONG(colour.ToColorRef()); }

// A BSTR of UTF-16 text, NULL for an empty one: E_OUTOFMEMORY when it cannot
// be made, so that a shortage never passes for a missing name.
HRESULT TextToBstr(const WCHAR* text, BSTR* out) {
  *out = nullptr;
  // Null or empty text gives a NULL BSTR with S_OK, which is distinct from the E_OUTOFMEMORY of a
  // failed allocation.
  if (text == nullptr || text[0] == 0) return S_OK;
  *out = SysAllocString(text);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// ANSI text (the style records' names and descriptions) as a BSTR.
HRESULT AnsiToBstr(const char* text, BOOL keepEmpty, BSTR* out) {
  *out = nullptr;
  // With keepEmpty FALSE an empty text is answered as NULL. With TRUE it goes on to be converted
  // and allocated.
  if (text == nullptr || (text[0] == 0 && !keepEmpty)) return S_OK;
  const GWideString wide(text, 0, CP_ACP);
  *out = SysAllocString(wide.Text());
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Whether every unit of the text has a character in the ANSI code page.
bool ConvertsToAnsi(const GWideString& text) {
  // WideCharToMultiByte sets usedDefault when any unit had no mapping and the default character
  // was substituted.
  BOOL usedDefault = FALSE;
  // With a null output buffer the call only measures the text. A result of 0 means the conversion
  // failed.
  const int bytes =
      WideCharToMultiByte(CP_ACP, 0, text.Text(), text.GetLength(), nullptr, 0, nullptr, &usedDefault);
  return bytes > 0 && !usedDefault;
}

}  // namespace

// Nothing is open or selected until Open succeeds.
StyleLibrary::StyleLibrary() : open_(FALSE), selected_(FALSE), current_() {
  InitializeCriticalSection(&lock_);
}

StyleLibrary::~StyleLibrary() {
  // The library reference is dropped before the critical section is deleted. No lock is taken
  // here.
  ReleaseLibrary();
  DeleteCriticalSection(&lock_);
}

// lock_ is held for the whole body, so calls from several threads take turns on library_, open_,
// selected_ and current_.
template <class Body>
HRESULT StyleLibrary::Serialized(Body&& body) {
  CriticalSectionLock lock(&lock_);
  return GuardMethod(body);
}

// Both IID_IStyleLibrary and IID_IDispatch resolve to the IStyleLibrary part of the object. The
// null entry ends the table.
const ComInterfaceEntry* StyleLibrary::InterfaceTable() {
  static const ComInterfaceEntry kInterfaces[] = {
      InterfaceEntry<StyleLibrary, IStyleLibrary>(IID_IStyleLibrary),
      InterfaceEntry<StyleLibrary, IStyleLibrary>(IID_IDispatch),
      InterfaceEntry<StyleLibrary, ISupportErrorInfo>(IID_ISupportErrorInfo),
      {nullptr, 0},
  };
  return kInterfaces;
}

ComModule& StyleLibrary::OwningModule() { return VNFacetModule(); }

// Runs the REGISTRY 104 script, to register or unregister according to doRegister.
HRESULT StyleLibrary::UpdateRegistry(BOOL doRegister) {
  return VNFacetModule().UpdateRegistryFromResource(kStyleLibraryScriptId, doRegister);
}

HRESULT StyleLibrary::InterfaceSupportsErrorInfo(REFIID riid) {
  const ModuleStateScope state(VNFacetModuleState());
  // Only IStyleLibrary reports that it supplies error info; every other interface gets S_FALSE.
  return riid == IID_IStyleLibrary ? S_OK : S_FALSE;
}

// ---- Document ----

HRESULT StyleLibrary::OpenStyleLibrary(const char* path, IDisplayStyleLibrary** out) {
  *out = nullptr;
  const GWideString wide(path, 0, CP_ACP);
  ComRef<IStorage> storage;
  // The storage is opened read-only and transacted, with no sharing denied, so other openers are
  // not blocked.
  const HRESULT opened = StgOpenStorage(wide.Text(), nullptr, kDocumentMode, nullptr, 0, storage.Out());
  // A shortage keeps its own code. Every other failure, or a call that returns no storage, becomes
  // E_FAIL.
  if (IsShortage(opened)) return E_OUTOFMEMORY;
  if (FAILED(opened) || !storage) return E_FAIL;
  // The library keeps what it loaded; the document is not held open.
  const HRESULT loaded = LoadDisplayStyleLibrary(storage.Get(), TRUE, out);
  // A damaged-lookup result collapses to E_FAIL; any other result, success or failure, passes
  // through unchanged.
  return IsDamagedLookup(loaded) ? E_FAIL : loaded;
}

HRESULT StyleLibrary::Open(BSTR szFilename) {
  const ModuleStateScope state(VNFacetModuleState());
  return Serialized([&] {
    const HRESULT hr = OpenDocument(szFilename);
    // A library left half-loaded by a shortage is not kept.
    if (hr == E_OUTOFMEMORY) CloseDocument();
    return hr;
  });
}

HRESULT StyleLibrary::OpenDocument(BSTR szFilename) {
  // Any earlier document is closed first. When nothing was open, the E_FAIL this returns is
  // ignored.
  CloseDocument();
  // The name passes through ANSI text: a path with characters outside the
  // ANSI code page does not open. Such a character would become '?', which
  // names another file (or a pattern of them), so the name is refused before
  // it is converted rather than opened as whatever the '?' matches.
  const GWideString name(szFilename != nullptr ? szFilename : u"");
  if (name.GetLength() > 0 && !ConvertsToAnsi(name)) return E_FAIL;
  const char* path = name.AnsiText();
  // A null or empty BSTR becomes "" and skips the ANSI check, so it ends up here as E_INVALIDARG.
  if (path == nullptr || path[0] == 0) return E_INVALIDARG;
  ReleaseLibrary();
  const HRESULT hr = OpenStyleLibrary(path, library_.Out());
  if (FAILED(hr)) return hr;
  // open_ is set only after a successful load. selected_ is cleared so that the first getter
  // queries the new library instead of reusing current_.
  open_ = TRUE;
  selected_ = FALSE;
  return S_OK;
}

HRESULT StyleLibrary::Close() {
  const ModuleStateScope state(VNFacetModuleState());
  return Serialized([&] { return CloseDocument(); });
}

HRESULT StyleLibrary::CloseDocument() {
  // Closing when nothing is open fails, so Close on a closed object returns E_FAIL.
  if (!open_) return E_FAIL;
  ReleaseLibrary();
  return S_OK;
}

void StyleLibrary::ReleaseLibrary() {
  // The current style's records belong to the library's entries.
  selected_ = FALSE;
  // Releasing library_ ends the lifetime of the records current_ pointed into. That is why
  // selected_ is cleared first.
  library_.Reset();
  open_ = FALSE;
}

// ---- Selection ----

HRESULT StyleLibrary::HasStyle(ULONG id, BOOL* present) {
  *present = FALSE;
  // With no library loaded, every id is reported absent with S_OK.
  if (!library_) return S_OK;
  StyleEntry* entry = nullptr;
  // Failures other than a shortage are answered as an absent style with S_OK.
  const HRESULT hr = library_->FindStyleById(id, &entry);
  *present = entry != nullptr ? TRUE : FALSE;
  // A packed style that could not be made for want of memory is no absent
  // style: its defaults would pass for its values.
  return hr == E_OUTOFMEMORY ? hr : S_OK;
}

HRESULT StyleLibrary::SelectStyle(ULONG id) {
  if (!library_ || !open_) return E_FAIL;
  // The cache hit: the same id returns S_OK at once, without another lookup.
  if (selected_ && current_.documentId == id) return S_OK;
  // A failed query selects nothing, so that no later method reads the style
  // selected before under the new id.
  selected_ = FALSE;
  BOOL present = FALSE;
  const HRESULT found = HasStyle(id, &present);
  // An absent style returns S_OK with nothing selected. Callers take that as the cue to answer
  // their defaults.
  if (FAILED(found) || !present) return found;
  const HRESULT hr = library_->GetStyleInfoById(id, &current_, kStyleInfoAttributeSet);
  if (SUCCEEDED(hr)) selected_ = TRUE;
  return hr;
}

// The payload is read as the attribute set that SelectStyle asked for. It is null whenever no
// style is selected.
const StyleAttributeSet* StyleLibrary::SelectedSet() const {
  return selected_ ? static_cast<const StyleAttributeSet*>(current_.payload) : nullptr;
}

// Only ids with the high bit set can match any group. A kind equal to group always matches.
// Otherwise group 0 takes any kind except 0, 7, 8 and 9. Groups 1, 5 and 6 take kinds 1, 5, 6 and
// attribute sets with a default view part. Groups 2, 3 and 4 take kinds 2, 3 and attribute sets
// without one. Example: kind 2 asked for group 3 gives TRUE.
BOOL StyleLibrary::IsStyleInfoOfKind(const StyleInfo* info, ULONG group) {
  if (info == nullptr || (info->documentId & kGroupedIdBit) == 0) return FALSE;
  const ULONG kind = info->kind;
  if (kind == group) return TRUE;
  const bool any = kind != 0 && kind != 7 && kind != 8 && kind != 9;
  bool viewSet = false;
  if (kind == kStyleInfoAttributeSet && info->payload != nullptr)
    viewSet = !HasDefaultViewPart(*static_cast<const StyleAttributeSet*>(info->payload));
  switch (group) {
    case 0:
      return any ? TRUE : FALSE;
    case 1:
    case 5:
    case 6:
      return (kind == 1 || kind == 5 || kind == 6 || (kind == kStyleInfoAttributeSet && !viewSet)) ? TRUE : FALSE;
    case 2:
    case 3:
    case 4:
      return (kind == 2 || kind == 3 || (kind == kStyleInfoAttributeSet && viewSet)) ? TRUE : FALSE;
    default:
      return FALSE;
  }
}

// ---- Identity ----

HRESULT StyleLibrary::get_StyleExists(ULONG ID, VARIANT_BOOL* pVal) {
  const ModuleStateScope state(VNFacetModuleState());
  return Serialized([&] {
    if (pVal == nullptr) return E_POINTER;
    *pVal = VARIANT_FALSE;
    // A closed object fails here, whereas the other getters fail inside SelectStyle.
    if (!library_ || !open_) return E_FAIL;
    BOOL present = FALSE;
    const HRESULT hr = HasStyle(ID, &present);
    // HasStyle's result is returned as is, so a shortage comes back as E_OUTOFMEMORY even when the
    // style was found.
    if (present) *pVal = VARIANT_TRUE;
    return hr;
  });
}

HRESULT StyleLibrary::get_StyleCount(LONG* pVal) {
  const ModuleStateScope state(VNFacetModuleState());
  return Serialized([&] {
    if (pVal == nullptr) return E_POINTER;
    *pVal = kStyleCount;
    return S_OK;
  });
}

HRESULT StyleLibrary::get_StyleType(ULONG ID, SHORT* pVal) {
  const ModuleStateScope state(VNFacetModuleState());
  return Serialized([&] {
    if (pVal == nullptr) return E_POINTER;
    const HRESULT hr = SelectStyle(ID);
    if (FAILED(hr)) return hr;
    const StyleInfo* info = selected_ ? &current_ : nullptr;
    *pVal = 0;
    // 1 means the surface group (group 5) and 2 the view group (group 3). An absent style, or one
    // in neither group, gives 0.
    if (IsStyleInfoOfKind(info, 5))
      *pVal = 1;
    else if (IsStyleInfoOfKind(info, 3))
      *pVal = 2;
    return hr;
  });
}

HRESULT StyleLibrary::get_StyleName(ULONG ID, BSTR* pVal) {
  const ModuleStateScope state(VNFacetModuleState());
  return Serialized([&] {
    if (pVal == nullptr) return E_POINTER;
    *pVal = nullptr;
    const HRESULT hr = SelectStyle(ID);
    // An absent style answers S_OK with a NULL name.
    if (FAILED(hr) || !selected_) return hr;
    // An empty name is still a name: the caller gets an empty BSTR.
    const HRESULT made = AnsiToBstr(current_.name != nullptr ? current_.name : "", TRUE, pVal);
    return FAILED(made) ? made : hr;
  });
}

HRESULT StyleLibrary::get_StyleDescription(ULONG ID, BSTR* pVal) {
  const ModuleStateScope state(VNFacetModuleState());
  return Serialized([&] {
    if (pVal == nullptr) return E_POINTER;
    *pVal = nullptr;
    const HRESULT hr = SelectStyle(ID);
    if (FAILED(hr) || !selected_) return hr;
    StyleInfo text = {};
    // The text is fetched into its own StyleInfo, so current_ keeps its attribute set for later
    // calls.
    const HRESULT described = library_->GetStyleInfoById(ID, &text, kStyleInfoOneLineText);
    // A text that could not be made for want of memory is no empty text.
    if (described == E_OUTOFMEMORY) return described;
    // Any other failure to get the text is answered as S_OK with no description.
    if (FAILED(described)) return hr;
    // keepEmpty is FALSE, so an empty description comes back as NULL, unlike an empty name.
    const HRESULT made = AnsiToBstr(static_cast<const char*>(text.payload), FALSE, pVal);
    return FAILED(made) ? made : hr;
  });
}

// ---- Surface and edges ----

HRESULT StyleLibrary::StyleSurface(ULONG ID, LONG* Diffuse, LONG* Specular, LONG* Ambient, LONG* Emission,
                                   float* Shininess, float* Alpha) {
  const ModuleStateScope state(VNFacetModuleState());
  return Serialized([&] {
    // At least one output must be asked for; otherwise the call fails before touching the library.
    if (Diffuse == nullptr && Specular == nullptr && Ambient == nullptr && Emission == nullptr &&
        Shininess == nullptr && Alpha == nullptr)
      return E_INVALIDARG;
    const HRESULT hr = SelectStyle(ID);
    if (FAILED(hr)) return hr;
    if (const StyleAttributeSet* set = SelectedSet()) {
      Put(Diffuse, ColorOf(set->diffuse));
      Put(Specular, ColorOf(set->specular));
      Put(Ambient, ColorOf(set->ambient));
      Put(Emission, ColorOf(set->emission));
      Put(Shininess, set->shininess);
      // Alpha is the complement of the stored transparency. Example: a transparency of 0.25 gives
      // an alpha of 0.75.
      Put(Alpha, 1.0f - set->transparency);
    } else {
      // These defaults cover both an absent style and a selected style whose payload is null.
      Put(Diffuse, LONG(kWhite));
      Put(Specular, LONG(kWhite));
      Put(Ambient, LONG(kWhite));
      Put(Emission, LONG(kBlack));
      Put(Shininess, kDefaultShininess);
      Put(Alpha, 1.0f);
    }
    return hr;
  });
}

HRESULT StyleLibrary::StyleSurfaceEx(ULONG ID, float* Reflectivity, float* Refraction, INT* Shadows) {
  const ModuleStateScope state(VNFacetModuleState());
  return Serialized([&] {
    if (Reflectivity == nullptr && Refraction == nullptr && Shadows == nullptr) return E_INVALIDARG;
    const HRESULT hr = SelectStyle(ID);
    if (FAILED(hr)) return hr;
    const StyleAttributeSet* set = SelectedSet();
    const ULONG flags = set != nullptr ? set->flags : 0;
    Put(Reflectivity, set != nullptr ? set->reflectivity : 0.0f);
    Put(Refraction, set != nullptr ? set->refraction : 0.0f);
    // Bit 1 means the style casts shadows and bit 2 that it receives them. Example: flags 0x10000
    // give 0 + 2 = 2. An absent style has flags 0 and gives 3.
    Put(Shadows, INT(((flags & kNoCastShadows) == 0 ? 1 : 0) + ((flags & kNoReceiveShadows) == 0 ? 2 : 0)));
    return hr;
  });
}

HRESULT StyleLibrary::StyleWireframe(ULONG ID, LONG* Color, float* Width, LONG* StipplePattern, LONG* StippleScale) {
  const ModuleStateScope state(VNFacetModuleState());
  return Serialized([&] {
    if (Color == nullptr && Width == nullptr && StipplePattern == nullptr && StippleScale == nullptr)
      return E_INVALIDARG;
    const HRESULT hr = SelectStyle(ID);
    if (FAILED(hr)) return hr;
    if (const StyleAttributeSet* set = SelectedSet()) {
      const LineAttributes& edges = set->edgeLines;
      Put(Color, ColorOf(edges.color));
      Put(Width, edges.width);
      Put(StipplePattern, LONG(edges.pattern));
      Put(StippleScale, LONG(edges.patternScale));
    } else {
      // The grey is converted to ColorRGBA and back, so it goes through the same ToColorRef
      // conversion as a stored edge colour.
      Put(Color, ColorOf(ColorRGBA::FromColorRef(kEdgeGrey)));
      Put(Width, 1.0f);
      Put(StipplePattern, kSolidPattern);
      Put(StippleScale, LONG(1));
    }
    return hr;
  });
}

// ---- Texture and bump map ----

const TextureMapRecord* StyleLibrary::FindTextureMap(const StyleAttributeSet* set, ULONG id) {
  if (set == nullptr) return nullptr;
  const TextureMapRecord* found = nullptr;
  // The loop does not stop at a match, so the last component with this id and kind wins.
  for (int i = 0; i < set->components.GetSize(); ++i) {
    const StyleComponent* component = set->components.GetAt(i);
    if (component != nullptr && component->id() == id && component->kind() == kComponentTextureMap)
      found = component->textureMap();
  }
  return found;
}

// The caller holds lock_. Texture and bump map share this code, differing only in the component id
// and the outputs they pass.
HRESULT StyleLibrary::TextureOutputs(ULONG id, ULONG componentId, BSTR* Filename, INT* Units, float* Rotation,
                                     float* ScaleX, float* ScaleY, float* OffsetX, float* OffsetY, float* Weight,
                                     INT* Mirror, VARIANT_BOOL* TransBG, LONG* TransColor) {
  const HRESULT hr = SelectStyle(id);
  if (FAILED(hr)) return hr;
  const TextureMapRecord* map = FindTextureMap(SelectedSet(), componentId);
  // With no style, or no such component, every requested output gets a neutral default and the
  // result is the selection's own S_OK.
  if (map == nullptr) {
    Put(Filename, BSTR(nullptr));
    Put(Units, INT(0));
    Put(Rotation, 0.0f);
    Put(ScaleX, 1.0f);
    Put(ScaleY, 1.0f);
    Put(OffsetX, 0.0f);
    Put(OffsetY, 0.0f);
    Put(Weight, 1.0f);
    Put(Mirror, INT(0));
    Put(TransBG, VARIANT_FALSE);
    Put(TransColor, LONG(kBlack));
    return hr;
  }
  Put(Units, INT((map->flags & kTextureWorldUnits) != 0 ? 1 : 0));
  Put(Rotation, map->rotation);
  Put(ScaleX, map->scaleU);
  Put(ScaleY, map->scaleV);
  Put(OffsetX, map->offsetU);
  Put(OffsetY, map->offsetV);
  Put(Weight, map->weight);
  // Mirror is the flag bits under kTextureMirrorMask, returned unshifted.
  Put(Mirror, INT(map->flags & kTextureMirrorMask));
  Put(TransBG, (map->flags & kTextureTransparentBackground) != 0 ? VARIANT_TRUE : VARIANT_FALSE);
  Put(TransColor, ColorOf(map->transparentColor));
  // The file name comes last. On E_OUTOFMEMORY the other outputs have already been written.
  if (Filename != nullptr) {
    const HRESULT made = TextToBstr(map->fileName, Filename);
    if (FAILED(made)) return made;
  }
  return hr;
}

HRESULT StyleLibrary::StyleTexture(ULONG ID, BSTR* Filename, INT* Units, float* Rotation, float* ScaleX, float* ScaleY,
                                   float* OffsetX, float* OffsetY, float* Weight, INT* Mirror, VARIANT_BOOL* TransBG,
                                   LONG* TransColor) {
  const ModuleStateScope state(VNFacetModuleState());
  return Serialized([&] {
    // With no outputs at all, this method returns E_POINTER where the surface methods return
    // E_INVALIDARG.
    if (Filename == nullptr && Units == nullptr && Rotation == nullptr && ScaleX == nullptr && ScaleY == nullptr &&
        OffsetX == nullptr && OffsetY == nullptr && Weight == nullptr && Mirror == nullptr && TransBG == nullptr &&
        TransColor == nullptr)
      return E_POINTER;
    return TextureOutputs(ID, kComponentTexture, Filename, Units, Rotation, ScaleX, ScaleY, OffsetX, OffsetY, Weight,
                          Mirror, TransBG, TransColor);
  });
}

HRESULT StyleLibrary::StyleBumpmap(ULONG ID, BSTR* Filename, INT* Units, float* Rotation, float* ScaleX, float* ScaleY,
                                   float* OffsetX, float* OffsetY, float* Height, INT* Mirror) {
  const ModuleStateScope state(VNFacetModuleState());
  return Serialized([&] {
    if (Filename == nullptr && Units == nullptr && Rotation == nullptr && ScaleX == nullptr && ScaleY == nullptr &&
        OffsetX == nullptr && OffsetY == nullptr && Height == nullptr && Mirror == nullptr)
      return E_POINTER;
    // Height travels in the Weight slot. The two transparency outputs are null, so TextureOutputs
    // skips them.
    return TextureOutputs(ID, kComponentBumpMap, Filename, Units, Rotation, ScaleX, ScaleY, OffsetX, OffsetY, Height,
                          Mirror, nullptr, nullptr);
  });
}

// ---- Skybox ----

const SkyboxRecord* StyleLibrary::FindSkybox(const StyleAttributeSet* set) {
  if (set == nullptr) return nullptr;
  const SkyboxRecord* found = nullptr;
  // As with texture maps, the last skybox component in the set is the one used.
  for (int i = 0; i < set->components.GetSize(); ++i) {
    const StyleComponent* component = set->components.GetAt(i);
    if (component != nullptr && component->kind() == kComponentSkyboxKind) found = component->skybox();
  }
  return found;
}

namespace {

// What StyleSkyboxType and StyleSkyboxSideCount answer for a skybox kind.
SHORT SkyboxTypeOf(const SkyboxRecord* skybox) {
  // The codes are 3 for an environment box, 2 for a single image, 1 for a sphere map, and 0 for
  // none or an unknown kind.
  if (skybox == nullptr) return 0;
  switch (skybox->kind) {
    case kSkyboxEnvironmentBox:
      return 3;
    case kSkyboxSingleImage:
      return 2;
    case kSkyboxSphereMap:
      return 1;
    default:
      return 0;
  }
}

SHORT SideCountOf(const SkyboxRecord* skybox) {
  if (skybox == nullptr) return 0;
  switch (skybox->kind) {
    case kSkyboxEnvironmentBox:
      // An environment box has SkyboxRecord::kSides sides. The other known kinds have a single
      // image.
      return SkyboxRecord::kSides;
    case kSkyboxSingleImage:
    case kSkyboxSphereMap:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

HRESULT StyleLibrary::SelectSkybox(ULONG id, SHORT* pVal, const SkyboxRecord** skybox) {
  // *pVal is zeroed before the lookup, so a failed selection leaves 0.
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  const HRESULT hr = SelectStyle(id);
  *skybox = SUCCEEDED(hr) ? FindSkybox(SelectedSet()) : nullptr;
  return hr;
}

HRESULT StyleLibrary::get_StyleSkyboxType(ULONG ID, SHORT* pVal) {
  const ModuleStateScope state(VNFacetModuleState());
  return Serialized([&] {
    const SkyboxRecord* skybox = nullptr;
    const HRESULT hr = SelectSkybox(ID, pVal, &skybox);
    // An absent style or a style with no skybox answers 0 with S_OK.
    if (SUCCEEDED(hr)) *pVal = SkyboxTypeOf(skybox);
    return hr;
  });
}

HRESULT StyleLibrary::get_StyleSkyboxSideCount(ULONG ID, SHORT* pVal) {
  const ModuleStateScope state(VNFacetModuleState());
  return Serialized([&] {
    const SkyboxRecord* skybox = nullptr;
    const HRESULT hr = SelectSkybox(ID, pVal, &skybox);
    if (SUCCEEDED(hr)) *pVal = SideCountOf(skybox);
    return hr;
  });
}

HRESULT StyleLibrary::get_StyleSkyboxSideFilename(ULONG ID, INT Side, BSTR* pVal) {
  const ModuleStateScope state(VNFacetModuleState());
  return Serialized([&] {
    if (pVal == nullptr) return E_POINTER;
    *pVal = nullptr;
    // Side is 1-based; 0 or a negative value fails before any lookup.
    if (Side < 1) return E_INVALIDARG;
    const HRESULT hr = SelectStyle(ID);
    if (FAILED(hr)) return hr;
    const SkyboxRecord* skybox = FindSkybox(SelectedSet());
    // A style without a skybox answers S_OK with a NULL name.
    if (skybox == nullptr) return hr;
    // Example: a single-image skybox has one side, so Side 2 gives E_INVALIDARG.
    if (Side > SideCountOf(skybox)) return E_INVALIDARG;
    const HRESULT made = TextToBstr(skybox->sides[Side - 1].fileName, pVal);
    return FAILED(made) ? made : hr;
  });
}

HRESULT StyleLibrary::StyleSkyboxOrientation(ULONG ID, float* Azimuth, float* Altitude, float* Roll,
                                             float* FieldOfView) {
  const ModuleStateScope state(VNFacetModuleState());
  return Serialized([&] {
    if (Azimuth == nullptr && Altitude == nullptr && Roll == nullptr && FieldOfView == nullptr) return E_INVALIDARG;
    const HRESULT hr = SelectStyle(ID);
    if (FAILED(hr)) return hr;
    const SkyboxRecord* skybox = FindSkybox(SelectedSet());
    // Only an environment box has an orientation.
    if (skybox != nullptr && skybox->kind != kSkyboxEnvironmentBox) return E_INVALIDARG;
    // The defaults are direction +Y, up +Z and a 60-degree field of view.
    Vector3 d(0, 1, 0), u(0, 0, 1);
    double fieldOfView = kDefaultFieldOfView;
    if (skybox != nullptr) {
      d = Vector3(skybox->direction[0], skybox->direction[1], skybox->direction[2]);
      u = Vector3(skybox->up[0], skybox->up[1], skybox->up[2]);
      fieldOfView = skybox->fieldOfView;
    }
    const SkyOrientation sky = ComputeSkyOrientation(d, u);
    Put(Azimuth, float(sky.azimuth * kDegreesPerRadian));
    Put(Altitude, float(sky.altitude * kDegreesPerRadian));
    Put(Roll, float(sky.roll * kDegreesPerRadian));
    // The field of view is passed through as stored, with no conversion from radians.
    Put(FieldOfView, float(fieldOfView));
    return hr;
  });
}
