/*
 * Reads and writes the body of a view animation record and registers the pair under its record
 * type. Reading builds an empty animation, fills the fixed fields, checks them against each other
 * and against the size word, sizes the key array to lastFrame + 1 slots, and only then places each
 * stored key in its slot, so every frame index can be checked against that array. Writing emits
 * only the present slots, in ascending frame order, with the size and key count taken from them.
 */
#include "services/obrant/graphics/view_animation_record.h"

#include <memory>
#include <new>

#include "services/obrant/graphics/graphic_record_body.h"
#include "services/obrant/graphics/graphic_record_type.h"
#include "services/obrant/graphics/record_io.h"
#include "services/obrant/graphics/view_animation.h"

namespace {

constexpr ULONG kKeyTerminator = 0xFFFFFFFFu;  // i32 -1

// Bytes counted by the size word: the 80 fixed bytes plus 212 per key (frame index and key),
// without the terminator or end byte; 3 keys give 80 + 636 = 716.
ULONGLONG RecordSize(ULONG keyCount) {
  return kViewAnimationFixedBytes + ULONGLONG(kViewAnimationKeyBytes) * keyCount;
}

HRESULT ReadFields(IStream* stream, ViewAnimation* animation) {
  HRESULT hr = ReadU32(stream, &animation->fitClipRange);
  if (hr == S_OK) hr = ReadU32(stream, &animation->spinBuilt);
  if (hr == S_OK) hr = ReadF64(stream, &animation->rate);
  if (hr == S_OK) hr = ReadU32(stream, &animation->lastFrame);
  if (hr == S_OK) hr = ReadU32(stream, &animation->firstFrame);
  if (hr == S_OK) hr = ReadU32(stream, &animation->keyCount);
  if (hr == S_OK) hr = ReadU32(stream, &animation->reserved);
  if (hr == S_OK) hr = ReadBox3(stream, &animation->box);
  return hr;
}

// Keys until the terminator: no more than the stored count, each inside the
// key array.
HRESULT ReadKeys(IStream* stream, ViewAnimation* animation) {
  for (ULONG read = 0;; ++read) {
    ULONG word = 0;
    HRESULT hr = ReadU32(stream, &word);
    if (hr != S_OK) return hr;
    // Any word with the top bit set ends the list, not only -1.
    if (LONG(word) < 0) return S_OK;
    // Checked before the key is read, so at most keyCount keys are taken and Slot never falls past
    // the last slot; a repeated frame overwrites the earlier key.
    if (read == animation->keyCount || word > animation->lastFrame) return E_FAIL;
    ViewKey key;
    hr = ReadViewKey(stream, &key);
    if (hr != S_OK) return hr;
    *animation->Slot(word) = key;
  }
}

ULONG PresentKeys(const ViewAnimation& animation) {
  ULONG count = 0;
  // Both bounds hold, so an animation with no slots counts 0.
  for (ULONG k = 0; k <= animation.lastFrame && k < animation.slotCount(); ++k)
    if (animation.Slot(k)->present) ++count;
  return count;
}

}  // namespace

HRESULT ReadViewAnimationRecord(IStream* stream, USHORT, void** object, IMemAllocator*) {
  *object = nullptr;
  ULONG size = 0;
  HRESULT hr = ReadU32(stream, &size);
  if (hr != S_OK) return hr;
  if (size == 0) return E_FAIL;
  std::unique_ptr<ViewAnimation> animation(new (std::nothrow)
                                               ViewAnimation(nullptr, 0, nullptr, nullptr, nullptr));
  if (animation == nullptr) return E_OUTOFMEMORY;
  hr = ReadFields(stream, animation.get());
  if (hr != S_OK) return hr;
  const ViewAnimation& a = *animation;
  // lastFrame is capped first, so lastFrame + 1 cannot wrap in the key-count test.
  if (a.lastFrame > kMaxViewAnimationFrame || a.firstFrame > a.lastFrame || a.keyCount > a.lastFrame + 1 ||
      size != RecordSize(a.keyCount))
    return E_FAIL;
  if (!animation->keys.SetSize(int(a.lastFrame) + 1, -1)) return E_OUTOFMEMORY;
  animation->needsRebuild = 1;
  hr = ReadKeys(stream, animation.get());
  if (hr == S_OK) hr = ReadEndByte(stream);
  if (hr != S_OK) return hr;
  // The stored count is only an upper bound, and each key's present word comes from the stream, so
  // the count is taken from the slots.
  animation->keyCount = PresentKeys(a);
  *object = animation.release();
  return S_OK;
}

HRESULT WriteViewAnimationRecord(IStream* stream, const void* object) {
  if (object == nullptr) return E_POINTER;
  const ViewAnimation& a = *static_cast<const ViewAnimation*>(object);
  // Counted afresh, so that the size always matches the keys written.
  const ULONG keyCount = PresentKeys(a);
  HRESULT hr = WriteU32(stream, ULONG(RecordSize(keyCount)));
  if (hr == S_OK) hr = WriteU32(stream, a.fitClipRange);
  if (hr == S_OK) hr = WriteU32(stream, a.spinBuilt);
  if (hr == S_OK) hr = WriteF64(stream, a.rate);
  if (hr == S_OK) hr = WriteU32(stream, a.lastFrame);
  if (hr == S_OK) hr = WriteU32(stream, a.firstFrame);
  if (hr == S_OK) hr = WriteU32(stream, keyCount);
  if (hr == S_OK) hr = WriteU32(stream, a.reserved);
  if (hr == S_OK) hr = WriteBox3(stream, a.box);
  for (ULONG k = 0; hr == S_OK && k <= a.lastFrame && k < a.slotCount(); ++k) {
    const ViewKey& key = *a.Slot(k);
    if (!key.present) continue;
    hr = WriteU32(stream, k);
    if (hr == S_OK) hr = WriteViewKey(stream, key);
  }
  if (hr == S_OK) hr = WriteU32(stream, kKeyTerminator);
  if (hr == S_OK) hr = WriteEndByte(stream);
  return hr;
}

void RegisterViewAnimationRecord() {
  RegisterGraphicRecordBody(kViewAnimationRecord, {ReadViewAnimationRecord, WriteViewAnimationRecord, nullptr});
}
