#include "services/obrant/block_inflater.h"

#include <libdeflate.h>

namespace {

void FreeDecompressor(void* decompressor) {
  libdeflate_free_decompressor(static_cast<libdeflate_decompressor*>(decompressor));
}

// A decompressor keeps no state from one block to the next, and a document
// opens hundreds of streams: each thread makes one at its first block and
// keeps it until it ends, rather than each stream making and freeing its
// own (an allocation and a free of several pages per stream).
ThreadSlot g_decompressors(FreeDecompressor);

}  // namespace

ThreadSlot& ThreadDecompressors() { return g_decompressors; }

HRESULT BlockInflater::Inflate(const BYTE* stored, ULONG storedLength, BYTE* target, ULONG rawLength) {
  auto* decompressor = static_cast<libdeflate_decompressor*>(g_decompressors.Get());
  bool kept = decompressor != nullptr;
  if (!kept) {
    decompressor = libdeflate_alloc_decompressor();
    if (decompressor == nullptr) return E_OUTOFMEMORY;
    // A thread that cannot keep it uses it for this block alone.
    kept = g_decompressors.Set(decompressor);
  }
  // Without an actual-size result the decompressor insists on exactly
  // rawLength bytes: a block that inflates to more or to fewer fails.
  libdeflate_result result = libdeflate_zlib_decompress(decompressor, stored, storedLength, target, rawLength, nullptr);
  if (!kept) libdeflate_free_decompressor(decompressor);
  return result == LIBDEFLATE_SUCCESS ? S_OK : E_FAIL;
}
