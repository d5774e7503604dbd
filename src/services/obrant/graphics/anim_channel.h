// AnimChannel: one interpolated quantity of a view animation (eye, target,
// up, offset, scale, key-data triple): its keys, each with a frame number,
// and its per-frame samples, cached while valid is set. Values are one, two
// or three doubles by the member used (1D, 2D, 3D); every entry has room for
// three, so that no mix of members can reach past an array.
#pragma once

#include "platform/win_types.h"
#include "services/obrant/graphics/sample_array.h"
#include "services/obrant/graphics/vector3.h"

// The most entries a channel array takes; a larger size is refused as if the
// heap had no room.
constexpr ULONG kMostChannelEntries = ULONG(1) << 20;
// Room added to the key arrays whenever an appended key does not fit.
constexpr ULONG kChannelKeyGrowth = 256;

struct AnimChannel {
  // Every field zero but the sample capacity.
  explicit AnimChannel(ULONG initialSampleCapacity);
  // Frees the arrays and their headers.
  ~AnimChannel();
  AnimChannel(const AnimChannel&) = delete;
  AnimChannel& operator=(const AnimChannel&) = delete;

  // The samples of frames 0 .. frameCount - 1 (the sample capacity for 0):
  // cubic B-spline through the keys with at least four keys, else straight
  // lines; constant before the first key and after the last. The cached
  // samples while valid is set; the samples as they are without keys (NULL
  // when never sized). NULL, with the channel left without samples, when the
  // array cannot grow or the key frames are not ascending below frameCount.
  SampleArray* Sample3D(int frameCount);
  SampleArray* Sample2D(int frameCount);
  SampleArray* Sample1D(int frameCount);
  // Replaces the keys by count values, with their frames when given (else
  // the keys carry no frame numbers), and sizes the samples to sampleCount
  // (count for 0). Returns Sample3D(0) for framed keys, else the key values;
  // NULL when an array cannot grow.
  SampleArray* SetKeys3D(ULONG count, const Vector3* values, const ULONG* frames, ULONG sampleCount);
  // Set the count to n, growing the arrays to n + 1 entries when needed; all
  // clear valid. FALSE, with the count 0, when the array cannot grow.
  BOOL ResizeSamples3D(ULONG n);
  BOOL ResizeKeys3D(ULONG n);
  BOOL ResizeKeys2D(ULONG n);
  BOOL ResizeKeys1D(ULONG n);
  // True with fewer than four keys or for a channel built linear only.
  bool UseLinear() const;

  // No keys; valid and framed cleared. The arrays are kept.
  void ClearKeys();
  // Adds a key of dimension doubles at frame after the others, with room for
  // kChannelKeyGrowth more when it does not fit; sets framed, clears valid.
  // FALSE, with no keys left, when the arrays cannot grow.
  BOOL AppendKey(int dimension, const double* value, ULONG frame);

  ULONG valid;   // the samples are up to date
  ULONG framed;  // the keys carry frame numbers
  ULONG linearOnly;
  SampleArray* samples;
  ULONG sampleCapacity;
  ULONG* frames;  // one per key
  SampleArray* values;  // one per key
  ULONG keyCapacity;

 private:
  SampleArray* Sample(int dimension, int frameCount);
  BOOL ResizeSamples(ULONG n);
  BOOL ResizeKeys(ULONG n);
  BOOL ReserveKeys(ULONG entries);
};
