// Graphic record type 6, one view animation: the stored layout, a round trip
// of a built animation, and damaged records that must fail without leaving
// an object or touching memory outside the key array.
#include "services/obrant/graphics/view_animation_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "services/obrant/graphics/graphic_record.h"
#include "services/obrant/graphics/graphic_record_type.h"
#include "services/obrant/graphics/standard_views.h"
#include "services/obrant/graphics/view_animation.h"
#include "tests/support/record_bytes.h"

using vnf_test::MemoryStream;
using vnf_test::RecordBytes;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Fills kViewKeyDataBytes bytes with seed, seed + 1 and so on, wrapping as BYTE, so each key's
// data can be told apart in the written bytes; seed 0x10 gives 0x10, 0x11, 0x12 and onward.
std::vector<BYTE> KeyData(BYTE seed) {
  std::vector<BYTE> data(kViewKeyDataBytes);
  for (size_t i = 0; i < data.size(); ++i) data[i] = BYTE(seed + i);
  return data;
}

// Writes a view in its stored order: two u32 words, then eye, target and up as three f64 each,
// then near, far, both extents, scale and both offsets, which is 8 + 72 + 40 + 16 = 136 bytes.
void AppendView(RecordBytes& bytes, const ViewDefinition& v) {
  bytes.U32(v.flags).U32(v.reserved);
  for (const Vector3& p : {v.eye, v.target, v.up}) bytes.F64(p.x).F64(p.y).F64(p.z);
  bytes.F64(v.nearDistance).F64(v.farDistance).F64(v.extent[0]).F64(v.extent[1]).F64(v.scale);
  bytes.F64(v.offset[0]).F64(v.offset[1]);
}

// The head of a type-6 record up to the keys.
RecordBytes Head(ULONG size, ULONG lastFrame, ULONG firstFrame, ULONG keyCount) {
  RecordBytes bytes;
  // After the size come 80 bytes: fitClipRange, spinBuilt and the f64 rate (16), then lastFrame,
  // firstFrame, keyCount and a zero word (16), then six zero doubles (48). The size is written
  // exactly as given, so the damaged cases below can state one that does not match the keys.
  bytes.Header(kViewAnimationRecord).U32(size).U32(1).U32(0).F64(15.0);
  bytes.U32(lastFrame).U32(firstFrame).U32(keyCount).U32(0);
  for (int i = 0; i < 6; ++i) bytes.F64(0);
  return bytes;
}

// A key is its frame index, a present word of 1 and a zero word, then the view and the key data.
// The tests count 212 bytes for each key, so a record with n keys has size 80 + 212n.
void AppendKey(RecordBytes& bytes, ULONG frame, const ViewDefinition& view, BYTE seed) {
  bytes.U32(frame).U32(1).U32(0);
  AppendView(bytes, view);
  bytes.Append(KeyData(seed));
}

std::vector<BYTE> Written(const ViewAnimation& a) {
  MemoryStream out;
  GraphicRecord record;
  // Write takes a non-const object pointer, so the const is cast away; the animation is only
  // written from.
  EXPECT_EQ(S_OK, record.Write(out, kViewAnimationRecord, kGraphicRecordVersion, const_cast<ViewAnimation*>(&a), 0));
  return out.Bytes();
}

// Reads one record; the holder does not own a view animation, so the
// caller gets it.
HRESULT ReadRecord(const std::vector<BYTE>& bytes, ViewAnimation** animation, ULONGLONG* consumed = nullptr) {
  MemoryStream in(bytes);
  GraphicRecord record;
  const HRESULT hr = record.Read(in, nullptr);
  // The record must not own what it read, because TakeObject hands that object to the caller, who
  // deletes it.
  EXPECT_FALSE(record.owned());
  *animation = static_cast<ViewAnimation*>(record.TakeObject());
  // Lets a test check that the read stopped exactly at the end of the record.
  if (consumed != nullptr) *consumed = in.Position();
  return hr;
}

