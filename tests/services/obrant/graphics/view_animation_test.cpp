// View animations built from keys and spins: which frames are keys, how the
// frames between are derived, the clip fitting, the sample channels, and the
// refusals that keep the key array and the samples in bounds.
#include "services/obrant/graphics/view_animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "services/obrant/graphics/key_interpolation.h"
#include "services/obrant/graphics/standard_views.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

ViewDefinition KeyView(double f) {
  ViewDefinition view = *StandardView(2);
  view.eye = Vector3(f, 0.1 * f * f - 5, std::sin(f));
  view.target = Vector3(0.5 * f, 1, 0);
  view.up = Vector3(0, 0.01 * f, 1);
  view.scale = 0.5 + f;
  view.offset[0] = 256 - f;
  view.offset[1] = 2 * f;
  view.nearDistance = f;
  view.farDistance = 100 + f;
  view.extent[0] = 300 + f;
  return view;
}

std::vector<BYTE> KeyData(float a, float b, float c) {
  std::vector<BYTE> data(kViewKeyDataBytes);
  for (size_t i = 0; i < data.size(); ++i) data[i] = BYTE(i);
  StoreKeyTriple(data.data(), Vector3(a, b, c));
  return data;
}

std::vector<ULONG> PresentFrames(const ViewAnimation& a) {
  std::vector<ULONG> frames;
  for (ULONG k = 0; k < a.slotCount(); ++k)
    if (a.Slot(k)->present) frames.push_back(k);
  return frames;
}

void ExpectVector(const Vector3& expected, const Vector3& actual, double tolerance) {
  EXPECT_NEAR(expected.x, actual.x, tolerance);
  EXPECT_NEAR(expected.y, actual.y, tolerance);
  EXPECT_NEAR(expected.z, actual.z, tolerance);
}

// The key frames in their order: an animation with one key per frame given.
ViewAnimation* Animate(const std::vector<ULONG>& frames, const Box3* box = nullptr) {
  const ViewDefinition first = KeyView(frames[0]);
  ViewAnimation* a = new ViewAnimation(box, frames[0], &first, nullptr, nullptr);
  for (size_t i = 1; i < frames.size(); ++i) {
    const ViewDefinition view = KeyView(frames[i]);
    EXPECT_EQ(S_OK, a->SetViewKey(frames[i], &view, nullptr, nullptr));
  }
  return a;
}

// The curve of one eye coordinate through the keys, sampled as the channel
// samples it: frames first .. last - 1 evenly over the curve.
std::vector<double> SplineOf(const std::vector<ULONG>& frames, double (*coordinate)(const ViewDefinition&)) {
  std::vector<double> keys;
  for (ULONG f : frames) keys.push_back(coordinate(KeyView(f)));
  std::vector<double> window(frames.back() - frames.front());
  SampleArray values = {keys.data(), ULONG(keys.size()), {1, 0}};
  SampleArray out = {window.data(), ULONG(window.size()), {1, 0}};
  EXPECT_EQ(S_OK, InterpolateKeys1D(&values, &out, frames.data()));
  return window;
}

