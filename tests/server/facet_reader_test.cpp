/*
 * Checks how FacetReader treats the BODYSTORE storage: which elements count as bodies, what id
 * each one gets, and the order they are numbered in. It also checks how Open, Close, get_BodyCount
 * and GetBodyId behave after failed opens, on a closed reader and with bad arguments. Documents
 * are built with CompoundFileBuilder, written into the fixture's folder by Write, opened through
 * the fixture's Open and queried through reader_. Further tests check that reading leaves the
 * file's bytes unchanged, that every supported interface answers with one pointer, and where the
 * debug log path points.
 */
#include "server/facet_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/automation.h"
#include "platform/storage.h"
#include "tests/server/facet_fixture.h"
#include "tests/support/compound_file_builder.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/storage_tree.h"

namespace {

using vnf_facet_test::Bstr;
using vnf_test::CompoundFileBuilder;

// An element of BODYSTORE: a stream unless it is a storage. Names are UTF-8.
struct Element {
  const char* name;
  bool isStorage;
};

// A document whose BODYSTORE holds the elements, with an empty Display storage.
CompoundFileBuilder DocumentWith(const std::vector<Element>& bodyStore) {
  CompoundFileBuilder builder;
  builder.Storage("BODYSTORE");
  for (const Element& element : bodyStore) {
    // Each element becomes BODYSTORE/<name>. A stream gets the fixed content "body", since only
    // names and kinds decide the cases.
    const std::string path = std::string("BODYSTORE/") + element.name;
    if (element.isStorage) {
      builder.Storage(path);
    } else {
      builder.Stream(path, "body");
    }
  }
  // Every document built here also gets the same empty Display storage, so the cases differ only
  // in BODYSTORE.
  builder.Storage("Display");
  return builder;
}

class FacetReaderTest : public vnf_facet_test::FacetTest {
 protected:
  LONG BodyCount() {
    // Starts at -1 so that a failed get_BodyCount shows as -1 rather than a plausible count;
    // BodyIds then loops zero times.
    LONG count = -1;
    EXPECT_EQ(reader_->get_BodyCount(&count), S_OK);
    return count;
  }

  std::vector<ULONG> BodyIds() {
    std::vector<ULONG> ids;
    const LONG count = BodyCount();
    // Body numbers are 1-based: GetBodyId takes 1..count, as ClosedReaderRefusesItsQueries checks
    // with 0 and 2 on a one-body document.
    for (LONG body = 1; body <= count; ++body) {
      // A marker the reader must overwrite; an id left unset would show up in the compared vector.
      ULONG id = 0xDEADBEEF;
      EXPECT_EQ(reader_->GetBodyId(body, &id), S_OK);
      ids.push_back(id);
    }
    return ids;
  }

