// Records of types 1 to 4 written into the streams of a real compound file
// and read back, as the geometry streams of a render cache are laid out: a
// "Cache%lu" storage with a stream of buffer records and a stream holding one
// node list. The streams are compressed, as in a document's own "Cache%lu"
// storages, or plain, as inside the unified cache image.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <vector>

#include "platform/storage.h"
#include "services/obrant/graphics/geometry_buffer.h"
#include "services/obrant/graphics/geometry_node.h"
#include "services/obrant/graphics/graphic_record.h"
#include "services/obrant/graphics/graphic_record_type.h"
#include "services/obrant/gcompressed_stream.h"
#include "services/obrant/storage_helpers.h"
#include "tests/support/com_ref.h"
#include "tests/support/compound_file_builder.h"
#include "tests/support/record_bytes.h"

using vnf_test::ComRef;
using vnf_test::CompoundFileBuilder;
using vnf_test::MemoryStream;

namespace {

// kCreate makes the root docfile and the "Cache1" storage; kRead opens the child storages and
// streams exclusive for reading.
constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kRead = STGM_READ | STGM_SHARE_EXCLUSIVE;
// How the FacetReader opens a document; its children are opened exclusive.
constexpr DWORD kDocumentRead = STGM_READ | STGM_TRANSACTED | STGM_SHARE_DENY_NONE;

// A face buffer of one strip of n vertices with normals, texture
// coordinates and edge flags, and a closing separator; large enough values
// of n take the stream past the mini-stream cutoff.
struct FaceBuffer {
  // Vertex i sits at (offset + i, i % 2, 0.5 i) with normal (0, 0, 1), texture (i / n, i % 2) and
  // edge flag 3. For n = 4 the arrays hold 15 doubles, 15 normal floats, 10 texture floats and 5
  // edge bytes once the separator is added.
  FaceBuffer(ULONG n, double offset) {
    for (ULONG i = 0; i < n; ++i) {
      coordinates.insert(coordinates.end(), {offset + i, double(i % 2), 0.5 * i});
      normals.insert(normals.end(), {0, 0, 1});
      texture.insert(texture.end(), {float(i) / n, float(i % 2)});
      edges.push_back(3);
    }
    // The separator vertex has DBL_MAX coordinates, a zero normal and texture, and edge flag 0; it
    // is counted in vertexCount, hence n + 1.
    coordinates.insert(coordinates.end(), {DBL_MAX, DBL_MAX, DBL_MAX});
    normals.insert(normals.end(), {0, 0, 0});
    texture.insert(texture.end(), {0, 0});
    edges.push_back(0);
    buffer.vertexCount = n + 1;
    buffer.stripCount = 1;
    buffer.flags = 0x153;
    // The buffer points into the vectors, so a FaceBuffer must not be copied or have its vectors
    // grow after construction; the tests only pass FaceBuffers by pointer.
    buffer.coordinates = coordinates.data();
    buffer.normals = normals.data();
    buffer.textureCoordinates = texture.data();
    buffer.edgeFlags = edges.data();
  }
  std::vector<double> coordinates;
  std::vector<float> normals, texture;
  std::vector<BYTE> edges;
  GeometryBuffer buffer;
};

// Compares the counts, then each array byte for byte over the lengths a.Sizes() gives, so b must
// hold at least as many bytes as a. Flags are left out because the reader returns them with extra
// bits (see ReadCache).
bool SameArrays(const GeometryBuffer& a, const GeometryBuffer& b) {
  const GeometryArraySizes sizes = a.Sizes();
  return a.vertexCount == b.vertexCount && a.stripCount == b.stripCount &&
         std::memcmp(a.coordinates, b.coordinates, sizes.coordinates) == 0 &&
         std::memcmp(a.normals, b.normals, sizes.normals) == 0 &&
         std::memcmp(a.textureCoordinates, b.textureCoordinates, sizes.textureCoordinates) == 0 &&
         std::memcmp(a.edgeFlags, b.edgeFlags, sizes.edgeFlags) == 0;
}

// Written with sizeof kBlob, so the terminating zero travels with the text: 30 bytes in all.
const char kBlob[] = "a blob inside a compound file";

enum class Layout { kCompressed, kPlain };

// A stream of the storage, made (create set) or opened, in the layout; the
// compressed form writes its trailer when it is released.
ComRef<IStream> RecordStream(IStorage* storage, const char* name, Layout layout, BOOL create) {
  // Plain streams are opened or created as they are; the compressed layout goes through
  // CreateCompressedStream with the same name and create flag.
  if (layout == Layout::kPlain) return ComRef<IStream>(OpenOrCreateStream(storage, name, create));
  return ComRef<IStream>(CreateCompressedStream(storage, name, create));
}

// Writes the records of every type into the streams of a "Cache1" storage.
void WriteCache(IStorage* root, Layout layout, const std::vector<FaceBuffer*>& faces) {
  // One ComRef is reused for the four streams in turn, each made in the new "Cache1" storage.
  ComRef<IStorage> cache;
  ASSERT_EQ(S_OK, root->CreateStorage(u"Cache1", kCreate, 0, 0, cache.Out()));
  ComRef<IStream> stream;
  stream = RecordStream(cache.Get(), "Blob", layout, TRUE);
  ASSERT_TRUE(stream);
  GraphicRecord writer;
  ASSERT_EQ(S_OK, writer.Write(stream.Get(), kBlobRecord, kGraphicRecordVersion, const_cast<char*>(kBlob),
                               sizeof kBlob));
  stream = RecordStream(cache.Get(), "L0-T0", layout, TRUE);
  ASSERT_TRUE(stream);
  // Buffer records follow each other in L0-T0 in the order of faces: small, large, medium.
  // ReadCache reads them back in that order and expects E_FAIL once they are used up.
  for (FaceBuffer* face : faces)
    ASSERT_EQ(S_OK, writer.Write(stream.Get(), kGeometryBufferRecord, kGraphicRecordVersion, &face->buffer, 0));
  Box3 box(Vector3(-1, -1, -1));
  box.max = Vector3(1, 1, 1);
  // One node holds the small buffer and the ±1 box, with id 5 and 9 as its first slot; ReadCache
  // checks node->id, node->slots[0] and box->max.z against these.
  GeometryNode single(70, &faces[0]->buffer, &box, 5, 0, 9);
  stream = RecordStream(cache.Get(), "Node", layout, TRUE);
  ASSERT_TRUE(stream);
  ASSERT_EQ(S_OK, writer.Write(stream.Get(), kGeometryNodeRecord, kGraphicRecordVersion, &single, 0));
  single.Clear();
  std::vector<GeometryNode> nodes;
  // The next pointers are set only once every node is in place, and any later growth of the vector
  // would leave them dangling.
  nodes.reserve(faces.size());
  for (size_t i = 0; i < faces.size(); ++i) nodes.emplace_back(70, &faces[i]->buffer, nullptr, ULONG(10 + i), 0, 0);
  // Chains the nodes in the order of faces; the last keeps a null next, which ends the list the
  // reader rebuilds.
  for (size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i].next = &nodes[i + 1];
  const ULONG slots[3] = {0, 3, 0};
  // Only the last node gets these three slots; ReadCache expects GetSlot to give 3 for it and 0
  // for the nodes built with 0.
  nodes.back().SetSlots(3, slots);
  stream = RecordStream(cache.Get(), "L0-T1", layout, TRUE);
  ASSERT_TRUE(stream);
  // The list is written as one record from its head, so the whole chain lands in the single L0-T1
  // stream.
  ASSERT_EQ(S_OK, writer.Write(stream.Get(), kGeometryNodeListRecord, kGraphicRecordVersion, &nodes[0], 0));
}

void ReadCache(IStorage* root, Layout layout, const std::vector<FaceBuffer*>& faces) {
  ComRef<IStorage> cache;
  // Checks the four streams in the order WriteCache made them, each through a freshly opened
  // stream.
  ASSERT_EQ(S_OK, root->OpenStorage(u"Cache1", nullptr, kRead, nullptr, 0, cache.Out()));
  ComRef<IStream> stream;
  GraphicRecord record;

  stream = RecordStream(cache.Get(), "Blob", layout, FALSE);
  ASSERT_TRUE(stream);
  ASSERT_EQ(S_OK, record.Read(stream.Get(), nullptr));
  ASSERT_EQ(sizeof kBlob, record.size());
  EXPECT_EQ(0, std::memcmp(kBlob, record.data(), sizeof kBlob));

  stream = RecordStream(cache.Get(), "L0-T0", layout, FALSE);
  ASSERT_TRUE(stream);
  for (FaceBuffer* face : faces) {
    ASSERT_EQ(S_OK, record.Read(stream.Get(), nullptr));
    ASSERT_EQ(kGeometryBufferRecord, record.type());
    GeometryBuffer* read = static_cast<GeometryBuffer*>(record.object());
    EXPECT_TRUE(SameArrays(face->buffer, *read));
    // The reader hands back flags with bits set beyond the 0x153 that FaceBuffer wrote, which is
    // why SameArrays leaves flags out.
    EXPECT_EQ(0xA0000153u, read->flags);
    FreeGeometryBuffer(read);
  }
  // With all three records read the stream is at its end, and the next read fails with E_FAIL as
  // an empty header does.
  EXPECT_EQ(E_FAIL, record.Read(stream.Get(), nullptr));

  stream = RecordStream(cache.Get(), "Node", layout, FALSE);
  ASSERT_TRUE(stream);
  ASSERT_EQ(S_OK, record.Read(stream.Get(), nullptr));
  GeometryNode* node = static_cast<GeometryNode*>(record.object());
  ASSERT_NE(nullptr, node);
  EXPECT_EQ(5u, node->id);
  EXPECT_EQ(9u, node->slots[0]);
  ASSERT_NE(nullptr, node->box);
  EXPECT_EQ(1.0, node->box->max.z);
  // The test frees the buffer behind node->data itself, as it does for each buffer record above.
  EXPECT_TRUE(SameArrays(faces[0]->buffer, *static_cast<GeometryBuffer*>(node->data)));
  FreeGeometryBuffer(static_cast<GeometryBuffer*>(node->data));

  stream = RecordStream(cache.Get(), "L0-T1", layout, FALSE);
  ASSERT_TRUE(stream);
  ASSERT_EQ(S_OK, record.Read(stream.Get(), nullptr));
  GeometryNode* head = static_cast<GeometryNode*>(record.object());
  size_t count = 0;
  // count both indexes faces and bounds the walk, so a list longer than three fails the ASSERT_LT
  // instead of running on.
  for (GeometryNode* n = head; n != nullptr; n = n->next, ++count) {
    ASSERT_LT(count, faces.size());
    EXPECT_EQ(10 + count, n->id);
    EXPECT_TRUE(SameArrays(faces[count]->buffer, *static_cast<GeometryBuffer*>(n->data)));
    EXPECT_EQ(count + 1 == faces.size() ? 3u : 0u, n->GetSlot(-1, 0xFFFFFFFF));
  }
  EXPECT_EQ(faces.size(), count);
  // FreeGeometryList is given only the head; the nodes after it are reached through next.
  FreeGeometryList(head);
}

TEST(GraphicRecordCompoundFile, EveryTypeReadsBackFromTheStreamsOfADocument) {
  // small stays tiny. large holds 4001 vertices whose coordinates alone take 4001 × 24 = 96024
  // bytes, far past the 4096-byte mini-stream cutoff. medium has 151 × 24 = 3624 coordinate bytes.
  // The distinct offsets keep their coordinates apart.
  FaceBuffer small(4, 0), large(4000, 100), medium(150, 5000);
  const std::vector<FaceBuffer*> faces = {&small, &large, &medium};
  struct Case {
    Layout layout;
    ULONG sectorBytes;
  } cases[] = {{Layout::kCompressed, 512}, {Layout::kCompressed, 4096}, {Layout::kPlain, 512}, {Layout::kPlain, 4096}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.layout == Layout::kPlain ? "plain " : "compressed ") << c.sectorBytes);
    const ULONG sectorBytes = c.sectorBytes;
    ComRef<ILockBytes> bytes;
    ASSERT_EQ(S_OK, CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Out()));
    {
      // The writing root lives in its own block, so it is committed and released before the same
      // bytes are opened again with kDocumentRead.
      ComRef<IStorage> root;
      // Version 1 options carry the case's sector size and no template file.
      STGOPTIONS options = {1, 0, sectorBytes, nullptr};
      ASSERT_EQ(S_OK, StgCreateDocfileOnILockBytesEx(bytes.Get(), kCreate, &options, root.Out()));
      WriteCache(root.Get(), c.layout, faces);
      ASSERT_EQ(S_OK, root->Commit(0));
    }
    ComRef<IStorage> root;
    ASSERT_EQ(S_OK, StgOpenStorageOnILockBytes(bytes.Get(), nullptr, kDocumentRead, nullptr, 0, root.Out()));
    {
      // The compressed form ends with its trailer; the plain one with the
      // last buffer's edge flags (the separator's 0) and end byte.
      ComRef<IStorage> cache(OpenOrCreateStorage(root.Get(), "Cache1", FALSE));
      ComRef<IStream> inner(OpenOrCreateStream(cache.Get(), "L0-T0", FALSE));
      ASSERT_TRUE(inner);
      LARGE_INTEGER back;
      // Seeks four bytes back from the end of L0-T0, opened plain in both layouts so the bytes are
      // seen as stored.
      back.QuadPart = -4;
      ASSERT_EQ(S_OK, inner->Seek(back, STREAM_SEEK_END, nullptr));
      BYTE tail[4] = {};
      ULONG got = 0;
      inner->Read(tail, 4, &got);
      const std::vector<BYTE> expected =
          c.layout == Layout::kCompressed ? std::vector<BYTE>{0xED, 0xED, 0xED, 0xED} : std::vector<BYTE>{3, 3, 0, 0xED};
      EXPECT_EQ(expected, std::vector<BYTE>(tail, tail + 4));
    }
    // Reading goes through the root opened the way a document reader opens it: transacted and
    // deny-none.
    ReadCache(root.Get(), c.layout, faces);
  }
}

