// IGraphic: the interface of a Graphic, the display handle of one body. The
// table order is fixed: slots 0-2 are IUnknown's, and the three reserved
// entries at the end share one operation.
#pragma once

#include "platform/storage.h"

class GraphicStripEnumerator;

// The codes of IGraphic::GetInfo. Codes 3, 6, 9 and 10 answer nothing.
enum GraphicInfoCode : ULONG {
  kGraphicInfoMemorySize = 0,      // u32: the byte size of the whole cache
  kGraphicInfoBox = 1,             // Box3: the bounding box, the zero box for none
  kGraphicInfoLevelFlags = 2,      // u32: the OR of every level's list flags
  kGraphicInfoAuxiliary = 4,       // 8 bytes: the Info record's auxiliary value
  kGraphicInfoT0Levels = 5,        // u32: 4, 2, 1 for levels 0, 1, 2 with a T0 list
  kGraphicInfoLodScale = 7,        // f64: the LOD scale
  kGraphicInfoT1Levels = 8,        // u32: 4, 2, 1 for levels 0, 1, 2 with a T1 list
  kGraphicInfoZero = 11,           // u32: 0
  kGraphicInfoLodScaleAgain = 12,  // f64: the LOD scale
  kGraphicInfoParameterA = 13,     // f64: the Info record's parameter A
  kGraphicInfoFaceCount = 14,      // u32: the nodes of the first non-empty T1 list, levels 0 to 2
};
constexpr ULONG kGraphicInfoLastCode = 14;

// The flags word of a handle.
constexpr ULONG kGraphicFlushing = 0x4;  // only while a Flush runs
constexpr ULONG kGraphicFlag8 = 0x8;     // the caller's, through SetFlag8 and ClearFlag8
constexpr ULONG kGraphicActive = 0x20;

// The kind of a handle that owns a local RenderCache: the letter V.
constexpr ULONG kGraphicLocalCache = 86;

// The arguments with which a body's render cache is loaded: every level, the
// T0 and the T1 parts.
constexpr ULONG kGraphicLoadAllLevels = 127;
constexpr ULONG kGraphicLoadBothParts = 48;

struct IGraphic : IUnknown {
  virtual HRESULT SetKindAndData(ULONG kind, void* data) = 0;
  virtual HRESULT GetKindAndData(ULONG* kind, void** data) = 0;
  virtual HRESULT GetFlags(ULONG* flags) = 0;
  virtual HRESULT SetFlag8() = 0;
  virtual HRESULT ClearFlag8() = 0;
  virtual HRESULT SetData(void* a, ULONG b) = 0;
  virtual HRESULT GetData(void** a, ULONG* b) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Flush(ULONG a, ULONG b) = 0;
  virtual HRESULT GetReserved12(ULONG* out) = 0;
  virtual HRESULT Activate() = 0;
  virtual HRESULT Deactivate() = 0;
  virtual HRESULT Load(IStorage* parent, ULONG cacheNumber, ULONG levelMask, ULONG partFlags) = 0;
  virtual HRESULT ServerCall16(ULONG a, ULONG b, ULONG c, ULONG d) = 0;
  virtual HRESULT GetInfo(ULONG what, void* out) = 0;
  virtual HRESULT ServerCall18(ULONG a, ULONG b) = 0;
  virtual HRESULT CreateEnumerator(ULONG reserved, GraphicStripEnumerator** out) = 0;
  virtual HRESULT Reserved20() = 0;
  virtual HRESULT Reserved21() = 0;
  virtual HRESULT Reserved22() = 0;
};
