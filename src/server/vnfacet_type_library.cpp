/*
 * Describes the module's type library as constant tables and turns them into its stored image.
 * Each interface is an array of TypeLibFunction entries. Each entry points to an array of
 * TypeLibParameter records, built from the shared TypeLibType constants and direction flags.
 * kTypes lists the two coclasses and their interfaces. VNFacetTypeLibraryImage hands the whole
 * description to CreateTypeLibImage and copies the result into a vector. A coclass names its
 * interface by that interface's index in kTypes, so the order of kTypes and the HREFTYPE constants
 * must change together.
 */
#include "server/vnfacet_type_library.h"

#include <new>

#include "platform/typelib.h"
#include "server/vnfacet_ids.h"

namespace {

// Each type is a chain of VARTYPEs read from the outside in: kLongPtr is a pointer to VT_I4, and
// kDoubleArrayPtr is a pointer to a SAFEARRAY of VT_R8.
constexpr TypeLibType kHresult = {{VT_HRESULT}, 0};
constexpr TypeLibType kLong = {{VT_I4}, 0};
constexpr TypeLibType kInt = {{VT_INT}, 0};
constexpr TypeLibType kUlong = {{VT_UI4}, 0};
constexpr TypeLibType kBstr = {{VT_BSTR}, 0};
constexpr TypeLibType kLongPtr = {{VT_PTR, VT_I4}, 0};
constexpr TypeLibType kUlongPtr = {{VT_PTR, VT_UI4}, 0};
constexpr TypeLibType kIntPtr = {{VT_PTR, VT_INT}, 0};
constexpr TypeLibType kShortPtr = {{VT_PTR, VT_I2}, 0};
constexpr TypeLibType kFloatPtr = {{VT_PTR, VT_R4}, 0};
constexpr TypeLibType kDoublePtr = {{VT_PTR, VT_R8}, 0};
constexpr TypeLibType kBoolPtr = {{VT_PTR, VT_BOOL}, 0};
constexpr TypeLibType kBstrPtr = {{VT_PTR, VT_BSTR}, 0};
constexpr TypeLibType kVariantPtr = {{VT_PTR, VT_VARIANT}, 0};
constexpr TypeLibType kDoubleArrayPtr = {{VT_PTR, VT_SAFEARRAY, VT_R8}, 0};

constexpr USHORT kIn = PARAMFLAG_NONE;  // no direction flag, as declared
constexpr USHORT kOut = PARAMFLAG_FOUT;
// A property get's last parameter carries both flags, which makes it the value automation callers
// receive as the property's result; kOut parameters are plain outputs written through their
// pointers.
constexpr USHORT kRetval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;

// ---- IFacetReader ----

const TypeLibParameter kOpenParams[] = {{u"szFilename", kIn, kBstr}};
// Shared by FaceCount, BodyCount and StyleCount, which take no argument besides this result slot.
const TypeLibParameter kCountParams[] = {{u"pVal", kRetval, kLongPtr}};
const TypeLibParameter kBodyCountParams[] = {{u"nBody", kIn, kLong}, {u"pVal", kRetval, kLongPtr}};
const TypeLibParameter kFaceCountParams[] = {
    {u"nBody", kIn, kLong}, {u"nFace", kIn, kLong}, {u"pVal", kRetval, kLongPtr}};
const TypeLibParameter kStripParams[] = {
    {u"nBody", kIn, kLong},          {u"nFace", kIn, kLong},         {u"nStrip", kIn, kLong},
    {u"nVerts", kIn, kLongPtr},      {u"ppVerts", kIn, kDoubleArrayPtr}, {u"ppNorms", kIn, kVariantPtr},
    {u"ppParams", kIn, kVariantPtr},
};
const TypeLibParameter kStripCountParams[] = {
    {u"nBody", kIn, kLong}, {u"nFace", kIn, kLong}, {u"nStrip", kIn, kLong}, {u"pVal", kRetval, kLongPtr}};
const TypeLibParameter kBodyStyleParams[] = {{u"nBody", kIn, kLong}, {u"pVal", kRetval, kUlongPtr}};
const TypeLibParameter kFaceStyleParams[] = {
    {u"nBody", kIn, kLong}, {u"nFace", kIn, kLong}, {u"pVal", kRetval, kUlongPtr}};
const TypeLibParameter kVertexParams[] = {
    {u"nBody", kIn, kLong},      {u"nFace", kIn, kLong},       {u"nStrip", kIn, kLong},
    {u"nVert", kIn, kLong},      {u"dVertX", kOut, kDoublePtr}, {u"dVertY", kOut, kDoublePtr},
    {u"dVertZ", kOut, kDoublePtr}, {u"dNormX", kOut, kDoublePtr}, {u"dNormY", kOut, kDoublePtr},
    {u"dNormZ", kOut, kDoublePtr}, {u"dTexU", kOut, kDoublePtr},  {u"dTexV", kOut, kDoublePtr},
};

// Takes the element count of a parameter array from its type, so an entry's count cannot drift
// from the array it names when parameters are added or removed.
template <size_t N>
constexpr UINT Count(const TypeLibParameter (&)[N]) {
  return UINT(N);
}

// Builds one function entry: id is the DISPID, u## #name turns Open into u"Open", and the help
// string becomes u"method Open". VNF_METHOD0 is the form for a method with no parameters, and
// VNF_PROPERTY marks a property get with "property" as the help prefix.
#define VNF_METHOD(id, name, params) \
  { id, INVOKE_FUNC, u## #name, u"method " #name, 0, 0, kHresult, params, Count(params) }
#define VNF_METHOD0(id, name) \
  { id, INVOKE_FUNC, u## #name, u"method " #name, 0, 0, kHresult, nullptr, 0 }
#define VNF_PROPERTY(id, name, params) \
  { id, INVOKE_PROPERTYGET, u## #name, u"property " #name, 0, 0, kHresult, params, Count(params) }

const TypeLibFunction kFacetReaderFunctions[] = {
    VNF_METHOD(1, Open, kOpenParams),
    VNF_METHOD0(2, Close),
    VNF_PROPERTY(3, FaceCount, kCountParams),
    VNF_PROPERTY(4, BodyCount, kCountParams),
    VNF_PROPERTY(5, BodyFaceCount, kBodyCountParams),
    VNF_PROPERTY(6, BodyFaceStripCount, kFaceCountParams),
    VNF_METHOD(7, GetBodyFaceStrip, kStripParams),
    VNF_PROPERTY(8, BodyFaceStripVertCount, kStripCountParams),
    VNF_PROPERTY(9, BodyStyle, kBodyStyleParams),
    VNF_PROPERTY(10, BodyFaceStyle, kFaceStyleParams),
    VNF_METHOD(11, GetBodyFaceStripVertex, kVertexParams),
    VNF_PROPERTY(12, BodyConstructionStyle, kBodyStyleParams),
};

// ---- IStyleLibrary: every operation but Open, Close and StyleCount takes
// the document style id first. ----

#define VNF_ID {u"ID", kIn, kUlong}

const TypeLibParameter kStyleExistsParams[] = {VNF_ID, {u"pVal", kRetval, kBoolPtr}};
// Shared by StyleType, StyleSkyboxType and StyleSkyboxSideCount, whose results are all SHORT.
const TypeLibParameter kStyleShortParams[] = {VNF_ID, {u"pVal", kRetval, kShortPtr}};
const TypeLibParameter kStyleTextParams[] = {VNF_ID, {u"pVal", kRetval, kBstrPtr}};
const TypeLibParameter kSurfaceParams[] = {
    VNF_ID,
    {u"Diffuse", kOut, kLongPtr},
    {u"Specular", kOut, kLongPtr},
    {u"Ambient", kOut, kLongPtr},
    {u"Emission", kOut, kLongPtr},
    {u"Shininess", kOut, kFloatPtr},
    {u"Alpha", kOut, kFloatPtr},
};
const TypeLibParameter kSurfaceExParams[] = {
    VNF_ID, {u"Reflectivity", kOut, kFloatPtr}, {u"Refraction", kOut, kFloatPtr}, {u"Shadows", kOut, kIntPtr}};
const TypeLibParameter kTextureParams[] = {
    VNF_ID,
    {u"Filename", kOut, kBstrPtr},
    {u"Units", kOut, kIntPtr},
    {u"Rotation", kOut, kFloatPtr},
    {u"ScaleX", kOut, kFloatPtr},
    {u"ScaleY", kOut, kFloatPtr},
    {u"OffsetX", kOut, kFloatPtr},
    {u"OffsetY", kOut, kFloatPtr},
    {u"Weight", kOut, kFloatPtr},
    {u"Mirror", kOut, kIntPtr},
    {u"TransBG", kOut, kBoolPtr},
    {u"TransColor", kOut, kLongPtr},
};
const TypeLibParameter kBumpmapParams[] = {
    VNF_ID,
    {u"Filename", kOut, kBstrPtr},
    {u"Units", kOut, kIntPtr},
    {u"Rotation", kOut, kFloatPtr},
    {u"ScaleX", kOut, kFloatPtr},
    {u"ScaleY", kOut, kFloatPtr},
    {u"OffsetX", kOut, kFloatPtr},
    {u"OffsetY", kOut, kFloatPtr},
    {u"Height", kOut, kFloatPtr},
    {u"Mirror", kOut, kIntPtr},
};
const TypeLibParameter kWireframeParams[] = {VNF_ID,
                                             {u"Color", kOut, kLongPtr},
                                             {u"Width", kOut, kFloatPtr},
                                             {u"StipplePattern", kOut, kLongPtr},
                                             {u"StippleScale", kOut, kLongPtr}};
// Side is the one input besides the id; pVal, the filename, is the property's result.
const TypeLibParameter kSideFilenameParams[] = {VNF_ID, {u"Side", kIn, kInt}, {u"pVal", kRetval, kBstrPtr}};
const TypeLibParameter kOrientationParams[] = {VNF_ID,
                                               {u"Azimuth", kOut, kFloatPtr},
                                               {u"Altitude", kOut, kFloatPtr},
                                               {u"Roll", kOut, kFloatPtr},
                                               {u"FieldOfView", kOut, kFloatPtr}};

// The entries follow the order in which StyleLibrary declares its IStyleLibrary methods, with
// DISPIDs 1 to 16 in that same order. A new operation needs its entry here, its parameter array
// above and its declaration there, kept in step.
const TypeLibFunction kStyleLibraryFunctions[] = {
    VNF_METHOD(1, Open, kOpenParams),
    VNF_METHOD0(2, Close),
    VNF_PROPERTY(3, StyleExists, kStyleExistsParams),
    VNF_PROPERTY(4, StyleCount, kCountParams),
    VNF_PROPERTY(5, StyleType, kStyleShortParams),
    VNF_PROPERTY(6, StyleName, kStyleTextParams),
    VNF_PROPERTY(7, StyleDescription, kStyleTextParams),
    VNF_METHOD(8, StyleSurface, kSurfaceParams),
    VNF_METHOD(9, StyleSurfaceEx, kSurfaceExParams),
    VNF_METHOD(10, StyleTexture, kTextureParams),
    VNF_METHOD(11, StyleBumpmap, kBumpmapParams),
    VNF_METHOD(12, StyleWireframe, kWireframeParams),
    VNF_PROPERTY(13, StyleSkyboxType, kStyleShortParams),
    VNF_PROPERTY(14, StyleSkyboxSideCount, kStyleShortParams),
    VNF_PROPERTY(15, StyleSkyboxSideFilename, kSideFilenameParams),
    VNF_METHOD(16, StyleSkyboxOrientation, kOrientationParams),
};

#undef VNF_ID
#undef VNF_METHOD
#undef VNF_METHOD0
#undef VNF_PROPERTY

// The types' indices, which the coclasses name as their interfaces.
constexpr HREFTYPE kFacetReaderInterface = 1;
// Index 3 in kTypes is IStyleLibrary, as index 1 is IFacetReader; inserting a type before them
// shifts both.
constexpr HREFTYPE kStyleLibraryInterface = 3;
const TypeLibImplType kBaseDispatch[] = {{HREFTYPE_IDISPATCH, 0}};
// Each coclass has one implemented interface, marked as its default.
const TypeLibImplType kFacetReaderImpl[] = {{kFacetReaderInterface, IMPLTYPEFLAG_FDEFAULT}};
const TypeLibImplType kStyleLibraryImpl[] = {{kStyleLibraryInterface, IMPLTYPEFLAG_FDEFAULT}};
// Dual interfaces are reachable through IDispatch::Invoke by DISPID as well as directly; the
// automation flag limits their parameters to automation types such as those above.
constexpr WORD kDualFlags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION;

// Coclasses carry no functions and the TYPEFLAG_FCANCREATE flag; interfaces carry IDispatch as
// their base and their function table, with counts computed from the arrays' sizes.
const TypeLibTypeInfo kTypes[] = {
    {TKIND_COCLASS, CLSID_FacetReader, u"FacetReader", u"FacetReader Class", 0, TYPEFLAG_FCANCREATE, 0, 0,
     kFacetReaderImpl, 1, nullptr, 0},
    {TKIND_INTERFACE, IID_IFacetReader, u"IFacetReader", u"IFacetReader Interface", 0, kDualFlags, 0, 0,
     kBaseDispatch, 1, kFacetReaderFunctions, UINT(sizeof kFacetReaderFunctions / sizeof kFacetReaderFunctions[0])},
    {TKIND_COCLASS, CLSID_StyleLibrary, u"StyleLibrary", u"StyleLibrary Class", 0, TYPEFLAG_FCANCREATE, 0, 0,
     kStyleLibraryImpl, 1, nullptr, 0},
    {TKIND_INTERFACE, IID_IStyleLibrary, u"IStyleLibrary", u"IStyleLibrary Interface", 0, kDualFlags, 0, 0,
     kBaseDispatch, 1, kStyleLibraryFunctions,
     UINT(sizeof kStyleLibraryFunctions / sizeof kStyleLibraryFunctions[0])},
};

}  // namespace

std::vector<BYTE> VNFacetTypeLibraryImage() {
  const TypeLibDescription library = {
      LIBID_VNFACETLib, 0x409, SYS_WIN32, 1, 0, 0, u"VNFACETLib", u"VNFacet 1.0 Type Library", 0, nullptr,
      kTypes, UINT(sizeof kTypes / sizeof kTypes[0])};
  // On success image holds a buffer of size bytes that is freed with CoTaskMemFree.
  BYTE* image = nullptr;
  DWORD size = 0;
  const HRESULT hr = CreateTypeLibImage(&library, &image, &size);
  // The module's resource table is built from this at its first use: a
  // shortage leaves the table for the next start to build, rather than the
  // module without its type library for the life of the process.
  if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
  // Any other failure yields an empty vector rather than an exception.
  if (FAILED(hr)) return std::vector<BYTE>();
  // Frees the task-allocator buffer on leaving, including when building the vector below throws
  // std::bad_alloc, so the image never outlives this call.
  struct Image {
    BYTE* bytes;
    ~Image() { CoTaskMemFree(bytes); }
  } held{image};
  // Copies exactly size bytes into memory the vector owns.
  return std::vector<BYTE>(held.bytes, held.bytes + size);
}