TEST(GraphicRecordCompoundFile, NodeListFromAnIndependentlyWrittenFile) {
  // The buffers have 4 vertices and 3001 vertices, separator included, so the second buffer takes
  // the written stream well past 4096 bytes.
  FaceBuffer first(3, 0), second(3000, 50);
  // The head has id 1 and 4 as its last argument; the read expects GetSlot on the head to give 4,
  // and the second node's data to match second.
  GeometryNode nodes[2] = {{70, &first.buffer, nullptr, 1, 0, 4}, {70, &second.buffer, nullptr, 2, 0, 0}};
  nodes[0].next = &nodes[1];
  for (Layout layout : {Layout::kCompressed, Layout::kPlain}) {
    SCOPED_TRACE(layout == Layout::kPlain ? "plain" : "compressed");
    // written is filled inside the next block, so target and any compressed stream over it are
    // released, and the trailer written, before written.Bytes() is taken.
    MemoryStream written;
    {
      ComRef<IStream> target(written.get());
      // The AddRef gives target a reference of its own to drop, leaving written's own one in
      // place.
      written.get()->AddRef();
      if (layout == Layout::kCompressed) {
        // A new compressed stream counts no reference yet.
        GCompressedStream* compressed = new GCompressedStream(written.get());
        compressed->AddRef();
        target = ComRef<IStream>(compressed);
      }
      GraphicRecord writer;
      ASSERT_EQ(S_OK, writer.Write(target.Get(), kGeometryNodeListRecord, kGraphicRecordVersion, &nodes[0], 0));
    }
    // A builder apart from the platform's storage writer places the bytes as stream L2-T1 under
    // Display/Cache3.
    const std::vector<uint8_t> file = CompoundFileBuilder(4).Stream("Display/Cache3/L2-T1", written.Bytes()).Build();

    ComRef<ILockBytes> bytes;
    ASSERT_EQ(S_OK, CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Out()));
    ULONG put = 0;
    ULARGE_INTEGER zero{};
    // Copies the built file to offset 0 of an HGlobal byte array so the platform storage can open
    // it.
    ASSERT_EQ(S_OK, bytes->WriteAt(zero, file.data(), ULONG(file.size()), &put));
    ComRef<IStorage> root, display, cache;
    ASSERT_EQ(S_OK, StgOpenStorageOnILockBytes(bytes.Get(), nullptr, kDocumentRead, nullptr, 0, root.Out()));
    ASSERT_EQ(S_OK, root->OpenStorage(u"Display", nullptr, kRead, nullptr, 0, display.Out()));
    ASSERT_EQ(S_OK, display->OpenStorage(u"Cache3", nullptr, kRead, nullptr, 0, cache.Out()));
    // The stream is opened plain or compressed to match how it was written.
    ComRef<IStream> stream = RecordStream(cache.Get(), "L2-T1", layout, FALSE);
    ASSERT_TRUE(stream);
    GraphicRecord record;
    ASSERT_EQ(S_OK, record.Read(stream.Get(), nullptr));
    GeometryNode* head = static_cast<GeometryNode*>(record.object());
    ASSERT_NE(nullptr, head);
    ASSERT_NE(nullptr, head->next);
    EXPECT_EQ(4u, head->GetSlot(-1, 0xFFFFFFFF));
    EXPECT_TRUE(SameArrays(second.buffer, *static_cast<GeometryBuffer*>(head->next->data)));
    FreeGeometryList(head);
  }
}

}  // namespace
