// IGraphicServer: the optional shared object to which a Graphic without a
// local render cache forwards its work. No such server is part of this
// system; a handle asks the class cache for one and goes on without it when
// none is registered. Only the slots a Graphic calls are named; each takes
// the asking handle and returns its HRESULT unchanged to the handle's caller.
#pragma once

#include "platform/storage.h"

class Graphic;
class GraphicStripEnumerator;

extern const CLSID CLSID_GraphicServer;
extern const IID IID_IGraphicServer;

struct IGraphicServer : IUnknown {
  virtual HRESULT Unused3() = 0;
  virtual HRESULT Unused4() = 0;
  virtual HRESULT Unused5() = 0;
  virtual HRESULT ResetData(void** serverData) = 0;
  virtual HRESULT Unused7() = 0;
  virtual HRESULT Unused8() = 0;
  virtual HRESULT Unused9() = 0;
  virtual HRESULT Unused10() = 0;
  virtual HRESULT Unused11() = 0;
  virtual HRESULT Load(Graphic* graphic, IStorage* parent, ULONG cacheNumber, ULONG levelMask, ULONG partFlags) = 0;
  virtual HRESULT ServerCall16(Graphic* graphic, ULONG a, ULONG b, ULONG c, ULONG d) = 0;
  virtual HRESULT GetInfo(Graphic* graphic, ULONG what, void* out) = 0;
  virtual HRESULT ServerCall18(Graphic* graphic, ULONG a, ULONG b) = 0;
  virtual HRESULT CreateEnumerator(Graphic* graphic, ULONG reserved, GraphicStripEnumerator** out) = 0;
};