TEST(ViewAnimation, DerivesTheFramesBetweenKeys) {
  struct Case {
    std::vector<ULONG> frames;
    bool spline;
  } cases[] = {
      {{0, 4}, false},         // the midpoint at frame 2
      {{0, 2, 5}, false},      // up to three keys every channel is linear
      {{0, 3, 6, 9}, true},    // four keys: eye, target and up by the spline
      {{2, 5, 6, 10, 11}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames.size());
    ViewAnimation* a = Animate(c.frames);
    EXPECT_EQ(c.frames, PresentFrames(*a));
    EXPECT_EQ(c.frames.size(), a->keyCount);
    EXPECT_EQ(0u, a->needsRebuild);
    const std::vector<double> eyeX = SplineOf(c.frames, [](const ViewDefinition& v) { return v.eye.x; });
    const std::vector<double> eyeY = SplineOf(c.frames, [](const ViewDefinition& v) { return v.eye.y; });
    size_t before = 0;
    for (ULONG f = c.frames.front(); f <= c.frames.back(); ++f) {
      if (before + 1 < c.frames.size() && c.frames[before + 1] <= f) ++before;
      const ViewKey& slot = *a->Slot(f);
      if (f == c.frames[before]) {
        EXPECT_EQ(1u, slot.present);
        EXPECT_EQ(KeyView(f).eye.y, slot.view.eye.y);
        continue;
      }
      SCOPED_TRACE(f);
      EXPECT_EQ(0u, slot.present);
      const ULONG from = c.frames[before];
      const ULONG to = c.frames[before + 1];
      const double t = double(f - from) / (to - from);
      const ViewDefinition a0 = KeyView(from), a1 = KeyView(to);
      // Scale and offset are always straight lines.
      EXPECT_NEAR(a0.scale + (a1.scale - a0.scale) * t, slot.view.scale, 1e-12);
      EXPECT_NEAR(a0.offset[0] + (a1.offset[0] - a0.offset[0]) * t, slot.view.offset[0], 1e-12);
      EXPECT_NEAR(a0.offset[1] + (a1.offset[1] - a0.offset[1]) * t, slot.view.offset[1], 1e-12);
      if (c.spline) {
        EXPECT_NEAR(eyeX[f - c.frames.front()], slot.view.eye.x, 1e-12);
        EXPECT_NEAR(eyeY[f - c.frames.front()], slot.view.eye.y, 1e-12);
      } else {
        EXPECT_NEAR(a0.eye.y + (a1.eye.y - a0.eye.y) * t, slot.view.eye.y, 1e-12);
        ExpectVector(Lerp3(a0.target, a1.target, t), slot.view.target, 1e-12);
        ExpectVector(Lerp3(a0.up, a1.up, t), slot.view.up, 1e-12);
      }
      // Clip distances, extent and flags come from the key before.
      EXPECT_EQ(a0.nearDistance, slot.view.nearDistance);
      EXPECT_EQ(a0.farDistance, slot.view.farDistance);
      EXPECT_EQ(a0.extent[0], slot.view.extent[0]);
      EXPECT_EQ(a0.flags | ViewFlagKey, slot.view.flags);
    }
    // Slots before the first key are copies of it.
    for (ULONG f = 0; f < c.frames.front(); ++f) {
      EXPECT_EQ(0u, a->Slot(f)->present);
      EXPECT_EQ(0, std::memcmp(&a->Slot(c.frames.front())->view, &a->Slot(f)->view, sizeof(ViewDefinition)));
    }
    delete a;
  }
}

TEST(ViewAnimation, TheMidpointOfTwoKeysIsHalfway) {
  ViewAnimation* a = Animate({0, 4});
  ExpectVector(Lerp3(KeyView(0).eye, KeyView(4).eye, 0.5), a->Slot(2)->view.eye, 1e-12);
  EXPECT_NEAR(2.5, a->Slot(2)->view.scale, 1e-12);
  delete a;
}

TEST(ViewAnimation, ASceneBoxRefitsEveryFramesClipDistances) {
  Box3 box(Vector3(-1, -1, -1));
  box.max = Vector3(1, 1, 1);
  ViewAnimation* a = Animate({2, 6}, &box);
  for (ULONG f = 0; f <= 6; ++f) {
    SCOPED_TRACE(f);
    ViewDefinition expected = a->Slot(f)->view;
    ASSERT_EQ(S_OK, expected.FitClipRange(box));
    EXPECT_EQ(expected.nearDistance, a->Slot(f)->view.nearDistance);
    EXPECT_EQ(expected.farDistance, a->Slot(f)->view.farDistance);
    EXPECT_NE(KeyView(f < 6 ? 2 : 6).farDistance, a->Slot(f)->view.farDistance);
  }
  // Without fitting the keys keep what they were given.
  a->fitClipRange = 0;
  const ViewDefinition six = KeyView(6);
  a->SetViewKey(6, &six, nullptr, nullptr);
  EXPECT_EQ(106.0, a->Slot(6)->view.farDistance);
  delete a;
}

TEST(ViewAnimation, LimitsTheDerivedTripleAndKeepsTheKeys) {
  const ViewDefinition v0 = KeyView(0), v4 = KeyView(4);
  const std::vector<BYTE> d0 = KeyData(-0.5f, 0.3f, 2.0f), d4 = KeyData(0, 0, 0);
  ViewAnimation a(nullptr, 0, &v0, d0.data(), nullptr);
  ASSERT_EQ(S_OK, a.SetViewKey(4, &v4, d4.data(), nullptr));
  const double expectedY[] = {0.3, 0.225, 0.15, 0.075};
  const double expectedZ[] = {2.0, 1.0, 1.0, 0.5};
  for (ULONG f = 1; f < 4; ++f) {
    SCOPED_TRACE(f);
    const Vector3 triple = LoadKeyTriple(a.Slot(f)->keyData);
    EXPECT_EQ(0.0, triple.x);
    EXPECT_NEAR(expectedY[f], triple.y, 1e-7);
    EXPECT_NEAR(expectedZ[f], triple.z, 1e-7);
    // The rest of the key data is the key before's.
    EXPECT_EQ(0, std::memcmp(d0.data(), a.Slot(f)->keyData, 32));
    EXPECT_EQ(0, std::memcmp(d0.data() + 44, a.Slot(f)->keyData + 44, 20));
  }
  EXPECT_EQ(0, std::memcmp(d0.data(), a.Slot(0)->keyData, kViewKeyDataBytes));
  EXPECT_EQ(0, std::memcmp(d4.data(), a.Slot(4)->keyData, kViewKeyDataBytes));
}

