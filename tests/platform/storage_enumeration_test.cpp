// Enumeration hands out the children in the directory's tree order, which
// fixes how a document's bodies are numbered.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/storage.h"
#include "tests/support/com_ref.h"
#include "tests/support/compound_file_builder.h"
#include "tests/support/storage_tree.h"

using vnf_test::ComRef;
using vnf_test::CompoundFileBuilder;

namespace {

constexpr DWORD kRead = STGM_READ | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

ComRef<ILockBytes> MemoryWith(const std::vector<uint8_t>& data) {
  ComRef<ILockBytes> bytes;
  EXPECT_EQ(S_OK, CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Out()));
  ULONG put = 0;
  ULARGE_INTEGER zero{};
  EXPECT_EQ(S_OK, bytes->WriteAt(zero, data.data(), ULONG(data.size()), &put));
  return bytes;
}

std::vector<std::string> Names(IStorage* storage) {
  std::vector<std::string> names;
  ComRef<IEnumSTATSTG> children;
  EXPECT_EQ(S_OK, storage->EnumElements(0, nullptr, 0, children.Out()));
  STATSTG st{};
  ULONG fetched = 0;
  while (children->Next(1, &st, &fetched) == S_OK && fetched == 1) {
    names.push_back(vnf_test::Utf8(st.pwcsName));
    CoTaskMemFree(st.pwcsName);
  }
  return names;
}

// Mixed lengths and cases, given out of order. "_x" sorts after "ax" and
// "Zz" because names compare upper-cased ('A' 0x41, 'Z' 0x5A, '_' 0x5F),
// though 'a' is 0x61.
const char* const kMixed[] = {"_x", "Body10p_b", "b", "ab", "A", "Zz", "c", "ax", "BODY2P_B", "body1p_b", "\xc3\xa9"};
const std::vector<std::string> kTreeOrder = {"A",        "b",        "c",        "\xc3\xa9", "ab",       "ax",
                                             "Zz",       "_x",       "body1p_b", "BODY2P_B", "Body10p_b"};

// Dotless i and long s have an upper case in the Unicode data (I and S) but
// not in Windows' mapping: names holding them sort by the units themselves,
// after the ASCII names of their length, where readers there search for
// them. The engine wrote such names in the other order before, folding them
// to I and S.
const char* const kWindowsOrder[] = {"00", "Ib", "Sb", "zz", "\xc4\xb1" "a", "\xc5\xbf" "a"};
const char* const kFoldedOrder[] = {"00", "\xc4\xb1" "a", "Ib", "\xc5\xbf" "a", "Sb", "zz"};

template <size_t N>
std::vector<std::string> Listed(const char* const (&names)[N]) {
  return std::vector<std::string>(names, names + N);
}

}  // namespace

TEST(StorageEnumeration, OrderIsLengthThenUpperCasedNameForEitherWriter) {
  const char* const folding[] = {"\xc4\xb1" "a", "Ib", "zz", "00", "\xc5\xbf" "a", "Sb"};
  const struct {
    std::vector<std::string> given, order;
  } cases[] = {{Listed(kMixed), kTreeOrder}, {Listed(folding), Listed(kWindowsOrder)}};
  for (const auto& c : cases) {
    ComRef<ILockBytes> engine;
    ASSERT_EQ(S_OK, CreateILockBytesOnHGlobal(nullptr, TRUE, engine.Out()));
    {
      ComRef<IStorage> root;
      ASSERT_EQ(S_OK, StgCreateDocfileOnILockBytes(engine.Get(), kCreate, 0, root.Out()));
      for (const std::string& name : c.given) {
        ComRef<IStream> stream;
        ASSERT_EQ(S_OK, root->CreateStream(vnf_test::Utf16(name).c_str(), kCreate, 0, 0, stream.Out()));
      }
    }
    CompoundFileBuilder builder;
    for (const std::string& name : c.given) builder.Stream(name, "");
    ComRef<ILockBytes> independent = MemoryWith(builder.Build());
    for (ILockBytes* bytes : {engine.Get(), independent.Get()}) {
      ComRef<IStorage> root;
      ASSERT_EQ(S_OK, StgOpenStorageOnILockBytes(bytes, nullptr, kRead, nullptr, 0, root.Out()));
      EXPECT_EQ(c.order, Names(root.Get()));
    }
  }
}

