#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "services/obrant/block_inflater.h"

namespace {

using Bytes = std::vector<BYTE>;

Bytes Compress(const Bytes& raw, int level) {
  uLongf length = compressBound(uLong(raw.size()));
  Bytes stored(length);
  EXPECT_EQ(compress2(stored.data(), &length, raw.data(), uLong(raw.size()), level), Z_OK);
  stored.resize(length);
  return stored;
}

// What the block stream made of zlib's uncompress before: a block is sound
// when it inflates to exactly the size its header gives.
HRESULT ZlibInflate(const Bytes& stored, Bytes* target, ULONG rawLength) {
  uLongf length = rawLength;
  if (uncompress(target->data(), &length, stored.data(), uLong(stored.size())) != Z_OK) return E_FAIL;
  return length == rawLength ? S_OK : E_FAIL;
}

// Runs both inflates on the same block; on success both must give the same
// bytes.
void ExpectSameResult(BlockInflater& inflater, const Bytes& stored, ULONG rawLength, HRESULT expected,
                      const std::string& what) {
  Bytes byZlib(rawLength + 1), byInflater(rawLength + 1);
  HRESULT zlibResult = ZlibInflate(stored, &byZlib, rawLength);
  HRESULT inflaterResult = inflater.Inflate(stored.data(), ULONG(stored.size()), byInflater.data(), rawLength);
  EXPECT_EQ(zlibResult, expected) << what;
  EXPECT_EQ(inflaterResult, zlibResult) << what;
  if (SUCCEEDED(zlibResult) && SUCCEEDED(inflaterResult)) {
    EXPECT_EQ(byInflater, byZlib) << what;
  }
}

Bytes SampleRaw(size_t size) {
  Bytes raw(size);
  std::mt19937 random(7);
  // Runs and noise, so that the streams hold literals, matches and both
  // block kinds.
  for (size_t i = 0; i < size; ++i) raw[i] = BYTE(i % 1000 < 600 ? (i / 17) % 13 : random());
  return raw;
}

TEST(BlockInflater, AgreesWithUncompressOnEveryCaseTheStreamDistinguishes) {
  const Bytes raw = SampleRaw(65536);
  const Bytes sound = Compress(raw, Z_DEFAULT_COMPRESSION);
  const ULONG n = ULONG(raw.size());
  auto changed = [&](size_t at, BYTE mask) {
    Bytes b = sound;
    b[at] ^= mask;
    return b;
  };
  auto cut = [&](size_t keep) { return Bytes(sound.begin(), sound.begin() + long(keep)); };
  Bytes trailing = sound;
  trailing.insert(trailing.end(), {1, 2, 3, 4});
  // A zlib header with a 64 KiB window (CINFO 8), its check bits mended.
  Bytes wideWindow = sound;
  wideWindow[0] = 0x88;
  wideWindow[1] = BYTE(wideWindow[1] & 0xE0);
  wideWindow[1] = BYTE(wideWindow[1] + (31 - (0x88 * 256 + wideWindow[1]) % 31) % 31);
  // A preset dictionary asked for (FDICT), check bits mended.
  Bytes dictionary = sound;
  dictionary[1] = BYTE((dictionary[1] & 0xC0) | 0x20);
  dictionary[1] = BYTE(dictionary[1] + (31 - (dictionary[0] * 256 + dictionary[1]) % 31) % 31);

  struct Case {
    const char* what;
    Bytes stored;
    ULONG rawLength;
    HRESULT expected;
  } cases[] = {
      {"sound", sound, n, S_OK},
      {"stored level 0", Compress(raw, 0), n, S_OK},
      {"best level", Compress(raw, 9), n, S_OK},
      {"one byte", Compress(Bytes{42}, 6), 1, S_OK},
      {"bytes after the stream", trailing, n, S_OK},
      {"size one below", sound, n - 1, E_FAIL},
      {"size far below", sound, 100, E_FAIL},
      {"size one above", sound, n + 1, E_FAIL},
      {"size far above", sound, 2 * n, E_FAIL},
      {"bad checksum", changed(sound.size() - 1, 0x01), n, E_FAIL},
      {"corrupt data", changed(sound.size() / 2, 0x5A), n, E_FAIL},
      {"bad header check", changed(1, 0x01), n, E_FAIL},
      {"not deflate", changed(0, 0x01), n, E_FAIL},
      {"64 KiB window", wideWindow, n, E_FAIL},
      {"preset dictionary", dictionary, n, E_FAIL},
      {"checksum cut", cut(sound.size() - 2), n, E_FAIL},
      {"data cut", cut(sound.size() / 2), n, E_FAIL},
      {"header only", cut(2), n, E_FAIL},
      {"empty", Bytes{}, n, E_FAIL},
  };
  BlockInflater inflater;
  for (const Case& c : cases) ExpectSameResult(inflater, c.stored, c.rawLength, c.expected, c.what);
}

TEST(BlockInflater, AgreesWithUncompressOnDamagedBlocks) {
  // Random damage of one to four bytes, with the size given right or a
  // little off: whatever zlib made of a block, the inflater makes the same.
  const Bytes raw = SampleRaw(20000);
  const Bytes sound = Compress(raw, Z_DEFAULT_COMPRESSION);
  std::mt19937 random(11);
  BlockInflater inflater;
  for (int round = 0; round < 3000; ++round) {
    Bytes stored = sound;
    for (unsigned k = random() % 4 + 1; k > 0; --k) stored[random() % stored.size()] ^= BYTE(random() % 255 + 1);
    if (random() % 8 == 0) stored.resize(random() % stored.size());
    ULONG rawLength = ULONG(raw.size());
    if (random() % 4 == 0) rawLength = rawLength + ULONG(random() % 5) - 2;
    Bytes byZlib(rawLength + 1), byInflater(rawLength + 1);
    HRESULT zlibResult = ZlibInflate(stored, &byZlib, rawLength);
    ASSERT_EQ(inflater.Inflate(stored.data(), ULONG(stored.size()), byInflater.data(), rawLength), zlibResult)
        << "round " << round;
    if (SUCCEEDED(zlibResult)) {
      ASSERT_EQ(byInflater, byZlib) << "round " << round;
    }
  }
}

}  // namespace