TEST(ViewAnimation, ASpinTurnsNineKeysByEighths) {
  struct Case {
    ULONG first;
    ULONG last;
    std::vector<ULONG> present;
  } cases[] = {
      {0, 80, {0, 10, 20, 30, 40, 50, 60, 70, 80}},
      {0, 7, {0, 1, 2, 3, 4, 5, 6, 7}},  // truncated: the second key replaces the first
      {20, 36, {20, 22, 24, 26, 28, 30, 32, 34, 36}},
  };
  const SpinParameters spin = {Vector3(), Vector3(0, 0, 2), kPi};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last);
    const ViewPathSpec path = {kViewPathSpin, c.first, c.last, {}, &spin};
    const ViewDefinition front = *StandardView(2);
    ViewAnimation a(nullptr, 0, &front, nullptr, &path);
    EXPECT_EQ(c.present, PresentFrames(a));
    EXPECT_EQ(c.present.size(), a.keyCount);
    EXPECT_EQ(c.last + 1, a.slotCount());
    EXPECT_EQ(c.first, a.firstFrame);
    EXPECT_EQ(1u, a.spinBuilt);
    // Key i, at frame first + i(last - first)/8, is turned by i eighths of
    // the angle; the last by the whole.
    std::vector<int> turns(c.last + 1, -1);
    for (int i = 0; i < 9; ++i) turns[c.first + ULONG(i * (c.last - c.first) / 8.0)] = i;
    for (ULONG k : c.present) {
      const int i = turns[k];
      SCOPED_TRACE(k);
      ExpectVector(Vector3(std::sin(i * kPi / 8), -std::cos(i * kPi / 8), 0), a.Slot(k)->view.eye, 1e-12);
      ExpectVector(Vector3(0, 0, 1), a.Slot(k)->view.up, 1e-12);
      EXPECT_EQ(ViewFlagParallel | ViewFlagKey, a.Slot(k)->view.flags);
    }
    ExpectVector(Vector3(0, 1, 0), a.Slot(c.last)->view.eye, 1e-12);
    // Every channel is sampled over all frames up to the last, also when the
    // spin starts after frame 0.
    for (ULONG index = 0; index < kViewChannelCount; ++index) {
      SampleArray* samples = nullptr;
      ASSERT_EQ(S_OK, a.SampleChannel(index, &samples));
      ASSERT_NE(nullptr, samples);
      EXPECT_EQ(c.last + 1, samples->count);
    }
  }
}

TEST(ViewAnimation, ASpinEndingBeforeItStartsBuildsNothing) {
  const SpinParameters spin = {Vector3(), Vector3(0, 0, 1), 1.0};
  const ViewPathSpec backwards = {kViewPathSpin, 9, 4, {}, &spin};
  const ViewDefinition front = *StandardView(2);
  ViewAnimation a(nullptr, 0, &front, nullptr, nullptr);
  EXPECT_EQ(E_INVALIDARG, a.BuildSpinKeys(&front, nullptr, &backwards));
  EXPECT_EQ(0u, a.firstFrame);
  EXPECT_EQ(0u, a.spinBuilt);
  EXPECT_EQ(1u, a.slotCount());
  EXPECT_EQ(1u, a.keyCount);
  const ViewPathSpec beyond = {kViewPathSpin, 0, kMaxViewAnimationFrame + 1, {}, &spin};
  EXPECT_EQ(E_INVALIDARG, a.BuildSpinKeys(&front, nullptr, &beyond));
  EXPECT_EQ(1u, a.slotCount());
  // A constructor given such a path builds an empty animation.
  ViewAnimation empty(nullptr, 0, &front, nullptr, &beyond);
  EXPECT_EQ(0u, empty.slotCount());
  EXPECT_EQ(0u, empty.lastFrame);
  EXPECT_EQ(S_OK, empty.RebuildFrames());
}

