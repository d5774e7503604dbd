#include "services/obrant/block_inflater.h"

#include <libdeflate.h>

namespace {

// A decompressor keeps no state from one block to the next, and a document
// opens hundreds of streams: each thread makes one at its first block and
// keeps it until it ends, rather than each stream making and freeing its
// own (an allocation and a free of several pages per stream).
class ThreadDecompressor {
 public:
  ThreadDecompressor() = default;
  ~ThreadDecompressor() {
    if (decompressor_ != nullptr) libdeflate_free_decompressor(decompressor_);
  }
  ThreadDecompressor(const ThreadDecompressor&) = delete;
  ThreadDecompressor& operator=(const ThreadDecompressor&) = delete;

  // NULL when it cannot be made; tried again at the next block.
  libdeflate_decompressor* Get() {
    if (decompressor_ == nullptr) decompressor_ = libdeflate_alloc_decompressor();
    return decompressor_;
  }

 private:
  libdeflate_decompressor* decompressor_ = nullptr;
};

thread_local ThreadDecompressor TheThreadDecompressor;

}  // namespace

HRESULT BlockInflater::Inflate(const BYTE* stored, ULONG storedLength, BYTE* target, ULONG rawLength) {
  libdeflate_decompressor* decompressor = TheThreadDecompressor.Get();
  if (decompressor == nullptr) return E_FAIL;
  // Without an actual-size result the decompressor insists on exactly
  // rawLength bytes: a block that inflates to more or to fewer fails.
  libdeflate_result result = libdeflate_zlib_decompress(decompressor, stored, storedLength, target, rawLength, nullptr);
  return result == LIBDEFLATE_SUCCESS ? S_OK : E_FAIL;
}
