// Reads arbitrary bytes as a graphic record stream: records one after another
// until one fails, every type included. What a record delivers is used as its
// callers use it (strips walked, edge lines built, the buffer written back)
// and then given back, so that the sanitizers see every array access and
// every leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/com.h"
#include "services/obrant/graphics/geometry_buffer.h"
#include "services/obrant/graphics/geometry_node.h"
#include "services/obrant/graphics/graphic_record.h"
#include "services/obrant/graphics/graphic_record_type.h"
#include "services/obrant/graphics/primitive_reader.h"
#include "services/obrant/graphics/view_animation.h"
#include "services/obrant/startup.h"

namespace {

constexpr int kMostRecords = 64;

volatile double g_sink;

// Touches every element of the strip as the enumerator and the edge-line
// builder would, by the format the reader derived.
void TouchStrip(const GeometryBuffer& view, ULONG format) {
  const ULONG n = view.vertexCount;
  const ULONG stride = (format & kReaderTwoCoordinates) ? 2 : 3;
  double sum = 0;
  for (ULONG i = 0; i < n * stride; ++i) sum += view.coordinates[i];
  if ((format & kReaderVertexNormals) && view.normals != nullptr)
    for (ULONG i = 0; i < 3 * n; ++i) sum += view.normals[i];
  if ((format & kReaderStripNormals) && view.normals != nullptr)
    for (ULONG i = 0; i < 3; ++i) sum += view.normals[i];
  if ((format & kReaderTexture) && view.textureCoordinates != nullptr)
    for (ULONG i = 0; i < 2 * n; ++i) sum += view.textureCoordinates[i];
  if ((format & kReaderColours) && view.colours != nullptr)
    for (ULONG i = 0; i < ((format & kReaderRgba) ? 4 : 3) * n; ++i) sum += view.colours[i];
  if ((format & kReaderEdgeFlags) && view.edgeFlags != nullptr)
    for (ULONG i = 0; i < n; ++i) sum += view.edgeFlags[i];
  g_sink = sum;
}

void UseBuffer(const GeometryBuffer* buffer) {
  if (buffer == nullptr) return;
  PrimitiveReader reader;
  reader.Bind(buffer);
  while (PrimitiveReader* strip = reader.NextStrip()) TouchStrip(strip->view(), reader.format());
  GeometryBuffer scratch;
  if (const GeometryBuffer* lines = buffer->EdgeLines(&scratch)) {
    GeometryBuffer copy;
    copy.CopyPacked(lines);
  }
  IStream* out = nullptr;
  if (CreateStreamOnHGlobal(nullptr, TRUE, &out) != S_OK) return;
  GraphicRecord writer;
  writer.Write(out, kGeometryBufferRecord, kGraphicRecordVersion, const_cast<GeometryBuffer*>(buffer), 0);
  out->Release();
}

// Derives every frame, samples every channel and writes the animation back,
// as a caller of a loaded path would.
void UseViewAnimation(ViewAnimation* animation) {
  if (animation == nullptr) return;
  animation->RebuildFrames();
  for (ULONG index = 0; index < kViewChannelCount; ++index) {
    SampleArray* samples = nullptr;
    animation->SampleChannel(index, &samples);
    const ULONG dimension = index == kOffsetChannel ? 2 : index == kScaleChannel ? 1 : 3;
    double sum = 0;
    if (samples != nullptr)
      for (ULONG i = 0; i < samples->count * dimension; ++i) sum += samples->data[i];
    g_sink = sum;
  }
  IStream* out = nullptr;
  if (CreateStreamOnHGlobal(nullptr, TRUE, &out) != S_OK) return;
  GraphicRecord writer;
  writer.Write(out, kViewAnimationRecord, kGraphicRecordVersion, animation, 0);
  out->Release();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A registry of its own that does not exist: every setting is its default.
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/vnfacet-fuzz-registry-" +
                     std::to_string(getpid()) + ".txt";
  setenv("VNFACET_REGISTRY", path.c_str(), 1);
  StartServices();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IStream* stream = nullptr;
  if (CreateStreamOnHGlobal(nullptr, TRUE, &stream) != S_OK) return 0;
  ULONG written = 0;
  if (size != 0) stream->Write(data, ULONG(size), &written);
  LARGE_INTEGER start;
  start.QuadPart = 0;
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  for (int i = 0; i < kMostRecords; ++i) {
    GraphicRecord record;
    if (record.Read(stream, nullptr) != S_OK) break;
    switch (record.type()) {
      case kGeometryBufferRecord: {
        GeometryBuffer* buffer = static_cast<GeometryBuffer*>(record.object());
        UseBuffer(buffer);
        FreeGeometryBuffer(buffer);
        break;
      }
      case kGeometryNodeRecord: {
        GeometryNode* node = static_cast<GeometryNode*>(record.object());
        if (node != nullptr && node->kind == kGeometryBufferType) {
          UseBuffer(static_cast<GeometryBuffer*>(node->data));
          FreeGeometryBuffer(static_cast<GeometryBuffer*>(node->data));
        }
        break;
      }
      case kGeometryNodeListRecord: {
        GeometryNode* head = static_cast<GeometryNode*>(record.object());
        for (GeometryNode* node = head; node != nullptr; node = node->next)
          if (node->kind == kGeometryBufferType) UseBuffer(static_cast<GeometryBuffer*>(node->data));
        FreeGeometryList(head);
        break;
      }
      case kViewAnimationRecord: {
        // The holder does not own a view animation: its reader's caller does.
        ViewAnimation* animation = static_cast<ViewAnimation*>(record.TakeObject());
        UseViewAnimation(animation);
        delete animation;
        break;
      }
      default:
        break;
    }
  }
  stream->Release();
  return 0;
}
