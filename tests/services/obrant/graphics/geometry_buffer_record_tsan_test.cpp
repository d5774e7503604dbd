// Two threads read buffer records at once. Each record resets the shared
// "GDATA" scratch and fills it, and takes its buffer object from the element
// pool, so the readers must take turns under the geometry lock.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "services/obrant/graphics/geometry_buffer.h"
#include "services/obrant/graphics/graphic_record.h"
#include "services/obrant/graphics/graphic_record_type.h"
#include "tests/support/record_bytes.h"

using vnf_test::MemoryStream;

namespace {

constexpr int kRecords = 40;
constexpr ULONG kVertices = 500;

// Records whose every coordinate names its thread, record and vertex.
std::vector<BYTE> RecordsOf(int thread) {
  MemoryStream stream;
  for (int r = 0; r < kRecords; ++r) {
    std::vector<double> coordinates(3 * kVertices);
    for (ULONG i = 0; i < coordinates.size(); ++i) coordinates[i] = thread * 1e7 + r * 1e4 + i;
    GeometryBuffer buffer;
    buffer.vertexCount = kVertices;
    buffer.flags = 3;
    buffer.coordinates = coordinates.data();
    GraphicRecord writer;
    writer.Write(stream, kGeometryBufferRecord, kGraphicRecordVersion, &buffer, 0);
  }
  return stream.Bytes();
}

// The number of records that did not read back as written.
int ReadAll(int thread, const std::vector<BYTE>& bytes) {
  MemoryStream stream(bytes);
  int wrong = 0;
  for (int r = 0; r < kRecords; ++r) {
    GraphicRecord record;
    if (record.Read(stream, nullptr) != S_OK) {
      ++wrong;
      continue;
    }
    GeometryBuffer* buffer = static_cast<GeometryBuffer*>(record.object());
    for (ULONG i = 0; i < 3 * kVertices; ++i) {
      if (buffer->coordinates[i] != thread * 1e7 + r * 1e4 + i) {
        ++wrong;
        break;
      }
    }
    FreeGeometryBuffer(buffer);
  }
  return wrong;
}

TEST(GeometryBufferRecordConcurrency, TwoThreadsReadThroughGDataAtOnce) {
  const std::vector<BYTE> first = RecordsOf(1);
  const std::vector<BYTE> second = RecordsOf(2);
  int wrong[2] = {-1, -1};
  std::thread a([&] { wrong[0] = ReadAll(1, first); });
  std::thread b([&] { wrong[1] = ReadAll(2, second); });
  a.join();
  b.join();
  EXPECT_EQ(0, wrong[0]);
  EXPECT_EQ(0, wrong[1]);
}

}  // namespace
