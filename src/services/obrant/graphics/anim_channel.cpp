/*
 * Keeps one channel's keys and per-frame samples in C-heap arrays behind SampleArray headers, each
 * entry sized for three doubles. Keys arrive wholesale through SetKeys3D or one at a time through
 * AppendKey, and every change of keys or sizes clears valid. Sample checks that the key frames
 * ascend below the frame count, holds the end values before the first key and from the last key
 * on, fills between keys by the spline fit or by straight lines, then sets valid so later calls
 * return the cached array.
 */
#include "services/obrant/graphics/anim_channel.h"

#include <cstring>
#include <new>

#include "services/obrant/divere3v/c_heap.h"
#include "services/obrant/graphics/key_interpolation.h"

namespace {

// Room per entry: the widest value.
constexpr size_t kEntryDoubles = 3;
// Below this many keys UseLinear picks straight lines over the spline fit.
constexpr ULONG kLeastSplineKeys = 4;

// SetKeys3D copies Vector3 values straight into the key array, which lines up with the
// three-double entries only because of this size.
static_assert(sizeof(Vector3) == kEntryDoubles * sizeof(double), "a Vector3 is three packed doubles");

// Returns NULL when the allocation fails, which callers treat as the heap having no room; the
// flags match the pair Sample gives its window.
SampleArray* NewHeader() {
  SampleArray* header = new (std::nothrow) SampleArray;
  if (header != nullptr) {
    header->data = nullptr;
    header->count = 0;
    header->flags[0] = 1;
    header->flags[1] = 0;
  }
  return header;
}

// Grows *data to entries of room; FALSE, with *data as it was, when the heap
// has no room.
template <typename T>
BOOL Reallocate(T** data, ULONG entries, size_t perEntry) {
  // For 1,000 keys the value array takes 1,000 x 3 x 8 = 24,000 bytes; the frame array (perEntry
  // 1) takes 1,000 x sizeof(ULONG).
  T* grown = static_cast<T*>(CHeapRealloc(*data, size_t(entries) * perEntry * sizeof(T)));
  if (grown == nullptr) return FALSE;
  *data = grown;
  return TRUE;
}

void CopyValue(double* to, const double* from, int dimension) {
  std::memcpy(to, from, sizeof(double) * size_t(dimension));
}

// Every dimension other than 1 and 2 goes to the 3D fit.
HRESULT Interpolate(int dimension, SampleArray* values, SampleArray* window, const ULONG* frames) {
  switch (dimension) {
    case 1:
      return InterpolateKeys1D(values, window, frames);
    case 2:
      return InterpolateKeys2D(values, window, frames);
    default:
      return InterpolateKeys3D(values, window, frames);
  }
}

}  // namespace

// No array exists yet; the first ResizeSamples allocates because the data pointer is still NULL.
AnimChannel::AnimChannel(ULONG initialSampleCapacity)
    : valid(0),
      framed(0),
      linearOnly(0),
      samples(nullptr),
      sampleCapacity(initialSampleCapacity),
      frames(nullptr),
      values(nullptr),
      keyCapacity(0) {}

// The header came from new, its data from CHeapRealloc, so each is freed its own way.
AnimChannel::~AnimChannel() {
  if (samples != nullptr) CHeapFree(samples->data);
  delete samples;
  if (values != nullptr) CHeapFree(values->data);
  delete values;
  CHeapFree(frames);
}

bool AnimChannel::UseLinear() const {
  return linearOnly != 0 || values == nullptr || values->count < kLeastSplineKeys;
}

// Arrays keep one entry beyond the count: n = 100 asks for 101 entries, and a later n = 50 reuses
// them since 51 fits.
BOOL AnimChannel::ResizeSamples(ULONG n) {
  valid = 0;
  if (samples == nullptr) samples = NewHeader();
  if (samples == nullptr) return FALSE;
  if (n >= kMostChannelEntries) {
    samples->count = 0;
    return FALSE;
  }
  if (samples->data == nullptr || n + 1 > sampleCapacity) {
    if (!Reallocate(&samples->data, n + 1, kEntryDoubles)) {
      samples->count = 0;
      return FALSE;
    }
    sampleCapacity = n + 1;
  }
  samples->count = n;
  return TRUE;
}

BOOL AnimChannel::ReserveKeys(ULONG entries) {
  if (values == nullptr) values = NewHeader();
  if (values == nullptr) return FALSE;
  // The fast path needs both arrays present, else both are reallocated.
  if (values->data != nullptr && frames != nullptr && entries <= keyCapacity) return TRUE;
  // keyCapacity changes only when both arrays have grown, so it never counts entries that one of
  // them lacks.
  if (entries > kMostChannelEntries || !Reallocate(&values->data, entries, kEntryDoubles) ||
      !Reallocate(&frames, entries, 1)) {
    values->count = 0;
    return FALSE;
  }
  keyCapacity = entries;
  return TRUE;
}

// The entries gained are not filled; callers write values and frames themselves.
BOOL AnimChannel::ResizeKeys(ULONG n) {
  valid = 0;
  if (n >= kMostChannelEntries || !ReserveKeys(n + 1)) {
    if (values != nullptr) values->count = 0;
    return FALSE;
  }
  values->count = n;
  return TRUE;
}