  // Sorted: the order of the bodies is the storage's, tested on its own.
  std::vector<ULONG> SortedBodyIds() {
    std::vector<ULONG> ids = BodyIds();
    std::sort(ids.begin(), ids.end());
    return ids;
  }
};

struct BodyStoreCase {
  const char* what;
  std::vector<Element> elements;
  std::vector<ULONG> ids;  // sorted
};

TEST_F(FacetReaderTest, FindsBodyStreamsAndTheirIds) {
  // Each case writes a new file and reopens the same reader, so the cases also check that Open
  // replaces the previous document. Traced examples: b12x34_p_b gives 12 because the digits stop
  // at x, and b99999999999_p_b gives 2147483647, the largest LONG, instead of wrapping.
  const BodyStoreCase cases[] = {
      {"suffix in upper case", {{"body7_P_B", false}}, {7}},
      {"suffix in mixed case", {{"body8_p_B", false}}, {8}},
      {"a storage named like a body is skipped", {{"body9_p_b", true}, {"body10_p_b", false}}, {10}},
      {"other streams are skipped", {{"body11.txt", false}, {"p_bx", false}, {"body12_p_b", false}}, {12}},
      {"a stream... name has id 0", {{"stream42_p_b", false}}, {0}},
      {"the stream prefix in upper case", {{"STREAM43_p_b", false}}, {0}},
      {"no digits", {{"body_p_b", false}}, {0}},
      {"the suffix alone", {{"p_b", false}}, {0}},
      {"nine characters: digits in the last four are dropped", {{"abc123p_b", false}}, {12}},
      {"the id stops at the first other character", {{"b12x34_p_b", false}}, {12}},
      {"an id too long for 32 bits clamps", {{"b99999999999_p_b", false}}, {2147483647}},
      {"a character outside the code page never matches", {{"body14_p_\u0101", false}}, {}},
      {"several bodies", {{"body3_p_b", false}, {"body1_p_b", false}, {"body2_p_b", false}}, {1, 2, 3}},
      {"an empty BODYSTORE", {}, {}},
  };
  int index = 0;
  for (const BodyStoreCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The running index gives every case a file of its own.
    const std::string path = Write("case" + std::to_string(index++) + ".vnd", DocumentWith(c.elements));
    ASSERT_EQ(Open(path), S_OK);
    EXPECT_EQ(SortedBodyIds(), c.ids);
  }
}

// Bodies are numbered in the order in which BODYSTORE enumerates its elements.
TEST_F(FacetReaderTest, NumbersBodiesInEnumerationOrder) {
  CompoundFileBuilder builder = DocumentWith(
      {{"body30_p_b", false}, {"body4_p_b", false}, {"notes", false}, {"body200_p_b", false}, {"body1_p_b", false}});
  // The directory is shaped from the insertion order, but the test still reads the real order back
  // below rather than assuming it.
  const std::string path = Write("order.vnd", builder.Shape(CompoundFileBuilder::Siblings::kAsAdded));

  std::vector<ULONG> expected;
  IStorage* root = nullptr;
  // The expected order comes from opening the file directly and reading its tree, which is the
  // storage's own enumeration.
  ASSERT_EQ(StgOpenStorage(vnf_test::Utf16(path).c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                           &root),
            S_OK);
  const vnf_test::StorageTree tree = vnf_test::ReadStorageTree(root);
  root->Release();
  for (const std::string& element : tree.order) {
    // Worked example: removing the 14-character prefix from "BODYSTORE/body30_p_b" leaves
    // "30_p_b", and stoul stops at '_' to give 30. "notes" fails the prefix test and is skipped.
    if (element.rfind("BODYSTORE/body", 0) == 0) expected.push_back(ULONG(std::stoul(element.substr(14))));
  }
  // Four of the five elements are bodies; this check stops the test from passing with an empty
  // expected list.
  ASSERT_EQ(expected.size(), 4u);
  ASSERT_EQ(Open(path), S_OK);
  EXPECT_EQ(BodyIds(), expected);
}

TEST_F(FacetReaderTest, WithoutBodyStoreThereAreNoBodies) {
  CompoundFileBuilder noBodyStore;
  noBodyStore.Storage("Display");
  CompoundFileBuilder streamBodyStore;
  // Here BODYSTORE is a stream whose content looks like a body name; it must still give no bodies.
  streamBodyStore.Stream("BODYSTORE", "body1_p_b").Storage("Display");
  const std::string paths[] = {Write("none.vnd", noBodyStore), Write("stream.vnd", streamBodyStore)};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    ASSERT_EQ(Open(path), S_OK);
    EXPECT_EQ(BodyCount(), 0);
    ULONG id = 0;
    // The document is open, so with zero bodies index 1 is out of range and gives E_INVALIDARG
    // rather than E_FAIL.
    EXPECT_EQ(reader_->GetBodyId(1, &id), E_INVALIDARG);
  }
}

TEST_F(FacetReaderTest, FailedOpenLeavesTheReaderClosed) {
  const std::string good = Write("good.vnd", DocumentWith({{"body5_p_b", false}}));
  const std::string text = PathOf("text.vnd");
  std::ofstream(text) << "plain text, not a compound file\n";
  const std::string empty = PathOf("empty.vnd");
  // Creates a zero-length file and closes it at once, since the temporary stream is destroyed at
  // the end of the statement.
  std::ofstream{empty};
  // A FIFO that no writer opens: opening it for reading must not wait.
  const std::string fifo = PathOf("fifo.vnd");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));

  struct Case {
    const char* what;
    bool nullName;
    std::string path;
    HRESULT expected;
  };
  const Case cases[] = {
      {"an empty name", false, "", E_INVALIDARG},
      {"a NULL BSTR", true, "", E_INVALIDARG},
      {"a missing file", false, PathOf("missing.vnd"), E_FAIL},
      {"a text file", false, text, E_FAIL},
      {"an empty file", false, empty, E_FAIL},
      {"a folder", false, folder_.string(), E_FAIL},
      {"a FIFO", false, fifo, E_FAIL},
      {"a device", false, "/dev/zero", E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Opening the good document first means each failing Open must also drop the document that was
    // already open.
    ASSERT_EQ(Open(good), S_OK);
    ASSERT_EQ(BodyCount(), 1);
    // A NULL BSTR can only be passed to the reader directly, because the fixture's Open takes a
    // string.
    EXPECT_EQ(c.nullName ? reader_->Open(nullptr) : Open(c.path), c.expected);
    LONG count = -1;
    // E_FAIL with count still -1 shows the reader is closed, not open with zero bodies.
    EXPECT_EQ(reader_->get_BodyCount(&count), E_FAIL);
    EXPECT_EQ(count, -1);
    // Close fails as well, because nothing is left open.
    EXPECT_EQ(reader_->Close(), E_FAIL);
  }
  // The reader is still usable.
  ASSERT_EQ(Open(good), S_OK);
  EXPECT_EQ(BodyIds(), std::vector<ULONG>{5});
}

