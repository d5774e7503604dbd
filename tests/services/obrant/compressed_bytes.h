// The stored form of bytes, as a compressed stream over an in-memory stream
// writes it: the input of the read-side tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "services/obrant/gcompressed_stream.h"
#include "tests/services/obrant/stream_fixture.h"

namespace vnf_test {

inline std::string CompressedBytes(const std::string& bytes) {
  ByteStream* inner = new ByteStream;
  GCompressedStream* stream = new GCompressedStream(inner);
  stream->AddRef();
  EXPECT_EQ(stream->Write(bytes.data(), ULONG(bytes.size()), nullptr), S_OK);
  stream->Release();
  const std::string stored = inner->bytes();
  inner->Release();
  return stored;
}

}  // namespace vnf_test
