/*
 * Animates a view from keys kept in per-frame slots. The keys feed six fitted channels: eye,
 * target, up, offset, scale and a triple stored in the key data. Sampling those channels fills the
 * frames between keys. The constructor sizes the slots up to the last frame and places either one
 * key or a nine-key spin. SetViewKey adds or replaces a key and then calls RebuildFrames.
 * RebuildFrames does four things in order: it copies the first key back over earlier frames,
 * appends every present key to the channels, samples them through SampleChannel, and writes
 * derived views into the empty slots.
 */
#include "services/obrant/graphics/view_animation.h"

#include <cstring>

#include "services/obrant/graphics/vector_compare.h"

namespace {

constexpr double kDefaultRate = 15.0;
constexpr ULONG kKindMask = 0xF;
constexpr int kSpinKeys = 9;
constexpr double kSpinSteps = 8.0;

// A NaN passes both tests and comes back as NaN.
double Clamp01(double v) { return v <= 0.0 ? 0.0 : v > 1.0 ? 1.0 : v; }

// Copies the sample of frame into value; false when the channel has none
// there.
bool TakeSample(const SampleArray* samples, ULONG frame, int dimension, double* value) {
  // Fails for a missing array, missing data, or a frame at or past the sample count.
  if (samples == nullptr || samples->data == nullptr || frame >= samples->count) return false;
  // A sample occupies dimension doubles, so frame f starts at f * dimension. With dimension 3,
  // frame 2 starts at double 6.
  std::memcpy(value, samples->data + size_t(frame) * dimension, sizeof(double) * size_t(dimension));
  return true;
}

}  // namespace

ViewDefinition CopyViewAsKey(const ViewDefinition& view) {
  ViewDefinition copy = view;
  // Marks only the copy as a key; the caller's view is unchanged.
  copy.flags |= ViewFlagKey;
  return copy;
}

Vector3 Lerp3(const Vector3& a, const Vector3& b, double t) {
  // Example: a = 0, b = 10, t = 0.5 gives 5. t = 0 gives a exactly.
  return Vector3((b.x - a.x) * t + a.x, (b.y - a.y) * t + a.y, (b.z - a.z) * t + a.z);
}

ViewAnimation::ViewAnimation(const Box3* sceneBox, ULONG frame, const ViewDefinition* view, const void* keyData,
                             const ViewPathSpec* path)
    : arena(nullptr),
      needsRebuild(1),
      modified(1),
      fitClipRange(1),
      spinBuilt(0),
      rate(kDefaultRate),
      lastFrame(0),
      firstFrame(0),
      keyCount(0),
      reserved(0),
      box(sceneBox != nullptr ? *sceneBox : Box3()),
      channels{AnimChannel(0), AnimChannel(0), AnimChannel(0), AnimChannel(0),
               AnimChannel(0), AnimChannel(0), AnimChannel(0)} {
  // Only the offset, scale and triple channels get linearOnly set. Eye, target, up and eye-plus-up
  // keep their constructed state.
  channels[kOffsetChannel].linearOnly = 1;
  channels[kScaleChannel].linearOnly = 1;
  channels[kTripleChannel].linearOnly = 1;

  // Without a path the animation ends at the frame given, so that frame's slot exists below.
  const ULONG last = path != nullptr ? path->lastFrame : frame;
  // Past the frame cap, or if the resize fails, the object keeps lastFrame 0 and no keys.
  if (last > kMaxViewAnimationFrame || !keys.SetSize(int(last) + 1, -1)) return;
  lastFrame = last;
  if (view == nullptr) return;
  if (path == nullptr) {
    ViewKey& key = keys.GetData()[frame];
    key.present = 1;
    key.view = CopyViewAsKey(*view);
    if (keyData != nullptr) std::memcpy(key.keyData, keyData, kViewKeyDataBytes);
    ++keyCount;
  } else if ((path->kind & kKindMask) == kViewPathSpin) {
    BuildSpinKeys(view, keyData, path);
  }
}

bool ViewAnimation::HasBox() const {
  const double origin[3] = {0, 0, 0};
  const double minCorner[3] = {box.min.x, box.min.y, box.min.z};
  const double maxCorner[3] = {box.max.x, box.max.y, box.max.z};
  // A box counts as present unless both corners lie within 1e-10 of the origin.
  return !IsEqualVector3(minCorner, origin) || !IsEqualVector3(maxCorner, origin);
}

