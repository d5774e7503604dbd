#include "server/facet_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/automation.h"
#include "platform/storage.h"
#include "platform/text.h"

namespace {

// An element of BODYSTORE: a stream unless it is a storage.
struct Element {
  const char16_t* name;
  bool isStorage;
};

std::u16string Utf16(const std::string& text) {
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::u16string result(size_t(units), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &result[0], units);
  result.resize(size_t(units - 1));
  return result;
}

// A BSTR owned by the test.
class Bstr {
 public:
  explicit Bstr(const std::string& text) : text_(SysAllocString(Utf16(text).c_str())) {}
  ~Bstr() { SysFreeString(text_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return text_; }

 private:
  BSTR text_;
};

constexpr DWORD kCreateMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

HRESULT AddElement(IStorage* parent, const Element& element) {
  if (element.isStorage) {
    IStorage* storage = nullptr;
    HRESULT hr = parent->CreateStorage(element.name, kCreateMode, 0, 0, &storage);
    if (SUCCEEDED(hr)) storage->Release();
    return hr;
  }
  IStream* stream = nullptr;
  HRESULT hr = parent->CreateStream(element.name, kCreateMode, 0, 0, &stream);
  if (FAILED(hr)) return hr;
  const BYTE content[] = {1, 2, 3, 4};
  ULONG written = 0;
  hr = stream->Write(content, sizeof(content), &written);
  stream->Release();
  return hr;
}

class FacetReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "-" + test->name();
    std::replace(name.begin(), name.end(), '/', '-');
    folder_ = std::filesystem::path(::testing::TempDir()) / (name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    reader_ = new FacetReader;
    reader_->AddRef();
  }

  void TearDown() override {
    reader_->Release();
    std::filesystem::remove_all(folder_);
  }

  std::string PathOf(const std::string& file) const { return (folder_ / file).string(); }

  // A compound file whose BODYSTORE holds bodyStore, or without BODYSTORE
  // when bodyStore is NULL; every document has a Display storage.
  std::string WriteDocument(const std::string& file, const std::vector<Element>* bodyStore) {
    const std::string path = PathOf(file);
    IStorage* root = nullptr;
    EXPECT_EQ(StgCreateDocfile(Utf16(path).c_str(), kCreateMode, 0, &root), S_OK);
    if (root == nullptr) return path;
    if (bodyStore != nullptr) {
      IStorage* store = nullptr;
      EXPECT_EQ(root->CreateStorage(u"BODYSTORE", kCreateMode, 0, 0, &store), S_OK);
      if (store != nullptr) {
        for (const Element& element : *bodyStore) EXPECT_EQ(AddElement(store, element), S_OK);
        store->Release();
      }
    }
    EXPECT_EQ(AddElement(root, Element{u"Display", true}), S_OK);
    EXPECT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    root->Release();
    return path;
  }

  std::string WriteDocument(const std::string& file, const std::vector<Element>& bodyStore) {
    return WriteDocument(file, &bodyStore);
  }

  HRESULT Open(const std::string& path) { return reader_->Open(Bstr(path).get()); }

  LONG BodyCount() {
    LONG count = -1;
    EXPECT_EQ(reader_->get_BodyCount(&count), S_OK);
    return count;
  }