TEST_F(FacetReaderTest, OpenTwiceReadsTheSecondDocument) {
  const std::string first = Write("first.vnd", DocumentWith({{"body1_p_b", false}, {"body2_p_b", false}}));
  const std::string second =
      Write("second.vnd", DocumentWith({{"body31_p_b", false}, {"body32_p_b", false}, {"body33_p_b", false}}));
  ASSERT_EQ(Open(first), S_OK);
  ASSERT_EQ(Open(second), S_OK);
  EXPECT_EQ(SortedBodyIds(), (std::vector<ULONG>{31, 32, 33}));
  EXPECT_EQ(reader_->Close(), S_OK);
  // Close succeeds once per successful Open; the second one finds nothing open.
  EXPECT_EQ(reader_->Close(), E_FAIL);
}

TEST_F(FacetReaderTest, ClosedReaderRefusesItsQueries) {
  LONG count = -1;
  ULONG id = 0;
  EXPECT_EQ(reader_->Close(), E_FAIL);
  EXPECT_EQ(reader_->get_BodyCount(&count), E_FAIL);
  // On a closed reader E_FAIL comes even with a null pointer, so the closed state is tested before
  // the argument.
  EXPECT_EQ(reader_->get_BodyCount(nullptr), E_FAIL);
  EXPECT_EQ(reader_->GetBodyId(1, &id), E_FAIL);

  ASSERT_EQ(Open(Write("doc.vnd", DocumentWith({{"body1_p_b", false}}))), S_OK);
  // Once the reader is open, a null out pointer gives E_POINTER.
  EXPECT_EQ(reader_->get_BodyCount(nullptr), E_POINTER);
  EXPECT_EQ(reader_->GetBodyId(1, nullptr), E_POINTER);
  // With one body, both 0 and 2 lie outside 1..1.
  EXPECT_EQ(reader_->GetBodyId(0, &id), E_INVALIDARG);
  EXPECT_EQ(reader_->GetBodyId(2, &id), E_INVALIDARG);
  ASSERT_EQ(reader_->Close(), S_OK);
  EXPECT_EQ(reader_->get_BodyCount(&count), E_FAIL);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(reader_->GetBodyId(1, &id), E_FAIL);
}

TEST_F(FacetReaderTest, TheDocumentIsNotChanged) {
  const std::string path = Write("doc.vnd", DocumentWith({{"body1_p_b", false}, {"body2_p_b", false}}));
  // Reads the whole file as raw bytes, so any write by the reader, even one of the same size,
  // changes the comparison.
  auto bytes = [&path] {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::vector<char> before = bytes();
  ASSERT_EQ(Open(path), S_OK);
  ASSERT_EQ(reader_->Close(), S_OK);
  ASSERT_EQ(Open(path), S_OK);
  // Releasing while the document is open checks that destroying the reader does not write either.
  reader_->Release();  // destroyed while open
  // A new reader with its own reference replaces the released one, so the fixture still has
  // exactly one reference to drop.
  reader_ = new ComObject<FacetReader>;
  reader_->AddRef();
  EXPECT_EQ(bytes(), before);
}

TEST_F(FacetReaderTest, AnswersForItsInterfacesWithOnePointer) {
  const IID* const supported[] = {&IID_IUnknown, &IID_IDispatch, &IID_IFacetReader};
  for (const IID* iid : supported) {
    void* pointer = nullptr;
    ASSERT_EQ(reader_->QueryInterface(*iid, &pointer), S_OK);
    // Every interface must come back as the same IFacetReader address, giving one identity for the
    // object.
    EXPECT_EQ(pointer, static_cast<IFacetReader*>(reader_));
    // QueryInterface added a reference; a Release result of 1 shows the fixture's reference is the
    // only one left.
    EXPECT_EQ(reader_->Release(), 1u);
  }
  // The out pointer starts non-null so that the E_NOINTERFACE case is seen to null it.
  void* pointer = reader_;
  EXPECT_EQ(reader_->QueryInterface(IID_IStorage, &pointer), E_NOINTERFACE);
  EXPECT_EQ(pointer, nullptr);
  // A null out argument gives E_POINTER.
  EXPECT_EQ(reader_->QueryInterface(IID_IFacetReader, nullptr), E_POINTER);
}

TEST_F(FacetReaderTest, DebugLogGoesToTheUsersTemporaryFolder) {
  vnf_test::ScopedEnvironment environment;  // the fixture's folder goes with the test
  // The expected path is TMPDIR joined with VNFdebug.txt.
  environment.Set("TMPDIR", folder_.string());
  EXPECT_EQ(FacetReader::DebugLogPath(), (folder_ / "VNFdebug.txt").string());
}

}  // namespace