TEST(ViewAnimationRecord, IsWrittenInItsStoredLayout) {
  const ViewDefinition front = *StandardView(2);
  ViewDefinition back = *StandardView(3);
  back.reserved = 0;
  // Different seeds keep the two keys' data apart, so a swapped or misplaced key would change the
  // bytes.
  const std::vector<BYTE> data0 = KeyData(0x10), data3 = KeyData(0x80);
  ViewAnimation a(nullptr, 0, &front, data0.data(), nullptr);
  ASSERT_EQ(S_OK, a.SetViewKey(3, &back, data3.data(), nullptr));

  // Only frames 0 and 3 are stored, so keyCount is 2 and size 504 = 80 + 2 × 212; frames 1 and 2
  // are not written.
  RecordBytes expected = Head(504, 3, 0, 2);
  // The expected keys hold the views as CopyViewAsKey returns them, not as they were passed in.
  AppendKey(expected, 0, CopyViewAsKey(front), 0x10);
  AppendKey(expected, 3, CopyViewAsKey(back), 0x80);
  expected.U32(0xFFFFFFFF).End();
  const std::vector<BYTE> written = Written(a);
  EXPECT_EQ(expected.bytes(), written);
  // 4 header bytes, 4 for the size, the 504-byte body, the 4-byte terminator and 1 end byte: 517
  // in all. The size covers neither the header nor the terminator.
  ASSERT_EQ(4u + 4 + 504 + 4 + 1, written.size());
  // The first bytes as they lie in a document: header, size 504,
  // fitClipRange 1, spinBuilt 0, rate 15.0, lastFrame 3, firstFrame 0,
  // keyCount 2.
  const BYTE head[] = {0x06, 0x00, 0x01, 0x01, 0xF8, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2E, 0x40, 0x03, 0x00, 0x00, 0x00,
                       0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};
  EXPECT_EQ(0, std::memcmp(head, written.data(), sizeof head));
  // The first key's frame index, present word and flags with the key bit.
  const BYTE key[] = {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                      0x00, 0x00, 0x02, 0x00, 0x00, 0x80};
  // Offset 4 + 4 + 80 = 88 is where the first key begins.
  EXPECT_EQ(0, std::memcmp(key, written.data() + 4 + 4 + 80, sizeof key));
}

TEST(ViewAnimationRecord, ABuiltAnimationReadsBackAsItWasWritten) {
  Box3 box(Vector3(-1, -2, -3));
  box.max = Vector3(3, 2, 1);
  const SpinParameters spin = {Vector3(0.5, 0, 0), Vector3(0, 0, 1), kPi / 2};
  const ViewPathSpec path = {kViewPathSpin, 4, 20, {}, &spin};
  ViewDefinition view = *StandardView(7);
  view.eye = Vector3(10, -10, 10);
  const std::vector<BYTE> data = KeyData(3);
  // Given a spin path, the constructor builds the keys between frames 4 and 20 itself.
  ViewAnimation a(&box, 0, &view, data.data(), &path);
  // Sampled frame by frame before writing: every channel covers every frame.
  for (ULONG index = 0; index < kViewChannelCount; ++index) {
    SampleArray* samples = nullptr;
    ASSERT_EQ(S_OK, a.SampleChannel(index, &samples));
    ASSERT_NE(nullptr, samples);
    // Frames 0 through lastFrame 20 give 21 samples.
    ASSERT_EQ(21u, samples->count);
  }
  const std::vector<BYTE> bytes = Written(a);

  ViewAnimation* read = nullptr;
  ULONGLONG consumed = 0;
  // consumed matching the written size shows the reader took the end byte and nothing after it.
  ASSERT_EQ(S_OK, ReadRecord(bytes, &read, &consumed));
  ASSERT_NE(nullptr, read);
  EXPECT_EQ(bytes.size(), consumed);
  // A read animation has only its keys, so it is marked for a rebuild.
  EXPECT_EQ(1u, read->needsRebuild);
  EXPECT_EQ(20u, read->lastFrame);
  EXPECT_EQ(4u, read->firstFrame);
  // The spin spans 16 frames in eighths, so keys sit every 2 frames from 4 to 20: nine keys.
  EXPECT_EQ(9u, read->keyCount);
  EXPECT_EQ(21u, read->slotCount());
  EXPECT_EQ(1u, read->spinBuilt);
  EXPECT_EQ(15.0, read->rate);
  EXPECT_EQ(-2.0, read->box.min.y);
  for (ULONG k = 0; k <= 20; ++k) {
    SCOPED_TRACE(k);
    const ViewKey& original = *a.Slot(k);
    const ViewKey& loaded = *read->Slot(k);
    EXPECT_EQ(original.present, loaded.present);
    // Only keys are stored; the frames between come back empty until a
    // rebuild derives them again.
    if (original.present)
      EXPECT_EQ(0, std::memcmp(&original, &loaded, sizeof(ViewKey)));
    else
      EXPECT_EQ(0.0, loaded.view.eye.x);
  }
  // After the rebuild, every derived frame matches the original bit for bit.
  ASSERT_EQ(S_OK, read->RebuildFrames());
  for (ULONG k = 0; k <= 20; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(0, std::memcmp(&a.Slot(k)->view, &read->Slot(k)->view, sizeof(ViewDefinition)));
  }
  // Write, read, rebuild and write again gives the same bytes.
  EXPECT_EQ(bytes, Written(*read));
  delete read;
}