HRESULT ViewAnimation::BuildSpinKeys(const ViewDefinition* view, const void* keyData, const ViewPathSpec* path) {
  if (view == nullptr || path == nullptr || path->spin == nullptr) return E_INVALIDARG;
  const ULONG first = path->firstFrame;
  const ULONG last = path->lastFrame;
  // An end before the start would wrap the step to billions of frames.
  if (last < first || last > kMaxViewAnimationFrame) return E_INVALIDARG;
  firstFrame = first;
  // Example: frames 0 to 20 give a step of 2.5, and truncation puts the nine keys at frames 0, 2,
  // 5, 7, 10, 12, 15, 17 and 20.
  const double step = double(last - first) / kSpinSteps;
  // The angle is split into eight turns, so the ninth key carries the full angle.
  const double turn = path->spin->angle / kSpinSteps;
  ViewDefinition turning = CopyViewAsKey(*view);
  HRESULT result = S_OK;
  for (int i = 0; i < kSpinKeys; ++i) {
    const ULONG frame = first + ULONG(i * step);
    // Each call rebuilds every frame, so a spin costs nine rebuilds. result keeps the first status
    // that is not S_OK, but the remaining keys are still set.
    const HRESULT hr = SetViewKey(frame, &turning, keyData, path);
    if (result == S_OK) result = hr;
    // The turn is applied after the key is stored, so key i is turned by i turns and key 0 by
    // none.
    turning.RotateViewAboutAxis(path->spin->axis, path->spin->point, turn);
  }
  spinBuilt = 1;
  modified = 1;
  return result;
}

HRESULT ViewAnimation::SetViewKey(ULONG frame, const ViewDefinition* view, const void* keyData,
                                  const ViewPathSpec*) {
  // Both flags are set before validation, so even a rejected call marks the animation changed.
  needsRebuild = 1;
  modified = 1;
  if (frame > kMaxViewAnimationFrame) return E_INVALIDARG;
  // Slots grow to reach the frame, and lastFrame follows, so a later key extends the animation.
  if (frame >= slotCount() && !keys.SetSize(int(frame) + 1, -1)) return E_OUTOFMEMORY;
  if (frame > lastFrame) lastFrame = frame;
  // Passing neither a view nor key data only extends the range and rebuilds.
  if (view == nullptr && keyData == nullptr) return RebuildFrames();

  ViewKey& key = keys.GetData()[frame];
  if (!key.present) {
    key.present = 1;
    ++keyCount;
  }
  if (view != nullptr) {
    // The stored view's reserved field survives the replacement view.
    const ULONG keptReserved = key.view.reserved;
    key.view = CopyViewAsKey(*view);
    key.view.reserved = keptReserved;
  }
  if (keyData != nullptr) std::memcpy(key.keyData, keyData, kViewKeyDataBytes);
  return RebuildFrames();
}

