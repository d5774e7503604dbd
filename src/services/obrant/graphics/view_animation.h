// ViewAnimation: a key-framed camera path. Frames are numbered from 0 to
// lastFrame, one ViewKey slot each; the present slots hold key views, from
// which RebuildFrames derives the views of the frames between: eye, target
// and up along cubic B-splines through the keys with at least four keys
// (straight lines otherwise), offset, scale and the key-data triple along
// straight lines, and the clip distances optionally fitted to a scene box.
// One caller at a time; no locks.
#pragma once

#include "platform/com.h"
#include "services/obrant/divere3v/memory_arena.h"
#include "services/obrant/graphics/anim_channel.h"
#include "services/obrant/graphics/box3.h"
#include "services/obrant/graphics/view_definition.h"
#include "services/obrant/graphics/view_key.h"
#include "services/obrant/grow_array.h"

// The highest frame an animation may have: SetViewKey refuses frames above
// it and a stored animation with a higher last frame fails to load, so that
// no count can ask for a key array beyond about 13.6 MB.
constexpr ULONG kMaxViewAnimationFrame = 65535;

// The path kind (low four bits of ViewPathSpec::kind) that builds a spin.
constexpr ULONG kViewPathSpin = 2;

struct SpinParameters {
  Vector3 point;
  Vector3 axis;
  double angle;  // radians, turned in eight equal steps
};

struct ViewPathSpec {
  ULONG kind;
  ULONG firstFrame;
  ULONG lastFrame;
  ULONG words[9];  // not read here
  const SpinParameters* spin;
};

// The channel slots in storage order.
enum ViewChannel {
  kEyeChannel = 0,
  kTargetChannel = 1,
  kEyePlusUpChannel = 2,  // derived on request: eye sample + up sample
  kUpChannel = 3,
  kOffsetChannel = 4,
  kScaleChannel = 5,
  kTripleChannel = 6,
  kViewChannelCount = 7,
};

class ViewAnimation {
 public:
  // box may be NULL (the zero box: no clip fitting). Without a path the
  // animation ends at frame and, given a view, holds it as the key of that
  // frame (keyData, 64 bytes, may be NULL); nothing is rebuilt. With a spin
  // path it ends at the path's last frame and holds the nine spin keys. A
  // last frame above kMaxViewAnimationFrame, or a key array that cannot be
  // had, leaves the animation empty: last frame 0 and no slots.
  ViewAnimation(const Box3* box, ULONG frame, const ViewDefinition* view, const void* keyData,
                const ViewPathSpec* path);
  ~ViewAnimation() = default;
  ViewAnimation(const ViewAnimation&) = delete;
  ViewAnimation& operator=(const ViewAnimation&) = delete;

  // Nine keys from the path's first frame F to its last L: key i at frame
  // F + i(L - F)/8 (truncated; a later key replaces an earlier one of the
  // same frame), each turned a further eighth of the spin angle about the
  // spin axis through the spin point. A rotation the view refuses leaves it
  // unturned for the next key. E_INVALIDARG, building nothing, without a
  // view, path or spin, for L below F or above kMaxViewAnimationFrame.
  HRESULT BuildSpinKeys(const ViewDefinition* view, const void* keyData, const ViewPathSpec* path);
  // Makes frame a key holding view (with ViewFlagKey added) and keyData
  // where given, growing the path when frame lies beyond its end, then
  // rebuilds the frames. With neither view nor key data the path only grows.
  // path is not read. E_INVALIDARG for a frame above kMaxViewAnimationFrame
  // and E_OUTOFMEMORY when the key array cannot grow: nothing changes but
  // the rebuild and modified flags.
  HRESULT SetViewKey(ULONG frame, const ViewDefinition* view, const void* keyData, const ViewPathSpec* path);
  // Derives every slot from the first key to the last frame; slots before
  // the first key become copies of it. Present slots keep their views (their
  // clip distances refitted when fitClipRange is set and the box is not
  // empty). E_OUTOFMEMORY when a channel could not grow: its quantity is then
  // held from the key before, the rest is derived.
  HRESULT RebuildFrames();
  // The samples of frames 0 .. lastFrame for index 0 eye, 1 target, 2 up,
  // 3 eye + up, 4 offset, 5 scale, 6 key-data triple; *out NULL when the
  // channel has none. E_INVALIDARG for an index above 6, E_POINTER for a
  // NULL out.
  HRESULT SampleChannel(ULONG index, SampleArray** out);

  // The number of key slots (lastFrame + 1, or 0 for an empty animation).
  ULONG slotCount() const { return ULONG(keys.GetSize()); }
  // Slot frame, or NULL past the last slot.
  ViewKey* Slot(ULONG frame) const { return frame < slotCount() ? keys.GetData() + frame : nullptr; }

  MemoryArena arena;  // allocates nothing here
  ULONG needsRebuild;
  ULONG modified;
  ULONG fitClipRange;
  GrowArray<ViewKey> keys;
  ULONG spinBuilt;
  double rate;  // frames per second, carried and stored
  ULONG lastFrame;
  ULONG firstFrame;
  ULONG keyCount;
  ULONG reserved;
  Box3 box;
  AnimChannel channels[kViewChannelCount];

 private:
  bool HasBox() const;
};

// A copy of view with ViewFlagKey set.
ViewDefinition CopyViewAsKey(const ViewDefinition& view);
// (b - a)t + a per component.
Vector3 Lerp3(const Vector3& a, const Vector3& b, double t);