BOOL AnimChannel::ResizeSamples3D(ULONG n) { return ResizeSamples(n); }
BOOL AnimChannel::ResizeKeys3D(ULONG n) { return ResizeKeys(n); }
BOOL AnimChannel::ResizeKeys2D(ULONG n) { return ResizeKeys(n); }
BOOL AnimChannel::ResizeKeys1D(ULONG n) { return ResizeKeys(n); }

// keyCapacity stays, so appending after a clear reuses the arrays.
void AnimChannel::ClearKeys() {
  if (values != nullptr) values->count = 0;
  valid = 0;
  framed = 0;
}

// Entries are packed by dimension: with dimension 2 and three keys held, the fourth goes to data +
// 6. The first key of an empty channel reserves 1 + 256 = 257 entries.
BOOL AnimChannel::AppendKey(int dimension, const double* value, ULONG frame) {
  const ULONG count = values != nullptr ? values->count : 0;
  if (values == nullptr || count + 1 > keyCapacity) {
    // A refusal drops every key, not just the new one.
    if (count + 1 + kChannelKeyGrowth > kMostChannelEntries || !ReserveKeys(count + 1 + kChannelKeyGrowth)) {
      ClearKeys();
      return FALSE;
    }
  }
  CopyValue(values->data + size_t(count) * dimension, value, dimension);
  frames[count] = frame;
  values->count = count + 1;
  framed = 1;
  valid = 0;
  return TRUE;
}

SampleArray* AnimChannel::Sample(int dimension, int frameCount) {
  // A cached result is returned whatever frameCount asks for.
  if (valid) return samples;
  if (values == nullptr || values->count == 0) return samples;
  // A negative frameCount converts to a ULONG near 2^32, which ResizeSamples refuses, so Sample
  // returns NULL.
  const ULONG n = frameCount != 0 ? ULONG(frameCount) : sampleCapacity;
  if (!ResizeSamples(n)) return nullptr;

  const ULONG keys = values->count;
  auto frameOf = [&](ULONG key) { return framed ? frames[key] : key; };
  // Unframed keys use their index as frame. With n = 10, frames {0, 4, 4} fail at the third key
  // and leave no samples.
  for (ULONG key = 0; key < keys; ++key) {
    if (frameOf(key) >= n || (key > 0 && frameOf(key) <= frameOf(key - 1))) {
      samples->count = 0;
      return nullptr;
    }
  }
  const double* v = values->data;
  double* out = samples->data;
  const ULONG first = frameOf(0);
  const ULONG last = frameOf(keys - 1);
  const double* lastValue = v + size_t(keys - 1) * dimension;
  for (ULONG f = 0; f < first; ++f) CopyValue(out + size_t(f) * dimension, v, dimension);
  // With keys at frames 2, 5 and 9 the window starts at frame 2 and spans 7 frames; frame 9 on is
  // filled after the branch.
  if (!UseLinear()) {
    std::memset(out + size_t(first) * dimension, 0, sizeof(double) * size_t(n - first) * dimension);
    for (ULONG key = 0; key < keys; ++key)
      CopyValue(out + size_t(frameOf(key)) * dimension, v + size_t(key) * dimension, dimension);
    SampleArray window = {out + size_t(first) * dimension, last - first, {1, 0}};
    // A failed fit leaves the window with the key values placed above.
    Interpolate(dimension, values, &window, framed ? frames : nullptr);
  } else {
    // Keys 0 and 8 at frames 0 and 4 give 0, 2, 4 and 6 for frames 0 to 3; frame 4 comes from the
    // next pair or the fill below.
    for (ULONG key = 0; key + 1 < keys; ++key) {
      const ULONG from = frameOf(key);
      const ULONG to = frameOf(key + 1);
      const double* a = v + size_t(key) * dimension;
      const double* b = a + dimension;
      for (ULONG f = from; f < to; ++f)
        for (int c = 0; c < dimension; ++c)
          out[size_t(f) * dimension + c] = a[c] + (b[c] - a[c]) * double(f - from) / double(to - from);
    }
  }
  // Also writes the last key's own frame, which both branches leave out of their ranges.
  for (ULONG f = last; f < n; ++f) CopyValue(out + size_t(f) * dimension, lastValue, dimension);
  valid = 1;
  return samples;
}

SampleArray* AnimChannel::Sample3D(int frameCount) { return Sample(3, frameCount); }
SampleArray* AnimChannel::Sample2D(int frameCount) { return Sample(2, frameCount); }
SampleArray* AnimChannel::Sample1D(int frameCount) { return Sample(1, frameCount); }

// Both resizes clear valid, so a framed result is a fresh fit. Without frames, framed is cleared
// and the key values are returned; given frames leave framed as it was.
SampleArray* AnimChannel::SetKeys3D(ULONG count, const Vector3* keyValues, const ULONG* keyFrames,
                                    ULONG sampleCount) {
  if (!ResizeSamples(sampleCount != 0 ? sampleCount : count) || !ResizeKeys(count)) return nullptr;
  if (count != 0) std::memcpy(values->data, keyValues, sizeof(Vector3) * size_t(count));
  if (keyFrames != nullptr) {
    if (count != 0) std::memcpy(frames, keyFrames, sizeof(ULONG) * size_t(count));
  } else {
    framed = 0;
  }
  return framed ? Sample3D(0) : values;
}