TEST(StorageEnumeration, UnorderedTreeIsWalkedInTreeOrderAndStillFound) {
  CompoundFileBuilder builder;
  builder.Shape(CompoundFileBuilder::Siblings::kAsAdded);
  std::vector<std::string> added;
  for (const char* name : kMixed) {
    builder.Stream(name, name);
    added.push_back(name);
  }
  ComRef<ILockBytes> bytes = MemoryWith(builder.Build());
  ComRef<IStorage> root;
  ASSERT_EQ(S_OK, StgOpenStorageOnILockBytes(bytes.Get(), nullptr, kRead, nullptr, 0, root.Out()));
  EXPECT_EQ(added, Names(root.Get()));
  for (const char* name : kMixed) {
    ComRef<IStream> stream;
    EXPECT_EQ(S_OK, root->OpenStream(vnf_test::Utf16(name).c_str(), nullptr, kRead, 0, stream.Out())) << name;
  }
}

// A file that the engine wrote in the old order keeps reading: every child
// is found, in the tree's order; the first change writes the tree in the
// order of today.
TEST(StorageEnumeration, AFileWrittenInTheFoldedOrderKeepsReading) {
  CompoundFileBuilder builder;
  builder.Shape(CompoundFileBuilder::Siblings::kAsAdded);
  for (const char* name : kFoldedOrder) builder.Stream(name, name);
  ComRef<ILockBytes> bytes = MemoryWith(builder.Build());
  {
    ComRef<IStorage> root;
    ASSERT_EQ(S_OK, StgOpenStorageOnILockBytes(bytes.Get(), nullptr, kRead, nullptr, 0, root.Out()));
    EXPECT_EQ(Listed(kFoldedOrder), Names(root.Get()));
    for (const char* name : kFoldedOrder) {
      ComRef<IStream> stream;
      ASSERT_EQ(S_OK, root->OpenStream(vnf_test::Utf16(name).c_str(), nullptr, kRead, 0, stream.Out())) << name;
      char got[8] = {};
      ULONG read = 0;
      EXPECT_EQ(S_OK, stream->Read(got, sizeof got, &read));
      EXPECT_EQ(name, std::string(got, read));
    }
  }
  {
    ComRef<IStorage> root;
    ASSERT_EQ(S_OK, StgOpenStorageOnILockBytes(bytes.Get(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr,
                                               0, root.Out()));
    ComRef<IStream> stream;
    ASSERT_EQ(S_OK, root->CreateStream(u"new", kCreate, 0, 0, stream.Out()));
  }
  ComRef<IStorage> root;
  ASSERT_EQ(S_OK, StgOpenStorageOnILockBytes(bytes.Get(), nullptr, kRead, nullptr, 0, root.Out()));
  std::vector<std::string> order = Listed(kWindowsOrder);
  order.push_back("new");
  EXPECT_EQ(order, Names(root.Get()));
}

// A damaged directory can give two siblings one name: a lookup finds the
// first of them in the tree's order, however often it is asked for and
// whichever child was opened before.
TEST(StorageEnumeration, ANameGivenTwiceIsFoundAsTheFirstEveryTime) {
  vnf_test::CompoundFileImage f =
      CompoundFileBuilder().Stream("A", "a").Stream("B", "b").Stream("C", "c").Stream("D", "d").BuildImage();
  f.PutU16(f.EntryOffset("C"), u'B');
  ComRef<ILockBytes> bytes = MemoryWith(f.bytes);
  ComRef<IStorage> root;
  ASSERT_EQ(S_OK, StgOpenStorageOnILockBytes(bytes.Get(), nullptr, kRead, nullptr, 0, root.Out()));
  EXPECT_EQ((std::vector<std::string>{"A", "B", "B", "D"}), Names(root.Get()));
  for (const char16_t* name : {u"B", u"B", u"A", u"B", u"D", u"b", u"A", u"B"}) {
    ComRef<IStream> stream;
    ASSERT_EQ(S_OK, root->OpenStream(name, nullptr, kRead, 0, stream.Out()));
    char got = 0;
    ULONG read = 0;
    EXPECT_EQ(S_OK, stream->Read(&got, 1, &read));
    EXPECT_EQ(char(std::tolower(name[0])), got) << vnf_test::Utf8(name);
  }
}

TEST(StorageEnumeration, SiblingChainThousandsDeep) {
  const int kCount = 20000;
  CompoundFileBuilder builder;
  builder.Shape(CompoundFileBuilder::Siblings::kRightChain);
  for (int i = 0; i < kCount; ++i) builder.Stream("BODYSTORE/S" + std::to_string(100000 + i), "");
  ComRef<ILockBytes> bytes = MemoryWith(builder.Build());
  ComRef<IStorage> root;
  ASSERT_EQ(S_OK, StgOpenStorageOnILockBytes(bytes.Get(), nullptr, kRead, nullptr, 0, root.Out()));
  ComRef<IStorage> store;
  ASSERT_EQ(S_OK, root->OpenStorage(u"BODYSTORE", nullptr, kRead, nullptr, 0, store.Out()));
  std::vector<std::string> names = Names(store.Get());
  ASSERT_EQ(size_t(kCount), names.size());
  EXPECT_EQ("S100000", names.front());
  EXPECT_EQ("S" + std::to_string(100000 + kCount - 1), names.back());
  ComRef<IStream> last;
  EXPECT_EQ(S_OK, store->OpenStream(vnf_test::Utf16(names.back()).c_str(), nullptr, kRead, 0, last.Out()));
}

TEST(StorageEnumeration, NextSkipResetAndClone) {
  CompoundFileBuilder builder;
  builder.Storage("D").Stream("a", "1").Stream("bb", "22").Stream("ccc", std::string(5000, 'c'));
  ComRef<ILockBytes> bytes = MemoryWith(builder.Build());
  ComRef<IStorage> root;
  ASSERT_EQ(S_OK, StgOpenStorageOnILockBytes(bytes.Get(), nullptr, kRead, nullptr, 0, root.Out()));
  ComRef<IEnumSTATSTG> walker;
  ASSERT_EQ(S_OK, root->EnumElements(0, nullptr, 0, walker.Out()));
  STATSTG st[4] = {};
  ULONG fetched = 0;
  EXPECT_EQ(STG_E_INVALIDPARAMETER, walker->Next(2, st, nullptr));
  ASSERT_EQ(S_OK, walker->Next(2, st, &fetched));
  ASSERT_EQ(2u, fetched);
  EXPECT_EQ("a", vnf_test::Utf8(st[0].pwcsName));
  EXPECT_EQ(DWORD(STGTY_STORAGE), st[1].type);
  EXPECT_EQ(0u, st[1].cbSize.QuadPart);
  for (ULONG i = 0; i < fetched; ++i) CoTaskMemFree(st[i].pwcsName);
  ComRef<IEnumSTATSTG> clone;
  ASSERT_EQ(S_OK, walker->Clone(clone.Out()));
  EXPECT_EQ(S_OK, walker->Skip(1));
  ASSERT_EQ(S_FALSE, walker->Next(4, st, &fetched));
  ASSERT_EQ(1u, fetched);
  EXPECT_EQ("ccc", vnf_test::Utf8(st[0].pwcsName));
  EXPECT_EQ(DWORD(STGTY_STREAM), st[0].type);
  EXPECT_EQ(5000u, st[0].cbSize.QuadPart);
  CoTaskMemFree(st[0].pwcsName);
  EXPECT_EQ(S_FALSE, walker->Next(1, st, &fetched));
  EXPECT_EQ(0u, fetched);
  ASSERT_EQ(S_OK, clone->Next(1, st, &fetched));
  EXPECT_EQ("bb", vnf_test::Utf8(st[0].pwcsName));
  CoTaskMemFree(st[0].pwcsName);
  EXPECT_EQ(S_OK, walker->Reset());
  EXPECT_EQ(S_FALSE, walker->Skip(5));
  EXPECT_EQ(STG_E_INVALIDPARAMETER, root->EnumElements(1, nullptr, 0, walker.Out()));
}