  // The ids of all bodies, sorted: the order is the storage's enumeration order.
  std::vector<ULONG> SortedBodyIds() {
    std::vector<ULONG> ids;
    const LONG count = BodyCount();
    for (LONG body = 1; body <= count; ++body) {
      ULONG id = 0xDEADBEEF;
      EXPECT_EQ(reader_->GetBodyId(body, &id), S_OK);
      ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  std::filesystem::path folder_;
  FacetReader* reader_ = nullptr;
};

struct BodyStoreCase {
  const char* what;
  std::vector<Element> elements;
  std::vector<ULONG> ids;  // sorted
};

TEST_F(FacetReaderTest, FindsBodyStreamsAndTheirIds) {
  const BodyStoreCase cases[] = {
      {"suffix in upper case", {{u"body7_P_B", false}}, {7}},
      {"suffix in mixed case", {{u"body8_p_B", false}}, {8}},
      {"a storage named like a body is skipped", {{u"body9_p_b", true}, {u"body10_p_b", false}}, {10}},
      {"other streams are skipped", {{u"body11.txt", false}, {u"p_bx", false}, {u"body12_p_b", false}}, {12}},
      {"a stream... name has id 0", {{u"stream42_p_b", false}}, {0}},
      {"the stream prefix in upper case", {{u"STREAM43_p_b", false}}, {0}},
      {"no digits", {{u"body_p_b", false}}, {0}},
      {"the suffix alone", {{u"p_b", false}}, {0}},
      {"nine characters: digits in the last four are dropped", {{u"abc123p_b", false}}, {12}},
      {"the id stops at the first other character", {{u"b12x34_p_b", false}}, {12}},
      {"an id too long for 32 bits clamps", {{u"b99999999999_p_b", false}}, {2147483647}},
      {"a character outside the code page never matches", {{u"body14_p_\u0101", false}}, {}},
      {"several bodies", {{u"body3_p_b", false}, {u"body1_p_b", false}, {u"body2_p_b", false}}, {1, 2, 3}},
      {"an empty BODYSTORE", {}, {}},
  };
  int index = 0;
  for (const BodyStoreCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = WriteDocument("case" + std::to_string(index++) + ".vnd", c.elements);
    ASSERT_EQ(Open(path), S_OK);
    EXPECT_EQ(SortedBodyIds(), c.ids);
  }
}

TEST_F(FacetReaderTest, WithoutBodyStoreThereAreNoBodies) {
  const std::string noBodyStore = WriteDocument("none.vnd", nullptr);
  const std::string streamBodyStore = PathOf("stream.vnd");
  IStorage* root = nullptr;
  ASSERT_EQ(StgCreateDocfile(Utf16(streamBodyStore).c_str(), kCreateMode, 0, &root), S_OK);
  EXPECT_EQ(AddElement(root, Element{u"BODYSTORE", false}), S_OK);
  EXPECT_EQ(root->Commit(STGC_DEFAULT), S_OK);
  root->Release();

  for (const std::string& path : {noBodyStore, streamBodyStore}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(Open(path), S_OK);
    EXPECT_EQ(BodyCount(), 0);
    ULONG id = 0;
    EXPECT_EQ(reader_->GetBodyId(1, &id), E_INVALIDARG);
  }
}

TEST_F(FacetReaderTest, FailedOpenLeavesTheReaderClosed) {
  const std::string good = WriteDocument("good.vnd", {{u"body5_p_b", false}});
  const std::string text = PathOf("text.vnd");
  std::ofstream(text) << "plain text, not a compound file\n";
  const std::string empty = PathOf("empty.vnd");
  std::ofstream{empty};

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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Open(good), S_OK);
    ASSERT_EQ(BodyCount(), 1);
    EXPECT_EQ(c.nullName ? reader_->Open(nullptr) : Open(c.path), c.expected);
    LONG count = -1;
    EXPECT_EQ(reader_->get_BodyCount(&count), E_FAIL);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(reader_->Close(), E_FAIL);
  }
  // The reader is still usable.
  ASSERT_EQ(Open(good), S_OK);
  EXPECT_EQ(SortedBodyIds(), std::vector<ULONG>{5});
}

TEST_F(FacetReaderTest, OpenTwiceReadsTheSecondDocument) {
  const std::string first = WriteDocument("first.vnd", {{u"body1_p_b", false}, {u"body2_p_b", false}});
  const std::string second =
      WriteDocument("second.vnd", {{u"body31_p_b", false}, {u"body32_p_b", false}, {u"body33_p_b", false}});
  ASSERT_EQ(Open(first), S_OK);
  ASSERT_EQ(Open(second), S_OK);
  EXPECT_EQ(SortedBodyIds(), (std::vector<ULONG>{31, 32, 33}));
  EXPECT_EQ(reader_->Close(), S_OK);
  EXPECT_EQ(reader_->Close(), E_FAIL);
}

TEST_F(FacetReaderTest, ClosedReaderRefusesItsQueries) {
  LONG count = -1;
  ULONG id = 0;
  EXPECT_EQ(reader_->Close(), E_FAIL);
  EXPECT_EQ(reader_->get_BodyCount(&count), E_FAIL);
  EXPECT_EQ(reader_->get_BodyCount(nullptr), E_FAIL);
  EXPECT_EQ(reader_->GetBodyId(1, &id), E_FAIL);

  ASSERT_EQ(Open(WriteDocument("doc.vnd", {{u"body1_p_b", false}})), S_OK);
  EXPECT_EQ(reader_->get_BodyCount(nullptr), E_POINTER);
  EXPECT_EQ(reader_->GetBodyId(1, nullptr), E_POINTER);
  EXPECT_EQ(reader_->GetBodyId(0, &id), E_INVALIDARG);
  EXPECT_EQ(reader_->GetBodyId(2, &id), E_INVALIDARG);
  ASSERT_EQ(reader_->Close(), S_OK);
  EXPECT_EQ(reader_->get_BodyCount(&count), E_FAIL);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(reader_->GetBodyId(1, &id), E_FAIL);
}

TEST_F(FacetReaderTest, TheDocumentIsNotChanged) {
  const std::string path = WriteDocument("doc.vnd", {{u"body1_p_b", false}, {u"body2_p_b", false}});
  auto bytes = [&path] {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::vector<char> before = bytes();
  ASSERT_EQ(Open(path), S_OK);
  ASSERT_EQ(reader_->Close(), S_OK);
  ASSERT_EQ(Open(path), S_OK);
  reader_->Release();  // destroyed while open
  reader_ = new FacetReader;
  reader_->AddRef();
  EXPECT_EQ(bytes(), before);
}

TEST_F(FacetReaderTest, AnswersForItsInterfacesWithOnePointer) {
  const IID* const supported[] = {&IID_IUnknown, &IID_IDispatch, &IID_IFacetReader};
  for (const IID* iid : supported) {
    void* pointer = nullptr;
    ASSERT_EQ(reader_->QueryInterface(*iid, &pointer), S_OK);
    EXPECT_EQ(pointer, static_cast<IFacetReader*>(reader_));
    EXPECT_EQ(reader_->Release(), 1u);
  }
  void* pointer = reader_;
  EXPECT_EQ(reader_->QueryInterface(IID_IStorage, &pointer), E_NOINTERFACE);
  EXPECT_EQ(pointer, nullptr);
  EXPECT_EQ(reader_->QueryInterface(IID_IFacetReader, nullptr), E_POINTER);
}

TEST_F(FacetReaderTest, DebugLogGoesToTheUsersTemporaryFolder) {
  ASSERT_EQ(setenv("TMPDIR", folder_.string().c_str(), 1), 0);
  EXPECT_EQ(FacetReader::DebugLogPath(), (folder_ / "VNFdebug.txt").string());
}

}  // namespace