HRESULT ViewAnimation::RebuildFrames() {
  const ULONG slots = slotCount();
  // With no slots, slots - 1 wraps around, but every use below first checks slots != 0.
  const ULONG last = lastFrame < slots ? lastFrame : slots - 1;
  ViewKey* key = keys.GetData();
  ULONG p = 0;
  while (slots != 0 && p <= last && !key[p].present) ++p;
  // With lastFrame 0 or no present key there is nothing to fill between keys.
  if (lastFrame == 0 || slots == 0 || p > last) {
    needsRebuild = 0;
    return S_OK;
  }
  const bool fit = fitClipRange != 0 && HasBox();
  if (p > 0) {
    // The first key is fitted before it is copied over frames 0 to p - 1. The refit loop at the
    // end starts at p, so this is the only fit those copies get.
    if (fit) key[p].view.FitClipRange(box);
    for (ULONG k = 0; k < p; ++k) {
      key[k] = key[p];
      key[k].present = 0;
    }
  }

  static const ViewChannel kKeyed[] = {kEyeChannel,    kTargetChannel, kUpChannel,
                                       kOffsetChannel, kScaleChannel,  kTripleChannel};
  // Clearing first keeps keys that were removed or moved out of the new fit.
  for (ViewChannel c : kKeyed) channels[c].ClearKeys();
  HRESULT result = S_OK;
  for (ULONG k = p; k <= last; ++k) {
    if (!key[k].present) continue;
    const ViewDefinition& v = key[k].view;
    const Vector3 triple = LoadKeyTriple(key[k].keyData);
    const double eye[3] = {v.eye.x, v.eye.y, v.eye.z};
    const double target[3] = {v.target.x, v.target.y, v.target.z};
    const double up[3] = {v.up.x, v.up.y, v.up.z};
    const double widened[3] = {triple.x, triple.y, triple.z};
    // The bitwise & makes every AppendKey run even after one has failed.
    const BOOL appended = channels[kEyeChannel].AppendKey(3, eye, k) &
                          channels[kTargetChannel].AppendKey(3, target, k) &
                          channels[kUpChannel].AppendKey(3, up, k) &
                          channels[kOffsetChannel].AppendKey(2, v.offset, k) &
                          channels[kScaleChannel].AppendKey(1, &v.scale, k) &
                          channels[kTripleChannel].AppendKey(3, widened, k);
    if (!appended) result = E_OUTOFMEMORY;
  }

  SampleArray* eyes = nullptr;
  SampleArray* targets = nullptr;
  SampleArray* ups = nullptr;
  SampleArray* offsets = nullptr;
  SampleArray* scales = nullptr;
  SampleArray* triples = nullptr;
  // The indices used are 0, 1, 2, 4, 5 and 6; eye plus up (3) is not needed here. A NULL array is
  // caught later by TakeSample.
  SampleChannel(0, &eyes);
  SampleChannel(1, &targets);
  SampleChannel(2, &ups);
  SampleChannel(4, &offsets);
  SampleChannel(5, &scales);
  SampleChannel(6, &triples);

  // before tracks the last present key at or before k, which is the source for unset fields.
  ULONG before = p;
  for (ULONG k = p; k <= last; ++k) {
    if (key[k].present) {
      before = k;
      continue;
    }
    // The flags, clip distances and extent, and any quantity without a
    // sample, stay those of the key before.
    ViewKey derived = key[before];
    derived.present = 0;
    ViewDefinition& v = derived.view;
    double value[3];
    // A missing sample sets E_OUTOFMEMORY and leaves that quantity copied from the key before,
    // while the other quantities are still filled.
    auto take = [&](const SampleArray* samples, int dimension) {
      if (TakeSample(samples, k, dimension, value)) return true;
      result = E_OUTOFMEMORY;
      return false;
    };
    if (take(eyes, 3)) v.eye = Vector3(value[0], value[1], value[2]);
    if (take(targets, 3)) v.target = Vector3(value[0], value[1], value[2]);
    if (take(ups, 3)) v.up = Vector3(value[0], value[1], value[2]);
    if (take(offsets, 2)) {
      v.offset[0] = value[0];
      v.offset[1] = value[1];
    }
    if (take(scales, 1)) v.scale = value[0];
    if (take(triples, 3))
      StoreKeyTriple(derived.keyData, Vector3(Clamp01(value[0]), Clamp01(value[1]), Clamp01(value[2])));
    key[k] = derived;
  }
  if (fit)
    for (ULONG k = p; k <= last; ++k) key[k].view.FitClipRange(box);
  needsRebuild = 0;
  return result;
}

HRESULT ViewAnimation::SampleChannel(ULONG index, SampleArray** out) {
  if (out == nullptr) return E_POINTER;
  if (index >= kViewChannelCount) return E_INVALIDARG;
  // Samples sit at their frame numbers counted from 0, so the arrays cover
  // every frame up to the last, also for a spin that starts later.
  const int frames = int(lastFrame + 1);
  switch (index) {
    case 0:
      *out = channels[kEyeChannel].Sample3D(frames);
      break;
    case 1:
      *out = channels[kTargetChannel].Sample3D(frames);
      break;
    case 2:
      *out = channels[kUpChannel].Sample3D(frames);
      break;
    case 3: {
      *out = nullptr;
      // Eye plus up is built as follows: the eye samples become the keys of the eye-plus-up
      // channel, and the up samples are then added frame by frame. Eye (0, 0, 10) with up (0, 1,
      // 0) gives (0, 1, 10).
      const SampleArray* ups = channels[kUpChannel].Sample3D(frames);
      const SampleArray* eyes = channels[kEyeChannel].Sample3D(frames);
      if (ups == nullptr || eyes == nullptr) break;
      SampleArray* sums = channels[kEyePlusUpChannel].SetKeys3D(
          eyes->count, reinterpret_cast<const Vector3*>(eyes->data), nullptr, 0);
      if (sums == nullptr) break;
      // The loop is bounded by both counts, so arrays of unequal length cannot overrun.
      for (ULONG f = 0; f < sums->count && f < ups->count; ++f)
        for (int c = 0; c < 3; ++c) sums->data[3 * size_t(f) + c] += ups->data[3 * size_t(f) + c];
      *out = sums;
      break;
    }
    case 4:
      *out = channels[kOffsetChannel].Sample2D(frames);
      break;
    case 5:
      *out = channels[kScaleChannel].Sample1D(frames);
      break;
    // Any other index below the channel count gets the triple channel.
    default:
      *out = channels[kTripleChannel].Sample3D(frames);
      break;
  }
  // S_OK is returned even when the channel gives NULL, so the caller has to check *out.
  return S_OK;
}
