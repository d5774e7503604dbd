// The block format checked from outside: Python's zlib reads what
// GCompressedStream writes, and writes what it reads
// (compressed_block_fixture.py beside this file).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "services/obrant/gcompressed_stream.h"
#include "tests/services/obrant/stream_fixture.h"
#include "tests/support/scratch_folder.h"

namespace {

using vnf_test::ByteStream;

// Each test gets its own scratch folder for the files handed to the Python fixture. Put and Get
// use binary mode, so zero bytes and line ends cross between strings and files unchanged.
class BlockFormat : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return scratch_.PathOf(name); }

  // The script is found in the directory of this source file, taken from __FILE__. The result is
  // std::system's raw status, which is 0 only when python3 ran and the script exited with 0.
  static int RunFixture(const std::string& arguments) {
    const std::string source = __FILE__;
    const std::string script = source.substr(0, source.rfind('/')) + "/compressed_block_fixture.py";
    return std::system(("python3 '" + script + "' " + arguments).c_str());
  }

  static void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  vnf_test::ScratchFolder scratch_{"vnf-blocks"};
};

// Positions and normals of a tessellated wavy sheet, as render caches hold
// them, with a little noise that keeps zlib from finding long repeats.
std::string VertexData(size_t vertices) {
  // Each vertex is six floats, so 24 bytes: 20,000 vertices make 480,000 bytes.
  std::string bytes;
  bytes.reserve(vertices * 24);
  uint32_t noise = 12345;
  for (size_t i = 0; i < vertices; ++i) {
    // u runs across 300 columns and v counts rows. For example, i = 301 gives u = 1/300 and v =
    // 1/300.
    const float u = float(i % 300) / 300.0f;
    const float v = float(i / 300) / 300.0f;
    // A linear congruential step. Its top byte, scaled by 1e-6, nudges the height, so neighbouring
    // rows differ slightly.
    noise = noise * 1103515245u + 12345u;
    const float values[6] = {u, v, 0.1f * std::sin(6.0f * u) * std::cos(4.0f * v) + float(noise >> 24) * 1e-6f,
                             0.0f, 0.0f, 1.0f};
    bytes.append(reinterpret_cast<const char*>(values), sizeof values);
  }
  return bytes;
}

TEST_F(BlockFormat, PythonInflatesWhatTheStreamWroteBlockByBlock) {
  const std::string vertices = VertexData(20000);
  std::string noise(70000, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 2654435761u) >> 13);
  // inner keeps its own reference, so its bytes can still be taken after the compressed stream's
  // Release writes the final block and trailer.
  ByteStream* inner = new ByteStream;
  GCompressedStream* stream = new GCompressedStream(inner);
  stream->AddRef();
  ASSERT_EQ(stream->Write(vertices.data(), ULONG(vertices.size()), nullptr), S_OK);
  // The Commit closes the vertex data. Its 480,000 bytes leave as seven full blocks of 65,536 and
  // one block of 21,248, so the noise starts a new block.
  ASSERT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
  ASSERT_EQ(stream->Write(noise.data(), ULONG(noise.size()), nullptr), S_OK);
  // The 70,000 bytes of noise send one full block. The 4,464 bytes left, plus "z", wait until
  // Release writes them and the trailer.
  ASSERT_EQ(stream->Write("z", 1, nullptr), S_OK);
  stream->Release();
  Put(Path("stream"), inner->bytes());
  inner->Release();

  // The fixture inflates each block in turn and writes the concatenated raw bytes to "back".
  ASSERT_EQ(RunFixture("inflate '" + Path("stream") + "' '" + Path("back") + "'"), 0);
  EXPECT_TRUE(Get(Path("back")) == vertices + noise + "z");
}

TEST_F(BlockFormat, StreamReadsWhatPythonWroteBlockByBlock) {
  const std::string vertices = VertexData(40000);  // 960,000 bytes
  Put(Path("raw"), vertices);
  // Blocks of every size class, compressed at the levels 0, 1, 6 and 9.
  ASSERT_EQ(RunFixture("deflate '" + Path("raw") + "' '" + Path("stream") + "' 1 65536 1000 65535 7 40000"), 0);

  ByteStream* inner = new ByteStream(std::make_shared<std::string>(Get(Path("stream"))));
  GCompressedStream* stream = new GCompressedStream(inner);
  stream->AddRef();
  std::string back(vertices.size(), '\0');
  ULONG got = 0;
  // The first Read takes only 100 bytes, so the first block is consumed across two calls and the
  // second Read spans every later block.
  EXPECT_EQ(stream->Read(&back[0], 100, &got), S_OK);
  EXPECT_EQ(stream->Read(&back[100], ULONG(back.size() - 100), &got), S_OK);
  EXPECT_EQ(got, back.size() - 100);
  EXPECT_TRUE(back == vertices);
  char one = 0;
  // A read past the last block meets the trailer and fails.
  EXPECT_EQ(stream->Read(&one, 1, &got), E_FAIL);
  stream->Release();
  inner->Release();
}

}  // namespace
