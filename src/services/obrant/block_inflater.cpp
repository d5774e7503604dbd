#include "services/obrant/block_inflater.h"

#include <libdeflate.h>

BlockInflater::BlockInflater() : decompressor_(nullptr) {}

BlockInflater::~BlockInflater() {
  if (decompressor_ != nullptr) libdeflate_free_decompressor(decompressor_);
}

HRESULT BlockInflater::Inflate(const BYTE* stored, ULONG storedLength, BYTE* target, ULONG rawLength) {
  if (decompressor_ == nullptr) decompressor_ = libdeflate_alloc_decompressor();
  if (decompressor_ == nullptr) return E_FAIL;
  // Without an actual-size result the decompressor insists on exactly
  // rawLength bytes: a block that inflates to more or to fewer fails.
  libdeflate_result result = libdeflate_zlib_decompress(decompressor_, stored, storedLength, target, rawLength, nullptr);
  return result == LIBDEFLATE_SUCCESS ? S_OK : E_FAIL;
}
