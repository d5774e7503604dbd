// IStyleLibrary: the dual interface through which a client reads the display
// styles of a document by their document style ids. The slots follow
// IDispatch's in DISPID order (1 to 16); property getters carry the "get_"
// prefix of the dual binding. A style id the document lacks is no error: the
// methods answer S_OK with defaults.
#pragma once

#include "platform/automation.h"
#include "server/vnfacet_ids.h"


struct IStyleLibrary : IDispatch {
  // 1: S_OK; E_INVALIDARG for an empty or NULL name; E_FAIL when the file is
  // not a compound file that can be opened for reading.
  virtual HRESULT Open(BSTR szFilename) = 0;
  // 2: E_FAIL when no document is open.
  virtual HRESULT Close() = 0;
  // 3
  virtual HRESULT get_StyleExists(ULONG ID, VARIANT_BOOL* pVal) = 0;
  // 4: always 10, open or not.
  virtual HRESULT get_StyleCount(LONG* pVal) = 0;
  // 5: 1 material, 2 view style, 0 neither.
  virtual HRESULT get_StyleType(ULONG ID, SHORT* pVal) = 0;
  // 6
  virtual HRESULT get_StyleName(ULONG ID, BSTR* pVal) = 0;
  // 7
  virtual HRESULT get_StyleDescription(ULONG ID, BSTR* pVal) = 0;
  // 8: colours as COLORREF values.
  virtual HRESULT StyleSurface(ULONG ID, LONG* Diffuse, LONG* Specular, LONG* Ambient, LONG* Emission,
                               float* Shininess, float* Alpha) = 0;
  // 9
  virtual HRESULT StyleSurfaceEx(ULONG ID, float* Reflectivity, float* Refraction, INT* Shadows) = 0;
  // 10
  virtual HRESULT StyleTexture(ULONG ID, BSTR* Filename, INT* Units, float* Rotation, float* ScaleX, float* ScaleY,
                               float* OffsetX, float* OffsetY, float* Weight, INT* Mirror, VARIANT_BOOL* TransBG,
                               LONG* TransColor) = 0;
  // 11
  virtual HRESULT StyleBumpmap(ULONG ID, BSTR* Filename, INT* Units, float* Rotation, float* ScaleX, float* ScaleY,
                               float* OffsetX, float* OffsetY, float* Height, INT* Mirror) = 0;
  // 12
  virtual HRESULT StyleWireframe(ULONG ID, LONG* Color, float* Width, LONG* StipplePattern, LONG* StippleScale) = 0;
  // 13: 3 environment box, 2 single image, 1 sphere map, 0 none.
  virtual HRESULT get_StyleSkyboxType(ULONG ID, SHORT* pVal) = 0;
  // 14
  virtual HRESULT get_StyleSkyboxSideCount(ULONG ID, SHORT* pVal) = 0;
  // 15: sides 1 front, 2 right, 3 back, 4 left, 5 bottom, 6 top.
  virtual HRESULT get_StyleSkyboxSideFilename(ULONG ID, INT Side, BSTR* pVal) = 0;
  // 16: angles in degrees.
  virtual HRESULT StyleSkyboxOrientation(ULONG ID, float* Azimuth, float* Altitude, float* Roll,
                                         float* FieldOfView) = 0;
};
