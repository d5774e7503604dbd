// IFacetReader: the dual interface through which a client reads the
// tessellated bodies of a document. The slots follow IDispatch's in DISPID
// order (1 to 12); property getters carry the "get_" prefix of the dual
// binding. Bodies, faces, strips and vertices are numbered from 1.
#pragma once

#include "platform/automation.h"
#include "server/vnfacet_ids.h"

struct IFacetReader : IDispatch {
  // 1: S_OK; E_INVALIDARG for an empty or NULL name; E_FAIL when the file is
  // not a compound file that can be opened for reading.
  virtual HRESULT Open(BSTR szFilename) = 0;
  // 2: E_FAIL when no document is open.
  virtual HRESULT Close() = 0;
  // 3
  virtual HRESULT get_FaceCount(LONG* pVal) = 0;
  // 4
  virtual HRESULT get_BodyCount(LONG* pVal) = 0;
  // 5
  virtual HRESULT get_BodyFaceCount(LONG nBody, LONG* pVal) = 0;
  // 6
  virtual HRESULT get_BodyFaceStripCount(LONG nBody, LONG nFace, LONG* pVal) = 0;
  // 7: positions as 3n doubles into ppVerts; normals (3n) and texture
  // parameters (2n, u and v interleaved) into the VARIANTs when they ask for
  // them.
  virtual HRESULT GetBodyFaceStrip(LONG nBody, LONG nFace, LONG nStrip, LONG* nVerts, SAFEARRAY** ppVerts,
                                   VARIANT* ppNorms, VARIANT* ppParams) = 0;
  // 8
  virtual HRESULT get_BodyFaceStripVertCount(LONG nBody, LONG nFace, LONG nStrip, LONG* pVal) = 0;
  // 9
  virtual HRESULT get_BodyStyle(LONG nBody, ULONG* pVal) = 0;
  // 10
  virtual HRESULT get_BodyFaceStyle(LONG nBody, LONG nFace, ULONG* pVal) = 0;
  // 11
  virtual HRESULT GetBodyFaceStripVertex(LONG nBody, LONG nFace, LONG nStrip, LONG nVert, double* dVertX,
                                         double* dVertY, double* dVertZ, double* dNormX, double* dNormY,
                                         double* dNormZ, double* dTexU, double* dTexV) = 0;
  // 12
  virtual HRESULT get_BodyConstructionStyle(LONG nBody, ULONG* pVal) = 0;
};