TEST(ViewAnimation, SetViewKeyGrowsThePathOrRefusesTheFrame) {
  ViewAnimation a(nullptr, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(1u, a.slotCount());
  EXPECT_EQ(S_OK, a.SetViewKey(12, nullptr, nullptr, nullptr));
  EXPECT_EQ(13u, a.slotCount());
  EXPECT_EQ(12u, a.lastFrame);
  EXPECT_EQ(0u, a.keyCount);
  EXPECT_TRUE(PresentFrames(a).empty());

  const ViewDefinition view = KeyView(1);
  for (ULONG frame : {ULONG(0xFFFFFFFF), kMaxViewAnimationFrame + 1}) {
    SCOPED_TRACE(frame);
    a.modified = 0;
    EXPECT_EQ(E_INVALIDARG, a.SetViewKey(frame, &view, nullptr, nullptr));
    EXPECT_EQ(13u, a.slotCount());
    EXPECT_EQ(12u, a.lastFrame);
    EXPECT_EQ(0u, a.keyCount);
    EXPECT_EQ(1u, a.modified);
  }
  // A key given only key data is a key all the same.
  const std::vector<BYTE> data = KeyData(0.5f, 0.5f, 0.5f);
  EXPECT_EQ(S_OK, a.SetViewKey(3, nullptr, data.data(), nullptr));
  EXPECT_EQ(std::vector<ULONG>{3}, PresentFrames(a));
  EXPECT_EQ(1u, a.keyCount);
}

TEST(ViewAnimation, SampleIndexThreeIsOneUpAboveTheEye) {
  ViewAnimation* a = Animate({0, 3, 5, 8, 9});
  SampleArray* eyes = nullptr;
  SampleArray* ups = nullptr;
  SampleArray* sums = nullptr;
  ASSERT_EQ(S_OK, a->SampleChannel(0, &eyes));
  ASSERT_EQ(S_OK, a->SampleChannel(2, &ups));
  ASSERT_EQ(S_OK, a->SampleChannel(3, &sums));
  ASSERT_NE(nullptr, sums);
  ASSERT_EQ(10u, sums->count);
  for (ULONG f = 0; f < 10; ++f)
    for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(eyes->data[3 * f + c] + ups->data[3 * f + c], sums->data[3 * f + c]);
  // The last key's frame holds its value.
  EXPECT_EQ(KeyView(9).eye.x, eyes->data[27]);
  SampleArray sentinel = {};
  SampleArray* untouched = &sentinel;
  EXPECT_EQ(E_INVALIDARG, a->SampleChannel(7, &untouched));
  EXPECT_EQ(&sentinel, untouched);
  EXPECT_EQ(E_POINTER, a->SampleChannel(0, nullptr));
  delete a;
}

TEST(AnimChannel, CachesSamplesAndFailsCleanlyWhenItCannotGrow) {
  AnimChannel channel(0);
  const double keys[3][3] = {{0, 0, 0}, {4, 8, 12}, {8, 0, 0}};
  const ULONG frames[] = {0, 4, 8};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(channel.AppendKey(3, keys[i], frames[i]));
  EXPECT_TRUE(channel.UseLinear());
  SampleArray* samples = channel.Sample3D(10);
  ASSERT_NE(nullptr, samples);
  ASSERT_EQ(10u, samples->count);
  EXPECT_EQ(4.0, samples->data[3 * 2 + 1]);
  EXPECT_EQ(8.0, samples->data[3 * 9]);  // held after the last key
  // Cached: a changed key is not seen until the keys are touched.
  channel.values->data[4] = 80;
  EXPECT_EQ(samples, channel.Sample3D(10));
  EXPECT_EQ(4.0, samples->data[3 * 2 + 1]);

  // The samples cannot grow this far.
  ASSERT_TRUE(channel.AppendKey(3, keys[2], 9));
  EXPECT_EQ(nullptr, channel.Sample3D(int(kMostChannelEntries)));
  EXPECT_EQ(0u, channel.samples->count);
  EXPECT_FALSE(channel.ResizeKeys3D(kMostChannelEntries));
  EXPECT_EQ(0u, channel.values->count);
  // Keys whose frames lie beyond the samples leave the channel without any.
  ASSERT_TRUE(channel.AppendKey(3, keys[1], 20));
  EXPECT_EQ(nullptr, channel.Sample3D(10));
}

TEST(AnimChannel, SetKeysWithoutFramesHandsOutTheValues) {
  AnimChannel channel(0);
  const Vector3 values[] = {Vector3(1, 2, 3), Vector3(4, 5, 6)};
  SampleArray* keys = channel.SetKeys3D(2, values, nullptr, 0);
  ASSERT_EQ(channel.values, keys);
  EXPECT_EQ(2u, keys->count);
  EXPECT_EQ(6.0, keys->data[5]);
  EXPECT_EQ(0u, channel.framed);
  const ULONG frames[] = {0, 2};
  channel.framed = 1;
  SampleArray* samples = channel.SetKeys3D(2, values, frames, 3);
  ASSERT_NE(nullptr, samples);
  EXPECT_EQ(channel.samples, samples);
  EXPECT_EQ(4u, samples->count);  // the sample capacity: the count asked for and one more
  EXPECT_EQ(2.5, samples->data[3]);
}

}  // namespace