TEST(ViewAnimationRecord, TheKeyCountIsRecountedBeforeWriting) {
  const ViewDefinition front = *StandardView(2);
  // Two keys stored for the same frame: the second replaces the first.
  RecordBytes bytes = Head(80 + 2 * 212, 2, 0, 2);
  AppendKey(bytes, 1, CopyViewAsKey(front), 1);
  AppendKey(bytes, 1, CopyViewAsKey(front), 9);
  bytes.U32(0xFFFFFFFF).End();
  ViewAnimation* read = nullptr;
  // The later key (seed 9) wins, and keyCount is recounted to 1.
  ASSERT_EQ(S_OK, ReadRecord(bytes.bytes(), &read));
  ASSERT_NE(nullptr, read);
  EXPECT_EQ(1u, read->keyCount);
  EXPECT_EQ(9, read->Slot(1)->keyData[0]);
  const std::vector<BYTE> written = Written(*read);
  // The written record shrinks to one key: size 292 = 80 + 212.
  RecordBytes expected = Head(80 + 212, 2, 0, 1);
  AppendKey(expected, 1, CopyViewAsKey(front), 9);
  expected.U32(0xFFFFFFFF).End();
  EXPECT_EQ(expected.bytes(), written);
  delete read;
}

TEST(ViewAnimationRecord, DamagedRecordsFailWithoutAnObject) {
  const ViewDefinition key = CopyViewAsKey(*StandardView(0));
  auto withKeys = [&](RecordBytes bytes, std::vector<ULONG> frames, bool terminate) {
    for (ULONG f : frames) AppendKey(bytes, f, key, 0);
    if (terminate) bytes.U32(0xFFFFFFFF).End();
    return bytes.bytes();
  };
  std::vector<BYTE> cutInsideKey = withKeys(Head(80 + 212, 3, 0, 1), {2}, true);
  // 88 bytes of head and size, then 104 more, so the stream ends partway into the 212-byte key.
  cutInsideKey.resize(4 + 4 + 80 + 4 + 100);
  std::vector<BYTE> noEndByte = withKeys(Head(80 + 212, 3, 0, 1), {2}, true);
  // Drops only the final end byte; the terminator stays.
  noEndByte.pop_back();
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
  } cases[] = {
      {"frame index past lastFrame", withKeys(Head(80 + 212, 3, 0, 1), {4}, true)},
      {"lastFrame 0xFFFFFFFF", withKeys(Head(80 + 212, 0xFFFFFFFF, 0, 1), {7}, true)},
      {"lastFrame past the cap", withKeys(Head(80, kMaxViewAnimationFrame + 1, 0, 0), {}, true)},
      {"stream ends inside the keys", cutInsideKey},
      {"stream ends before the terminator", withKeys(Head(80 + 424, 3, 0, 2), {0, 1}, false)},
      {"no end byte", noEndByte},
      {"size 0", withKeys(Head(0, 3, 0, 0), {}, true)},
      {"size that does not match the key count", withKeys(Head(80 + 212, 3, 0, 2), {0, 1}, true)},
      {"more keys than stored", withKeys(Head(80 + 212, 3, 0, 1), {0, 1}, true)},
      {"key count above the frames", withKeys(Head(80 + 5 * 212, 3, 0, 5), {0, 1, 2, 3}, true)},
      {"first frame past the last", withKeys(Head(80, 3, 4, 0), {}, true)},
      {"stream ends inside the fields", Head(80, 3, 0, 0).bytes()},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Head(80, ...) is 88 bytes; cutting 20 leaves 68, which ends inside the six doubles, before
    // any key.
    if (std::string(c.what) == "stream ends inside the fields") c.bytes.resize(c.bytes.size() - 20);
    // A non-null start value shows that a failed read hands back null instead of leaving the
    // pointer as it was.
    ViewAnimation* read = reinterpret_cast<ViewAnimation*>(&c);
    EXPECT_NE(S_OK, ReadRecord(c.bytes, &read));
    EXPECT_EQ(nullptr, read);
  }
}

TEST(ViewAnimationRecord, AFailedRecordIsSkippedByTheNextRead) {
  // A failed body is followed by a u32 that the holder drops; the record
  // after it reads as usual.
  RecordBytes bytes = Head(80, 0, 0, 0);
  bytes.U32(0);  // the key index 0 where the stored count allows none
  // Zero for both words: the key index, then the word the holder drops.
  bytes.U32(0);
  // No view, no data and no path give one slot and no keys. It is written as the record that
  // follows.
  ViewAnimation a(nullptr, 0, nullptr, nullptr, nullptr);
  const std::vector<BYTE> good = Written(a);
  bytes.Append(good);
  MemoryStream in(bytes.bytes());
  GraphicRecord first;
  EXPECT_EQ(E_FAIL, first.Read(in, nullptr));
  EXPECT_EQ(nullptr, first.object());
  GraphicRecord second;
  // The second read succeeding shows the first one stopped right after the dropped word.
  ASSERT_EQ(S_OK, second.Read(in, nullptr));
  ViewAnimation* read = static_cast<ViewAnimation*>(second.TakeObject());
  ASSERT_NE(nullptr, read);
  EXPECT_EQ(1u, read->slotCount());
  delete read;
  // A null animation is refused with E_POINTER.
  EXPECT_EQ(E_POINTER, WriteViewAnimationRecord(in, nullptr));
}

}  // namespace
