/*
 * Runs the storage helpers over the in-memory NamedStorage and ByteStream of stream_fixture.h. A
 * null storage gives null. A reader fails on a missing stream and gets a read-only stream
 * otherwise, while a writer creates or reopens it. Narrow names are converted to wide ones, child
 * storages are opened or made, and compressed streams work over missing and written streams.
 * CurrentFileTime is checked against the system clock. Each test allocates its storage with new
 * and releases it at the end, since NamedStorage starts with one reference.
 */
#include "services/obrant/storage_helpers.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sync.h"
#include "services/obrant/gcompressed_stream.h"
#include "tests/services/obrant/stream_fixture.h"

namespace {

using vnf_test::NamedStorage;

// The last 12 bytes a compressed stream leaves in its storage stream, compared after a round trip.
const std::string kTrailer("\0\0\0\0\0\0\0\0\xED\xED\xED\xED", 12);

// Joins the two halves of a FILETIME into one 64-bit count of 100-nanosecond ticks.
ULONGLONG Ticks(const FILETIME& t) { return ULONGLONG(t.dwHighDateTime) << 32 | t.dwLowDateTime; }

TEST(StorageHelpers, NullStorageGivesNull) {
  EXPECT_EQ(OpenOrCreateStream(nullptr, u"Info", TRUE), nullptr);
  EXPECT_EQ(OpenOrCreateStream(nullptr, "Info", TRUE), nullptr);
  EXPECT_EQ(OpenOrCreateStorage(nullptr, u"Cache1", TRUE), nullptr);
  EXPECT_EQ(OpenOrCreateStorage(nullptr, "Cache1", TRUE), nullptr);
  EXPECT_EQ(CreateCompressedStream(nullptr, u"L0-T1", TRUE), nullptr);
  EXPECT_EQ(CreateCompressedStream(nullptr, "L0-T1", TRUE), nullptr);
}

TEST(StorageHelpers, ReadersOpenExistingStreamsReadOnlyAndWritersMakeMissingOnes) {
  NamedStorage* storage = new NamedStorage;
  // A reader never creates the missing stream it asked for.
  EXPECT_EQ(OpenOrCreateStream(storage, u"Info", FALSE), nullptr);
  EXPECT_FALSE(storage->HasStream(u"Info"));

  IStream* written = OpenOrCreateStream(storage, u"Info", TRUE);
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(written->Write("abc", 3, nullptr), S_OK);
  written->Release();

  IStream* read = OpenOrCreateStream(storage, "Info", FALSE);
  ASSERT_NE(read, nullptr);
  char bytes[4] = {};
  ULONG got = 0;
  EXPECT_EQ(read->Read(bytes, 4, &got), S_OK);
  EXPECT_EQ(std::string(bytes, got), "abc");
  // Opened without write access, the ByteStream refuses writes.
  EXPECT_EQ(read->Write("x", 1, nullptr), STG_E_ACCESSDENIED);
  read->Release();

  // A writer opens an existing stream rather than replacing it.
  IStream* again = OpenOrCreateStream(storage, u"Info", TRUE);
  ASSERT_NE(again, nullptr);
  again->Release();
  EXPECT_EQ(*storage->StreamBytes(u"Info"), "abc");
  storage->Release();
}

TEST(StorageHelpers, NarrowNamesGoThroughTheAnsiCodePage) {
  NamedStorage* storage = new NamedStorage;
  // The test expects byte 0xE9 and byte 0x80 to arrive as U+00E9 and U+20AC, as the ANSI code page
  // in use maps them.
  IStream* stream = OpenOrCreateStream(storage, "Caf\xE9", TRUE);
  ASSERT_NE(stream, nullptr);
  stream->Release();
  EXPECT_TRUE(storage->HasStream(u"Caf\u00E9"));
  IStorage* child = OpenOrCreateStorage(storage, "\x80uro", TRUE);
  ASSERT_NE(child, nullptr);
  child->Release();
  EXPECT_TRUE(storage->HasStorage(u"\u20ACuro"));
  storage->Release();
}

TEST(StorageHelpers, ChildStoragesAreOpenedOrMade) {
  NamedStorage* storage = new NamedStorage;
  EXPECT_EQ(OpenOrCreateStorage(storage, u"Display", FALSE), nullptr);
  IStorage* made = OpenOrCreateStorage(storage, u"Display", TRUE);
  ASSERT_NE(made, nullptr);
  IStorage* opened = OpenOrCreateStorage(storage, u"Display", FALSE);
  // OpenStorage returns the same child object with another reference, so both pointers are
  // released.
  EXPECT_EQ(opened, made);
  opened->Release();
  made->Release();
  storage->Release();
}

TEST(StorageHelpers, CompressedStreamOverAMissingStreamExistsAndFailsItsFirstRead) {
  NamedStorage* storage = new NamedStorage;
  GCompressedStream* stream = CreateCompressedStream(storage, "L0-T1", FALSE);
  ASSERT_NE(stream, nullptr);
  char byte = 0;
  // The compressed stream is made even though the stream is missing; the failure shows only on the
  // first read.
  EXPECT_EQ(stream->Read(&byte, 1, nullptr), E_FAIL);
  // A count of 0 shows the caller held the only reference; releasing it created no inner stream.
  EXPECT_EQ(stream->Release(), 0u);
  EXPECT_FALSE(storage->HasStream(u"L0-T1"));
  storage->Release();
}

TEST(StorageHelpers, CompressedStreamRoundTripThroughAStorage) {
  NamedStorage* storage = new NamedStorage;
  GCompressedStream* writer = CreateCompressedStream(storage, u"Library0", TRUE);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(writer->Write("styles", 6, nullptr), S_OK);
  // Releasing the writer is what leaves the compressed bytes, trailer included, in the storage.
  EXPECT_EQ(writer->Release(), 0u);

  const std::string stored = *storage->StreamBytes(u"Library0");
  GCompressedStream* reader = CreateCompressedStream(storage, "Library0", FALSE);
  ASSERT_NE(reader, nullptr);
  char text[6] = {};
  ULONG got = 0;
  EXPECT_EQ(reader->Read(text, 6, &got), S_OK);
  EXPECT_EQ(std::string(text, got), "styles");
  // The reader's trailer goes to a read-only stream and changes nothing.
  EXPECT_EQ(reader->Release(), 0u);
  EXPECT_EQ(*storage->StreamBytes(u"Library0"), stored);
  EXPECT_EQ(stored.substr(stored.size() - 12), kTrailer);
  storage->Release();
}

TEST(StorageHelpers, CurrentFileTimeIsTheSystemTime) {
  FILETIME before;
  GetSystemTimeAsFileTime(&before);
  const FILETIME now = CurrentFileTime();
  FILETIME after;
  GetSystemTimeAsFileTime(&after);
  // SYSTEMTIME keeps milliseconds only.
  EXPECT_GE(Ticks(now) + 10000, Ticks(before));
  EXPECT_LE(Ticks(now), Ticks(after));
  EXPECT_GT(Ticks(now), 0x01D0000000000000ull);  // after 2014
}

}  // namespace
