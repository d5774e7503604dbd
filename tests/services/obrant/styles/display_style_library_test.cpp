// The display style library: its COM-style object, the stream of a
// document's styles, styles made for packed codes, renaming and removing,
// the enumerator, and the entries it leaves in the process-wide registry.
#include "services/obrant/styles/display_style_library.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "services/obrant/gcompressed_stream.h"
#include "services/obrant/graphics/graphic_record.h"
#include "services/obrant/graphics/graphic_record_type.h"
#include "services/obrant/storage_helpers.h"
#include "services/obrant/styles/search_path_text.h"
#include "services/obrant/styles/style_component.h"
#include "services/obrant/styles/style_descriptions.h"
#include "services/obrant/styles/style_registry.h"
#include "services/obrant/styles/texture_map_record.h"
#include "tests/services/obrant/styles/document_id_model.h"
#include "tests/services/obrant/styles/rich_style_set.h"
#include "tests/support/class_cache_guard.h"
#include "tests/support/com_ref.h"
#include "tests/support/file_lookups.h"
#include "tests/support/folder_listings.h"
#include "tests/support/record_bytes.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_server/test_server.h"

// posix_spawn is handed this process's environment, which by then holds the file and dump
// variables ScopedEnvironment set.
extern char** environ;

namespace {

using vnf_test::ComRef;
using vnf_test::RichSet;

// Document ids here mostly carry bit 31; the tests strip it when they compare ids.
constexpr ULONG kBit31 = 0x80000000;
// Create or replace, exclusive, read-write: used for every docfile and storage these tests make.
constexpr DWORD kCreate = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
// The two variables pass the saved file and the dump path from the round trip to the process it
// starts.
constexpr const char* kFileVariable = "VNF_STYLE_LIBRARY_FILE";
constexpr const char* kDumpVariable = "VNF_STYLE_LIBRARY_DUMP";

// Widens each byte on its own, so only ASCII text comes through unchanged.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The registry is process-wide, so tests compare counts before and after to see a library release
// the entries it made.
ULONG EntryCount() { return GetStyleRegistry()->entryCount(); }

// With no document and TRUE the library is made in this process and starts empty.
ComRef<IDisplayStyleLibrary> NewLibrary() {
  return ComRef<IDisplayStyleLibrary>(OpenDisplayStyleLibrary(nullptr, TRUE));
}

// An in-memory document whose storages Display and Styles exist.
class Document {
 public:
  // The HGlobal lock bytes are freed with the docfile; the docfile holds its own reference, so the
  // local one is released at once.
  Document() {
    ILockBytes* bytes = nullptr;
    CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes);
    StgCreateDocfileOnILockBytes(bytes, kCreate, 0, root_.Out());
    bytes->Release();
  }
  IStorage* root() const { return root_.Get(); }
  // The Styles storage (made with its parent when missing).
  ComRef<IStorage> Styles(const char* outer = "Display", const char* inner = "Styles") {
    // Passing other names lets a test build a document whose Display or Styles storage is
    // misnamed.
    ComRef<IStorage> display(OpenOrCreateStorage(root_.Get(), outer, TRUE));
    return ComRef<IStorage>(OpenOrCreateStorage(display.Get(), inner, TRUE));
  }
  // Opening with the document loads the Styles storage's Library0 stream.
  ComRef<IDisplayStyleLibrary> Open() { return ComRef<IDisplayStyleLibrary>(OpenDisplayStyleLibrary(root(), TRUE)); }

 private:
  ComRef<IStorage> root_;
};

// The records of a library stream, written one by one.
class LibraryStream {
 public:
  // Tests scope each LibraryStream in braces so the destructor releases the stream before the
  // document is opened.
  explicit LibraryStream(IStorage* styles, const char* name = "Library0")
      : stream_(CreateCompressedStream(styles, name, TRUE)) {}
  ~LibraryStream() { stream_->Release(); }
  // With no set given, each entry gets an empty StyleAttributeSet.
  void Style(ULONG kind, ULONG documentId, const char* name, StyleAttributeSet* set = nullptr) {
    StyleAttributeSet* data = set != nullptr ? set : new StyleAttributeSet;
    StyleEntry entry(kind, documentId, name, data, nullptr, 0);
    EXPECT_EQ(S_OK, WriteStyleEntry(&entry, stream_));
  }
  // A four-byte record of another type, used to show where loading stops.
  void Blob() {
    GraphicRecord record;
    char bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(S_OK, record.Write(stream_, kBlobRecord, kGraphicRecordVersion, bytes, sizeof bytes));
  }
  IStream* stream() const { return stream_; }

 private:
  IStream* stream_;
};

// Everything a caller sees of the styles ids names: id, name, stored kind and
// the bytes of the attribute set; "missing" for an id the library lacks.
std::string Dump(IDisplayStyleLibrary* library, const std::vector<ULONG>& ids) {
  std::ostringstream out;
  for (ULONG id : ids) {
    StyleEntry* entry = nullptr;
    out << std::hex << id << ' ';
    if (library->FindStyleById(id, &entry) != S_OK) {
      out << "missing\n";
      continue;
    }
    // The attribute bytes come from WriteAttributes, so any field lost on the way shows as a byte
    // difference.
    vnf_test::MemoryStream bytes;
    entry->data->WriteAttributes(bytes);
    out << entry->name.AnsiText() << ' ' << entry->kind << ' ';
    for (BYTE b : bytes.Bytes()) out << int(b) << '.';
    out << '\n';
  }
  return out.str();
}

// Four styles added by FillLibrary, the packed code it makes on demand, and 99, which no style has
// and so dumps as missing in both processes.
const std::vector<ULONG> kSavedIds = {kBit31 | 1, kBit31 | 2, kBit31 | 3, 4, kBit31 | 0x40DB4321, 99};

// The library that the round trip saves: several kinds, a rich set, an id
// without bit 31 and a packed code.
void FillLibrary(IDisplayStyleLibrary* library) {
  MaterialRecord red;
  red.diffuse = ColorRGBA(1, 0, 0, 1);
  ASSERT_EQ(S_OK, library->AddStyle(kBit31 | 1, "Red", kStyleMaterialFromRecord, &red, nullptr));
  ASSERT_EQ(S_OK, library->AddStyle(kBit31 | 2, "Plain", kStyleDefaultMaterial, nullptr, nullptr));
  StyleAttributeSet* rich = RichSet();
  // Byte 0xE9 checks that a non-ASCII byte in a name survives the round trip.
  ASSERT_EQ(S_OK, library->AddStyle(kBit31 | 3, "Foggy \xE9", kStyleFullAttributes, rich, nullptr));
  delete rich;
  ASSERT_EQ(S_OK, library->AddStyle(4, "View", kStyleDefaultViewStyle, nullptr, nullptr));
  // Looking up a packed code makes its style, so the save includes it with the others.
  ASSERT_EQ(S_OK, library->FindStyleById(kBit31 | 0x40DB4321, nullptr));
}

// Index 0 makes Save write stream Library0; commits run inner to outer, since a child's commit
// reaches the file only when its parent commits after it.
HRESULT SaveToFile(IDisplayStyleLibrary* library, const std::string& path) {
  ComRef<IStorage> root;
  HRESULT hr = StgCreateDocfile(Wide(path).c_str(), kCreate, 0, root.Out());
  if (hr != S_OK) return hr;
  ComRef<IStorage> display(OpenOrCreateStorage(root.Get(), "Display", TRUE));
  ComRef<IStorage> styles(OpenOrCreateStorage(display.Get(), "Styles", TRUE));
  hr = library->Save(styles.Get(), 0);
  styles->Commit(STGC_DEFAULT);
  display->Commit(STGC_DEFAULT);
  root->Commit(STGC_DEFAULT);
  return hr;
}

// The other process of the round trip: it loads the file it is given and
// writes what it sees. Skipped unless the round trip started it.
TEST(StyleLibraryOtherProcess, DumpsTheLoadedLibrary) {
  // Both variables are set only by SavedAndLoadedInAnotherProcess; run alone, this test skips.
  const char* file = std::getenv(kFileVariable);
  const char* dump = std::getenv(kDumpVariable);
  if (file == nullptr || dump == nullptr)
    GTEST_SKIP() << "started by StyleLibraryStream.SavedAndLoadedInAnotherProcess";
  ComRef<IStorage> root;
  ASSERT_EQ(S_OK,
            StgOpenStorage(Wide(file).c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, root.Out()));
  // A next global id of 1 shows the fresh process has registered nothing, so the load cannot lean
  // on entries made in the saving process.
  ASSERT_EQ(1u, GetStyleRegistry()->nextGlobalId());  // nothing pooled in this process
  ComRef<IDisplayStyleLibrary> library(OpenDisplayStyleLibrary(root.Get(), TRUE));
  ASSERT_TRUE(library);
  std::ofstream(dump) << Dump(library.Get(), kSavedIds);
}

// Saves a filled library to a file, starts this same test binary filtered to the dumping test, and
// compares its dump with the one taken before saving.
TEST(StyleLibraryStream, SavedAndLoadedInAnotherProcess) {
  vnf_test::TempFolder folder;
  const std::string file = folder / "styles.vnd";
  const std::string dump = folder / "dump.txt";
  ComRef<IDisplayStyleLibrary> library = NewLibrary();
  FillLibrary(library.Get());
  ASSERT_EQ(S_OK, SaveToFile(library.Get(), file));
  const std::string expected = Dump(library.Get(), kSavedIds);

  vnf_test::ScopedEnvironment environment;
  environment.Set(kFileVariable, file);
  environment.Set(kDumpVariable, dump);
  // /proc/self/exe runs the current test binary again.
  std::string program = "/proc/self/exe";
  std::string filter = "--gtest_filter=StyleLibraryOtherProcess.DumpsTheLoadedLibrary";
  char* argv[] = {&program[0], &filter[0], nullptr};
  pid_t pid = -1;
  ASSERT_EQ(0, posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ));
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  // A failed assertion in the child makes it exit nonzero.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::ifstream in(dump);
  const std::string loaded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(expected, loaded);
  // The non-ASCII name comes back followed by kind 4.
  EXPECT_NE(std::string::npos, loaded.find("Foggy \xE9 4 "));
  // Id 99 prints as hex 63.
  EXPECT_NE(std::string::npos, loaded.find("63 missing"));
}

// Three default view styles saved at index 3, read back from Library3 in stream order.
TEST(StyleLibraryStream, SaveOrderIsTheIdWalkAndLoadKeepsStoredKinds) {
  Document document;
  ComRef<IDisplayStyleLibrary> library = NewLibrary();
  // Ids 0x00 and 0x110 share bucket 0; 0x10 lies in bucket 1. A bucket's
  // newest id comes first.
  for (ULONG id : {0x10u, 0x00u, 0x110u})
    ASSERT_EQ(S_OK, library->AddStyle(kBit31 | id, "s", kStyleDefaultViewStyle, nullptr, nullptr));
  ComRef<IStorage> styles = document.Styles();
  ASSERT_EQ(S_OK, library->Save(styles.Get(), 3));

  // FALSE opens the stream Save wrote instead of making a new one.
  ComRef<IStream> stream(CreateCompressedStream(styles.Get(), "Library3", FALSE));
  std::vector<ULONG> order;
  for (;;) {
    StyleEntry read(0, 0, nullptr, nullptr, nullptr, 0);
    if (ReadStyleEntry(&read, stream.Get()) != S_OK) break;
    order.push_back(read.documentId & ~kBit31);
    // Each record comes back with the kind it was added with.
    EXPECT_EQ(ULONG(kStyleDefaultViewStyle), read.kind);
  }
  // (id >> 4) mod 17: 0x110 -> 0, 0x00 -> 0, 0x10 -> 1.
  EXPECT_EQ((std::vector<ULONG>{0x110, 0x00, 0x10}), order);
}

// A document missing Display, Styles or Library0 still opens, as an empty library.
TEST(StyleLibraryStream, MissingPartsGiveAnEmptyLibrary) {
  struct Case {
    const char* what;
    const char* outer;
    const char* inner;
    const char* stream;
  };
  const Case cases[] = {
      {"no Display", "Other", "Styles", "Library0"},
      {"no Styles", "Display", "Other", "Library0"},
      {"no Library0", "Display", "Styles", "Library1"},
  };
  for (const Case& c : cases) {
    Document document;
    {
      ComRef<IStorage> styles = document.Styles(c.outer, c.inner);
      // The temporary stream is released at the end of the statement, before the document is
      // opened.
      LibraryStream(styles.Get(), c.stream).Style(kStyleDefaultMaterial, 5, "five");
    }
    ComRef<IDisplayStyleLibrary> library = document.Open();
    ASSERT_TRUE(library) << c.what;
    EXPECT_EQ(E_FAIL, library->FindStyleById(5, nullptr)) << c.what;
    EXPECT_EQ(E_FAIL, library->FindStyleByName("five", nullptr)) << c.what;
  }
  ComRef<IDisplayStyleLibrary> empty = NewLibrary();
  ASSERT_TRUE(empty);
  // A library with no storage accepts Load and Save of null and returns S_OK.
  EXPECT_EQ(S_OK, empty->Load(nullptr, 0));
  EXPECT_EQ(S_OK, empty->Save(nullptr, 0));
}

// A record of another type ends the load: styles before the blob are found, the one after is not.
TEST(StyleLibraryStream, ARecordOfAnotherTypeEndsTheLoad) {
  Document document;
  {
    ComRef<IStorage> styles = document.Styles();
    LibraryStream stream(styles.Get());
    stream.Style(kStyleDefaultMaterial, 1, "one");
    stream.Style(kStyleMaterial, 2, "two");
    stream.Blob();
    stream.Style(kStyleDefaultMaterial, 3, "three");
  }
  // The count is taken after writing, so only the library's own entries are measured.
  const ULONG before = EntryCount();
  {
    ComRef<IDisplayStyleLibrary> library = document.Open();
    StyleEntry* two = nullptr;
    ASSERT_EQ(S_OK, library->FindStyleById(2, &two));
    EXPECT_EQ(ULONG(kStyleMaterial), two->kind);
    EXPECT_STREQ("two", two->name.AnsiText());
    EXPECT_EQ(S_OK, library->FindStyleById(1, nullptr));
    EXPECT_EQ(E_FAIL, library->FindStyleById(3, nullptr));
    // Both loaded entries sit in the registry while the library lives.
    EXPECT_EQ(before + 2, EntryCount());
  }
  // Releasing the library releases both entries.
  EXPECT_EQ(before, EntryCount());
}

TEST(StyleLibraryStream, ReadStyleEntryRefusesOtherRecords) {
  // A blob, then a type-7 record whose tag is not 5: it holds no entry.
  vnf_test::MemoryStream stream(vnf_test::RecordBytes()
                                    .Header(kBlobRecord)
                                    .U32(2)
                                    .U8(1)
                                    .U8(2)
                                    .Header(kStyleEntryRecord, 0x0101)
                                    .U32(9)
                                    .End()
                                    .bytes());
  // A prefilled entry shows that a refused record leaves it untouched.
  StyleEntry into(3, 33, "kept", nullptr, nullptr, 0);
  EXPECT_EQ(E_FAIL, ReadStyleEntry(&into, stream));
  EXPECT_EQ(E_FAIL, ReadStyleEntry(&into, stream));
  EXPECT_EQ(E_FAIL, ReadStyleEntry(&into, stream));  // the end of the stream
  EXPECT_EQ(33u, into.documentId);
  EXPECT_STREQ("kept", into.name.AnsiText());
}

// A set holding a view component of kind 4 cannot be written; Save reports E_INVALIDARG yet still
// writes the styles around it.
TEST(StyleLibraryStream, ASetTheReaderRefusesIsSkipped) {
  Document document;
  ComRef<IDisplayStyleLibrary> library = NewLibrary();
  ASSERT_EQ(S_OK, library->AddStyle(1, "before", kStyleDefaultMaterial, nullptr, nullptr));
  StyleAttributeSet* refused = new StyleAttributeSet;
  // A view component the reader does not take: an external one.
  refused->viewComponents.SetAtGrow(0, new StyleComponent(1, 4, nullptr));
  StyleEntry* bad = nullptr;
  ASSERT_EQ(S_OK, library->AddStyle(2, "refused", kStyleFullAttributes, refused, &bad));
  delete refused;
  ASSERT_EQ(S_OK, library->AddStyle(3, "after", kStyleDefaultViewStyle, nullptr, nullptr));

  vnf_test::MemoryStream alone;
  // The refusal comes before any byte is written.
  EXPECT_EQ(E_INVALIDARG, WriteStyleEntry(bad, alone));
  EXPECT_TRUE(alone.Bytes().empty());

  ComRef<IStorage> styles = document.Styles();
  EXPECT_EQ(E_INVALIDARG, library->Save(styles.Get(), 0));
  ComRef<IDisplayStyleLibrary> loaded = NewLibrary();
  // Loading what that failed Save wrote gives the styles added before and after, not the refused
  // one.
  EXPECT_EQ(S_OK, loaded->Load(styles.Get(), 0));
  EXPECT_EQ(S_OK, loaded->FindStyleById(1, nullptr));
  EXPECT_EQ(E_FAIL, loaded->FindStyleById(2, nullptr));
  EXPECT_EQ(S_OK, loaded->FindStyleById(3, nullptr));
}

// Appends one texture-map component naming file to the set's component list.
void AddTexture(StyleAttributeSet* set, ULONG id, const std::string& file) {
  TextureMapRecord* record = new TextureMapRecord;
  EXPECT_EQ(S_OK, record->SetFileName(Wide(file).c_str()));
  set->components.SetAtGrow(set->components.GetSize(), new StyleComponent(id, kComponentTextureMap, record));
}

// "missing" for an unknown id and "none" for a component with no record or no file name; each
// char16_t is narrowed to char, so names must be ASCII.
std::string FileOf(IDisplayStyleLibrary* library, ULONG documentId, int component) {
  StyleEntry* entry = nullptr;
  if (library->FindStyleById(documentId, &entry) != S_OK) return "missing";
  const TextureMapRecord* record = entry->data->components.GetAt(component)->textureMap();
  if (record == nullptr || record->fileName == nullptr) return "none";
  return std::string(record->fileName, record->fileName + std::char_traits<char16_t>::length(record->fileName));
}

// Found files come back as backslashed paths, so the expected path is converted the same way.
std::string Backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// The records of a library often name the same image files, and many may
// be missing: one load searches each name once (it looks at each name as
// often as a load that names it once) and lists each folder once, so its
// work does not grow with the names it holds. The answers stay what each
// search gives, and a file that appears after a load is found by the next
// one.
TEST(StyleLibraryStream, OneLoadListsEachFolderOnceHoweverManyImagesItNames) {
  vnf_test::TempFolder tree;
  tree.Folder("a/deep/deeper");
  tree.Folder("b/x");
  vnf_test::ScopedEnvironment environment;
  // PATH holds two empty folders of the tree, so searches that read PATH add only empty listings.
  environment.Set("PATH", tree.Folder("path1") + ":" + tree.Folder("path2"));
  // The image search path names folders a and b, separated by ';'; it is freed at the end of the
  // test.
  ImageSearchPathText().Assign(((tree / "a") + ";" + (tree / "b")).c_str());

  // Each style: a texture naming one of `names` missing files in turn, and a
  // bump map whose file lies below the second SearchPath folder.
  constexpr int kStyles = 96, kNames = 12;
  // Style i names missing file i mod names and found.bmp, so with 96 styles and 12 names each
  // missing name appears 8 times.
  auto write = [](Document* document, int styles, int names) {
    ComRef<IStorage> storage = document->Styles();
    LibraryStream stream(storage.Get());
    for (int i = 0; i < styles; ++i) {
      StyleAttributeSet* set = new StyleAttributeSet;
      AddTexture(set, kComponentTexture, "c:\\gone\\missing" + std::to_string(i % names) + ".bmp");
      AddTexture(set, kComponentBumpMap, "c:\\gone\\found.bmp");
      stream.Style(kStyleFullAttributes, kBit31 | ULONG(i), "s", set);
    }
  };
  // The small document gives the baseline: one style naming one missing file.
  Document small, large;
  write(&small, 1, 1);
  write(&large, kStyles, kNames);
  // found.bmp lies in b/x, one folder below the second search folder, so the search looks into
  // subfolders.
  const std::string found = Backslashed(tree.File("b/x/found.bmp"));

  int smallListings = 0, missingLookups = 0, foundLookups = 0;
  {
    vnf_test::FolderListings listings;
    vnf_test::FileLookups lookups;
    ComRef<IDisplayStyleLibrary> library = small.Open();
    // No folder is listed more than once in one load.
    EXPECT_EQ(1, listings.MostOfOneFolder());
    smallListings = listings.Total();
    // The lookups of one name in the small load are the count each name must keep in the large
    // one.
    missingLookups = lookups.Of("missing0.bmp");
    foundLookups = lookups.Of("found.bmp");
  }
  EXPECT_GT(missingLookups, 0);
  EXPECT_GT(foundLookups, 0);
  {
    vnf_test::FolderListings listings;
    vnf_test::FileLookups lookups;
    ComRef<IDisplayStyleLibrary> library = large.Open();
    EXPECT_EQ(1, listings.MostOfOneFolder());
    // Ninety-six styles and twelve names cost the same listings as one style and one name.
    EXPECT_EQ(smallListings, listings.Total());
    for (int n = 0; n < kNames; ++n)
      EXPECT_EQ(missingLookups, lookups.Of("missing" + std::to_string(n) + ".bmp")) << n;
    EXPECT_EQ(foundLookups, lookups.Of("found.bmp"));
    for (int i = 0; i < kStyles; ++i) {
      // A file the search cannot find keeps the name the record stored.
      EXPECT_EQ("c:\\gone\\missing" + std::to_string(i % kNames) + ".bmp", FileOf(library.Get(), kBit31 | ULONG(i), 0));
      EXPECT_EQ(found, FileOf(library.Get(), kBit31 | ULONG(i), 1));
    }
  }

  // missing3.bmp now exists two levels below the first search folder; styles 3 and 15 (12 + 3)
  // name it, and the next load finds it for both.
  const std::string appeared = Backslashed(tree.File("a/deep/missing3.bmp"));
  ComRef<IDisplayStyleLibrary> again = large.Open();
  EXPECT_EQ(appeared, FileOf(again.Get(), kBit31 | 3, 0));
  EXPECT_EQ(appeared, FileOf(again.Get(), kBit31 | (kNames + 3), 0));
  // Style 4's file is still missing, so its stored name stays.
  EXPECT_EQ("c:\\gone\\missing4.bmp", FileOf(again.Get(), kBit31 | 4, 0));
  // The search path is global; freeing it keeps it out of later tests.
  ImageSearchPathText().Free();
}

// 0x40DB4321 has bit 30 set, so FindStyleById makes a material-from-record style named in
// lowercase hex whose diffuse comes from DecodeStyleCode; later lookups by id or name return the
// same entry and add none.
TEST(StyleLibraryFind, PackedCodeMadeOnceAndFoundByIdAndName) {
  ComRef<IDisplayStyleLibrary> library = NewLibrary();
  const ULONG before = EntryCount();
  const ULONG code = 0x40DB4321;
  StyleEntry* made = nullptr;
  ASSERT_EQ(S_OK, library->FindStyleById(code, &made));
  EXPECT_EQ(before + 1, EntryCount());
  EXPECT_EQ(ULONG(kStyleMaterialFromRecord), made->kind);
  EXPECT_STREQ("0x40db4321", made->name.AnsiText());
  EXPECT_EQ(code, made->documentId);
  MaterialRecord expected;
  expected.DecodeStyleCode(&code);
  EXPECT_TRUE(made->data->diffuse.IsEqual(expected.diffuse));

  StyleEntry* again = nullptr;
  ASSERT_EQ(S_OK, library->FindStyleById(code, &again));
  EXPECT_EQ(made, again);
  StyleEntry* byName = nullptr;
  ASSERT_EQ(S_OK, library->FindStyleByName("0x40db4321", &byName));
  EXPECT_EQ(made, byName);
  EXPECT_EQ(before + 1, EntryCount());

  // With bit 30 clear, the same low bits make no style.
  EXPECT_EQ(E_FAIL, library->FindStyleById(0x00DB4321, nullptr));
  EXPECT_EQ(E_FAIL, library->FindStyleByName("missing", nullptr));
  EXPECT_EQ(E_INVALIDARG, library->FindStyleByName(nullptr, nullptr));

  StyleInfo info{};
  // The attribute-set flag fills the global id and points the payload at the entry's set.
  ASSERT_EQ(S_OK, library->GetStyleInfoById(code, &info, kStyleInfoAttributeSet));
  EXPECT_EQ(made->globalId, info.globalId);
  EXPECT_EQ(static_cast<void*>(made->data), info.payload);
  EXPECT_EQ(E_FAIL, library->GetStyleInfoById(7, &info, kStyleInfoAttributeSet));
  // The identity flag fills the kind.
  ASSERT_EQ(S_OK, library->GetStyleInfo(made, &info, kStyleInfoIdentity));
  EXPECT_EQ(ULONG(kStyleMaterialFromRecord), info.kind);
}

// Three records, two with id 8 and two named "same": the later one wins each lookup, while all
// three stay registered.
TEST(StyleLibraryFind, LaterRecordTakesOverIdAndName) {
  Document document;
  {
    ComRef<IStorage> styles = document.Styles();
    LibraryStream stream(styles.Get());
    stream.Style(kStyleDefaultMaterial, 8, "same");
    stream.Style(kStyleDefaultViewStyle, 8, "other");
    stream.Style(kStyleMaterial, 9, "same");
  }
  const ULONG before = EntryCount();
  {
    ComRef<IDisplayStyleLibrary> library = document.Open();
    StyleEntry* byId = nullptr;
    ASSERT_EQ(S_OK, library->FindStyleById(8, &byId));
    EXPECT_STREQ("other", byId->name.AnsiText());
    StyleEntry* byName = nullptr;
    ASSERT_EQ(S_OK, library->FindStyleByName("same", &byName));
    EXPECT_EQ(9u, byName->documentId);
    EXPECT_EQ(before + 3, EntryCount());
  }
  EXPECT_EQ(before, EntryCount());
}

// Renaming changes the entry's name but not the name lookup: the old name still finds the entry
// and the new one finds nothing. Removing drops the id, keeps the old name, releases no registry
// entry and leaves the entry readable.
TEST(StyleLibraryEdit, RenameKeepsTheOldNameAndRemoveLeavesTheEntry) {
  ComRef<IDisplayStyleLibrary> library = NewLibrary();
  StyleEntry* entry = nullptr;
  ASSERT_EQ(S_OK, library->AddStyle(5, "Old", kStyleDefaultMaterial, nullptr, &entry));
  ASSERT_EQ(S_OK, library->RenameStyle(entry, "New"));
  EXPECT_STREQ("New", entry->name.AnsiText());
  StyleEntry* found = nullptr;
  EXPECT_EQ(S_OK, library->FindStyleByName("Old", &found));
  EXPECT_EQ(entry, found);
  EXPECT_EQ(E_FAIL, library->FindStyleByName("New", nullptr));

  const ULONG before = EntryCount();
  ASSERT_EQ(S_OK, library->RemoveStyle(entry));
  EXPECT_EQ(E_FAIL, library->FindStyleById(5, nullptr));
  EXPECT_EQ(S_OK, library->FindStyleByName("Old", nullptr));  // the old name stays
  EXPECT_EQ(before, EntryCount());
  EXPECT_EQ(5u, entry->documentId);  // still valid

  // A packed code that was removed is made anew.
  StyleEntry* packed = nullptr;
  // A removed packed-code style is made anew on the next lookup, as a new entry; the old one stays
  // readable.
  ASSERT_EQ(S_OK, library->FindStyleById(0x40000001, &packed));
  ASSERT_EQ(S_OK, library->RemoveStyle(packed));
  StyleEntry* remade = nullptr;
  ASSERT_EQ(S_OK, library->FindStyleById(0x40000001, &remade));
  EXPECT_NE(packed, remade);
  EXPECT_EQ(0x40000001u, packed->documentId);

  ComRef<IDisplayStyleLibrary> other = NewLibrary();
  // A library refuses entries it does not hold, a null new name and a null entry.
  EXPECT_EQ(E_INVALIDARG, other->RemoveStyle(entry));
  EXPECT_EQ(E_INVALIDARG, other->RenameStyle(entry, "x"));
  EXPECT_EQ(E_INVALIDARG, library->RenameStyle(entry, nullptr));
  EXPECT_EQ(E_INVALIDARG, library->ModifyStyle(nullptr, 1, nullptr));
}

// A second AddStyle with the same id and name takes both over; removing the first leaves the
// second under both.
TEST(StyleLibraryEdit, RemoveKeepsAnIdThatALaterStyleTookOver) {
  ComRef<IDisplayStyleLibrary> library = NewLibrary();
  StyleEntry* first = nullptr;
  StyleEntry* second = nullptr;
  ASSERT_EQ(S_OK, library->AddStyle(6, "a", kStyleDefaultMaterial, nullptr, &first));
  ASSERT_EQ(S_OK, library->AddStyle(6, "a", kStyleDefaultViewStyle, nullptr, &second));
  ASSERT_EQ(S_OK, library->RemoveStyle(first));
  StyleEntry* found = nullptr;
  EXPECT_EQ(S_OK, library->FindStyleById(6, &found));
  EXPECT_EQ(second, found);
  EXPECT_EQ(S_OK, library->FindStyleByName("a", &found));
  EXPECT_EQ(second, found);
}

// Kinds without a builder, the two kinds that need data when given null, and a null name are each
// refused: no entry is made and out is left alone.
TEST(StyleLibraryEdit, AddStyleRefusesWhatItCannotBuild) {
  ComRef<IDisplayStyleLibrary> library = NewLibrary();
  const ULONG before = EntryCount();
  struct Case {
    ULONG kind;
    const char* name;
  };
  const Case cases[] = {{0, "k"},
                        {7, "k"},
                        {8, "k"},
                        {9, "k"},
                        {11, "k"},
                        {kStyleMaterial, "k"},
                        {kStyleFullAttributes, "k"},
                        {kStyleDefaultMaterial, nullptr}};
  for (const Case& c : cases) {
    // The sentinel 0x1 shows whether AddStyle wrote out.
    StyleEntry* out = reinterpret_cast<StyleEntry*>(0x1);
    EXPECT_EQ(E_INVALIDARG, library->AddStyle(10, c.name, c.kind, nullptr, &out)) << c.kind;
    EXPECT_EQ(reinterpret_cast<StyleEntry*>(0x1), out);
  }
  EXPECT_EQ(before, EntryCount());
  EXPECT_EQ(E_FAIL, library->FindStyleById(10, nullptr));
  EXPECT_EQ(E_FAIL, library->FindStyleByName("k", nullptr));
}

// Two styles built from equal records share one set, so ModifyStyle through one changes what the
// other sees, while the kind stays per entry.
TEST(StyleLibraryEdit, ModifyStyleChangesTheSharedSet) {
  ComRef<IDisplayStyleLibrary> library = NewLibrary();
  StyleEntry* a = nullptr;
  StyleEntry* b = nullptr;
  MaterialRecord grey;
  grey.diffuse = ColorRGBA(0.5f, 0.5f, 0.5f, 1);
  ASSERT_EQ(S_OK, library->AddStyle(1, "a", kStyleMaterialFromRecord, &grey, &a));
  ASSERT_EQ(S_OK, library->AddStyle(2, "b", kStyleMaterialFromRecord, &grey, &b));
  // Equal records give the same set pointer.
  ASSERT_EQ(a->data, b->data);

  MaterialRecord blue;
  blue.diffuse = ColorRGBA(0, 0, 1, 1);
  EXPECT_EQ(S_OK, library->ModifyStyle(a, kStyleMaterialFromRecord, &blue));
  EXPECT_TRUE(b->data->diffuse.IsEqual(blue.diffuse));
  EXPECT_EQ(ULONG(kStyleMaterialFromRecord), a->kind);
  // Kind 8 has no builder: S_OK, and the set is unchanged.
  EXPECT_EQ(S_OK, library->ModifyStyle(a, 8, &grey));  // no builder: unchanged
  EXPECT_TRUE(a->data->diffuse.IsEqual(blue.diffuse));
  // A null description changes only a's kind; b keeps its own.
  EXPECT_EQ(S_OK, library->ModifyStyle(a, 3, nullptr));
  EXPECT_EQ(3u, a->kind);
  EXPECT_EQ(ULONG(kStyleMaterialFromRecord), b->kind);

  // Kind 10 builds as kind 5 and marks the set with view flag 0x400.
  MaterialDescription red = {1, 0x00050001, nullptr, nullptr, 0};
  EXPECT_EQ(S_OK, library->ModifyStyle(b, kStyleMaterialWithViewFlag, &red));
  // Modifying b writes the flags into the shared set, so a sees them while its kind stays 3.
  EXPECT_EQ(ULONG(kViewStyleKind10), a->data->viewFlags);
  EXPECT_EQ(0x00050001u, a->data->flags);
  EXPECT_EQ(3u, a->kind);
}

// An outer object that counts what the aggregated library forwards to it.
class Outer : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID, void** out) override {
    ++queries;
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  ULONG references = 1;
  int queries = 0;
};

// The inner unknown starts at count 0, and the queries and attribute IIDs each add a reference,
// which the releases at the end count back down.
TEST(StyleLibraryObject, InnerUnknownAndAttributes) {
  DisplayStyleLibrary* made = DisplayStyleLibrary::Create(nullptr, 0);
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(0u, made->inner()->Release());  // a count of 0 stays 0
  EXPECT_EQ(0u, made->inner()->InnerSlot3());
  IDisplayStyleLibrary* library = nullptr;
  // The query takes the count from 0 to 1, so the AddRef below gives 2.
  ASSERT_EQ(S_OK, made->inner()->QueryInterface(IID_IDisplayStyleLibrary, reinterpret_cast<void**>(&library)));
  EXPECT_EQ(2u, library->AddRef());

  void* word = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(E_INVALIDARG, library->GetAttribute(3, nullptr));
  // An unknown attribute is not implemented, and out is cleared.
  EXPECT_EQ(E_NOTIMPL, library->GetAttribute(5, &word));
  EXPECT_EQ(nullptr, word);
  EXPECT_EQ(E_NOTIMPL, library->SetAttribute(2, &word));
  int opaque = 0;
  EXPECT_EQ(S_OK, library->SetAttribute(kStyleLibraryOpaque, &opaque));
  EXPECT_EQ(S_OK, library->GetAttribute(kStyleLibraryOpaque, &word));
  EXPECT_EQ(static_cast<void*>(&opaque), word);
  // The owner attribute is null until a server is set.
  EXPECT_EQ(S_OK, library->GetAttribute(kStyleLibraryOwner, &word));
  EXPECT_EQ(nullptr, word);
  EXPECT_EQ(E_NOTIMPL, library->Reserved15(nullptr, nullptr));
  EXPECT_EQ(E_NOTIMPL, library->Reserved16(nullptr, nullptr));

  // The attribute IIDs hand out the address of the attribute's word.
  void** field = nullptr;
  ASSERT_EQ(S_OK, library->QueryInterface(IID_IStyleLibraryAttribute4, reinterpret_cast<void**>(&field)));
  EXPECT_EQ(static_cast<void*>(&opaque), *field);
  ASSERT_EQ(S_OK, library->QueryInterface(IID_IDisplayStyleServer, reinterpret_cast<void**>(&field)));
  EXPECT_EQ(nullptr, *field);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(S_OK, library->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
  EXPECT_EQ(static_cast<IUnknown*>(made->inner()), unknown);
  EXPECT_EQ(E_NOINTERFACE, library->QueryInterface(IID_IStyleLibraryEnumerator, reinterpret_cast<void**>(&unknown)));
  EXPECT_EQ(nullptr, unknown);
  // AddRef gave 2 and the three successful queries gave 3, 4 and 5; this release gives 4, and four
  // more bring the count to 0.
  EXPECT_EQ(4u, library->Release());
  for (ULONG left = 4; left > 0; --left) EXPECT_EQ(left - 1, library->Release());
}

// With an outer unknown, AddRef, Release and QueryInterface on the library go to the outer object,
// while the inner unknown keeps its own count.
TEST(StyleLibraryObject, AggregatedLibraryForwardsItsUnknown) {
  Outer outer;
  DisplayStyleLibrary* made = DisplayStyleLibrary::Create(&outer, 0);
  ASSERT_NE(nullptr, made);
  IDisplayStyleLibrary* library = nullptr;
  ASSERT_EQ(S_OK, made->inner()->QueryInterface(IID_IDisplayStyleLibrary, reinterpret_cast<void**>(&library)));
  // These are the outer object's counts, which start at 1.
  EXPECT_EQ(2u, library->AddRef());
  EXPECT_EQ(1u, library->Release());
  void* out = nullptr;
  EXPECT_EQ(E_NOINTERFACE, library->QueryInterface(IID_IDisplayStyleLibrary, &out));
  // The query reached the outer object once.
  EXPECT_EQ(1, outer.queries);
  EXPECT_EQ(0u, made->inner()->Release());
}

// An owner whose releases are counted.
class Owner : public IDisplayStyleServer {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT OpenLibrary(IDisplayStyleLibrary**, ULONG) override { return E_NOTIMPL; }
  ULONG references = 1;
};

// A library with an owner releases that owner once when it goes (1 to 0) and leaves the entries it
// made in the registry.
TEST(StyleLibraryObject, AnOwnerKeepsTheStylesAndIsReleased) {
  Owner owner;
  const ULONG before = EntryCount();
  StyleEntry* kept = nullptr;
  {
    ComRef<IDisplayStyleLibrary> library = NewLibrary();
    ASSERT_EQ(S_OK, library->AddStyle(1, "kept", kStyleDefaultMaterial, nullptr, &kept));
    ASSERT_EQ(S_OK, library->SetAttribute(kStyleLibraryOwner, &owner));
  }
  EXPECT_EQ(0u, owner.references);
  EXPECT_EQ(before + 1, EntryCount());
  EXPECT_EQ(kept, GetStyleRegistry()->Lookup(kept->globalId));
  // Releases by hand the entry the library left, bringing the registry count back.
  GetStyleRegistry()->ReleaseEntry(kept);
}

// Three materials, a view style and a material whose id lacks bit 31. The
// ids with bit 31 share one bucket, so the walk gives the newest first.
class StyleLibraryEnumeration : public ::testing::Test {
 protected:
  // Id 0x05 lacks bit 31, and none of the enumerations shows it.
  void SetUp() override {
    library_ = NewLibrary();
    for (ULONG id : {0x01u, 0x02u, 0x03u})
      ASSERT_EQ(S_OK, library_->AddStyle(kBit31 | id, "m", kStyleDefaultMaterial, nullptr, nullptr));
    ASSERT_EQ(S_OK, library_->AddStyle(kBit31 | 0x04, "v", kStyleDefaultViewStyle, nullptr, nullptr));
    ASSERT_EQ(S_OK, library_->AddStyle(0x05, "hidden", kStyleDefaultMaterial, nullptr, nullptr));
  }
  // A null filter lists material styles only.
  ComRef<IStyleLibraryEnumerator> Enumerator(const StyleInfo* filter) {
    ComRef<IStyleLibraryEnumerator> enumerator;
    EXPECT_EQ(S_OK, library_->CreateEnumerator(filter, enumerator.Out()));
    return enumerator;
  }
  // Strips bit 31 so ids read as their low bits.
  static std::vector<ULONG> Ids(const StyleInfo* items, ULONG count) {
    std::vector<ULONG> ids;
    for (ULONG i = 0; i < count; ++i) ids.push_back(items[i].documentId & ~kBit31);
    return ids;
  }

  ComRef<IDisplayStyleLibrary> library_;
};

TEST_F(StyleLibraryEnumeration, NextFillsTheGroupUntilTheWalkIsOver) {
  ComRef<IStyleLibraryEnumerator> materials = Enumerator(nullptr);
  StyleInfo items[8] = {};
  ULONG fetched = 99;
  // Asking for zero gives S_FALSE with nothing fetched.
  EXPECT_EQ(S_FALSE, materials->Next(0, items, &fetched));
  EXPECT_EQ(0u, fetched);
  EXPECT_EQ(E_POINTER, materials->Next(1, nullptr, &fetched));
  // Eight asked and three given still answer S_OK; S_FALSE comes only when nothing is left.
  EXPECT_EQ(S_OK, materials->Next(8, items, &fetched));
  EXPECT_EQ((std::vector<ULONG>{3, 2, 1}), Ids(items, fetched));
  EXPECT_EQ(ULONG(kStyleInfoMaterialDescriptor), items[0].kind);
  EXPECT_EQ(S_FALSE, materials->Next(8, items, &fetched));
  EXPECT_EQ(0u, fetched);
  EXPECT_EQ(S_OK, materials->Reset());
  // fetched may be null.
  EXPECT_EQ(S_OK, materials->Next(2, items, nullptr));

  StyleInfo any{};
  any.kind = kStyleQueryAny;
  ComRef<IStyleLibraryEnumerator> all = Enumerator(&any);
  EXPECT_EQ(S_OK, all->Next(8, items, &fetched));
  EXPECT_EQ((std::vector<ULONG>{4, 3, 2, 1}), Ids(items, fetched));
  // The view style comes first in the any-kind walk, so index 3 is material 1.
  EXPECT_EQ(ULONG(kStyleInfoAttributeSet), items[3].kind);

  StyleInfo views{};
  views.kind = kStyleQueryViewStyle;
  ComRef<IStyleLibraryEnumerator> view = Enumerator(&views);
  EXPECT_EQ(S_OK, view->Next(1, items, &fetched));
  EXPECT_EQ((std::vector<ULONG>{4}), Ids(items, fetched));
}

// Skip answers S_OK but does not move the position, and a clone starts its walk from the
// beginning.
TEST_F(StyleLibraryEnumeration, SkipStaysAndCloneStartsOver) {
  ComRef<IStyleLibraryEnumerator> materials = Enumerator(nullptr);
  StyleInfo items[8] = {};
  ULONG fetched = 0;
  ASSERT_EQ(S_OK, materials->Next(1, items, &fetched));
  EXPECT_EQ(S_OK, materials->Skip(5));
  ComRef<IStyleLibraryEnumerator> clone;
  ASSERT_EQ(S_OK, materials->Clone(clone.Out()));
  EXPECT_EQ(S_OK, materials->Next(8, items, &fetched));
  EXPECT_EQ((std::vector<ULONG>{2, 1}), Ids(items, fetched));
  EXPECT_EQ(S_OK, clone->Next(8, items, &fetched));
  EXPECT_EQ((std::vector<ULONG>{3, 2, 1}), Ids(items, fetched));
  EXPECT_EQ(E_POINTER, clone->Clone(nullptr));
  IUnknown* unknown = nullptr;
  EXPECT_EQ(S_OK, clone->QueryInterface(IID_IStyleLibraryEnumerator, reinterpret_cast<void**>(&unknown)));
  // The ComRef holds one reference and the query added one, so this release gives 1.
  EXPECT_EQ(1u, unknown->Release());
  EXPECT_EQ(E_NOINTERFACE, clone->QueryInterface(IID_IDisplayStyleLibrary, reinterpret_cast<void**>(&unknown)));
}

// An enumerator holds its library; removing the style at its position ends the walk until Reset,
// which walks what remains.
TEST_F(StyleLibraryEnumeration, AnEnumeratorKeepsTheLibraryAndSurvivesRemoval) {
  ComRef<IStyleLibraryEnumerator> materials = Enumerator(nullptr);
  StyleInfo items[8] = {};
  ULONG fetched = 0;
  ASSERT_EQ(S_OK, materials->Next(1, items, &fetched));
  StyleEntry* second = nullptr;
  ASSERT_EQ(S_OK, library_->FindStyleById(kBit31 | 2, &second));
  ASSERT_EQ(S_OK, library_->RemoveStyle(second));
  // The position named the removed style: the walk is over.
  EXPECT_EQ(S_FALSE, materials->Next(8, items, &fetched));
  // Drops the fixture's reference; the enumerator's reference keeps the library alive.
  library_.Reset();
  EXPECT_EQ(S_OK, materials->Reset());
  EXPECT_EQ(S_OK, materials->Next(8, items, &fetched));
  EXPECT_EQ((std::vector<ULONG>{3, 1}), Ids(items, fetched));
}

// Libraries of growing size, loaded and edited, against a model of the id
// map's walk. A style is known by its name "s<record number>"; every tenth
// record takes over the id of an earlier one, and the records' sets repeat
// in five colours.
std::string StyleName(ULONG record) { return "s" + std::to_string(record); }

// Saves to a fresh document and reads the names back in stream order.
std::vector<std::string> SavedNames(IDisplayStyleLibrary* library) {
  Document saved;
  ComRef<IStorage> styles = saved.Styles();
  EXPECT_EQ(S_OK, library->Save(styles.Get(), 0));
  ComRef<IStream> stream(CreateCompressedStream(styles.Get(), "Library0", FALSE));
  std::vector<std::string> names;
  for (;;) {
    StyleEntry read(0, 0, nullptr, nullptr, nullptr, 0);
    if (ReadStyleEntry(&read, stream.Get()) != S_OK) return names;
    names.push_back(read.name.AnsiText());
  }
}

// Lists every kind, 64 at a time, until Next stops answering S_OK.
std::vector<std::string> EnumeratedNames(IDisplayStyleLibrary* library) {
  StyleInfo any{};
  any.kind = kStyleQueryAny;
  ComRef<IStyleLibraryEnumerator> enumerator;
  EXPECT_EQ(S_OK, library->CreateEnumerator(&any, enumerator.Out()));
  std::vector<std::string> names;
  StyleInfo items[64] = {};
  ULONG fetched = 0;
  // The loop ends on S_FALSE, which comes with nothing fetched, so no name is lost.
  while (enumerator->Next(64, items, &fetched) == S_OK)
    for (ULONG i = 0; i < fetched; ++i) names.push_back(items[i].name);
  return names;
}

// The model walk gives, for each id, the record that holds it last.
std::vector<std::string> ModelNames(const vnf_test::DocumentIdModel& model) {
  std::vector<std::string> names;
  for (const vnf_test::DocumentIdModel::Pair& pair : model.Walk()) names.push_back(StyleName(pair.second));
  return names;
}

// Sizes from 1 to 12000 records, each checked against the model.
TEST(StyleLibraryScale, LoadedLibrariesOfGrowingSizeKeepTheirWalkAndLookups) {
  for (ULONG count : {1u, 40u, 1000u, 12000u}) {
    SCOPED_TRACE(count);
    const ULONG entries = EntryCount();
    const ULONG pooled = GetStyleRegistry()->poolCount();
    Document document;
    vnf_test::DocumentIdModel model;
    std::vector<ULONG> ids;  // of each record
    {
      ComRef<IStorage> styles = document.Styles();
      LibraryStream stream(styles.Get());
      for (ULONG i = 0; i < count; ++i) {
        // An odd factor keeps the ids distinct; bit 30 stays clear, so that a
        // removed id is not made again as a packed code.
        const ULONG id = i % 10 == 9 ? ids[i / 2] : kBit31 | ((i * 7919u) & 0x3FFFFFFF);
        ids.push_back(id);
        model.Set(id, i);
        StyleAttributeSet* set = new StyleAttributeSet;
        // Diffuse repeats every five records, so the registry pools at most five sets.
        set->diffuse = ColorRGBA(float(i % 5) / 8, 0.5f, 0.5f, 1);
        stream.Style(kStyleMaterialFromRecord, id, StyleName(i).c_str(), set);
      }
    }
    ComRef<IDisplayStyleLibrary> library = document.Open();
    ASSERT_TRUE(library);
    // Each record gets its own entry, including those whose id a later record took.
    EXPECT_EQ(entries + count, EntryCount());
    EXPECT_EQ(pooled + std::min(count, 5u), GetStyleRegistry()->poolCount());
    ASSERT_EQ(ModelNames(model), SavedNames(library.Get()));
    ASSERT_EQ(ModelNames(model), EnumeratedNames(library.Get()));

    // Every third style of the walk goes; the styles whose ids were taken
    // over stay in the registry and under their names.
    std::vector<vnf_test::DocumentIdModel::Pair> walk = model.Walk();
    // Removes every third style of the walk and mirrors it in the model.
    for (size_t k = 0; k < walk.size(); k += 3) {
      StyleEntry* entry = nullptr;
      ASSERT_EQ(S_OK, library->FindStyleById(walk[k].first, &entry));
      ASSERT_EQ(StyleName(walk[k].second), entry->name.AnsiText());
      ASSERT_EQ(S_OK, library->RemoveStyle(entry));
      model.Remove(walk[k].first);
    }
    ASSERT_EQ(ModelNames(model), SavedNames(library.Get()));
    ASSERT_EQ(ModelNames(model), EnumeratedNames(library.Get()));
    for (size_t k = 0; k < walk.size(); ++k) {
      StyleEntry* entry = nullptr;
      const HRESULT byId = library->FindStyleById(walk[k].first, &entry);
      const HRESULT byName = library->FindStyleByName(StyleName(walk[k].second).c_str(), nullptr);
      // A removed style is found neither by id nor by name.
      EXPECT_EQ(k % 3 == 0 ? E_FAIL : S_OK, byId) << k;
      EXPECT_EQ(k % 3 == 0 ? E_FAIL : S_OK, byName) << k;
      if (byId == S_OK) {
        EXPECT_EQ(StyleName(walk[k].second), entry->name.AnsiText());
      }
    }
    // Displaced records stay under their names, carrying the id that a later record took.
    for (ULONG i = 9; i < count; i += 10) {
      StyleEntry* earlier = nullptr;
      ASSERT_EQ(S_OK, library->FindStyleByName(StyleName(i / 2).c_str(), &earlier));
      EXPECT_EQ(ids[i], earlier->documentId);
    }

    // Renamed styles are saved under their new names but found under the old.
    walk = model.Walk();
    // Every fourth remaining style is renamed; the save shows the new names while lookups find
    // only the old ones.
    for (size_t k = 0; k < walk.size(); k += 4) {
      StyleEntry* entry = nullptr;
      ASSERT_EQ(S_OK, library->FindStyleById(walk[k].first, &entry));
      ASSERT_EQ(S_OK, library->RenameStyle(entry, ("r" + std::to_string(walk[k].second)).c_str()));
    }
    std::vector<std::string> expected = ModelNames(model);
    for (size_t k = 0; k < walk.size(); k += 4) expected[k] = "r" + std::to_string(walk[k].second);
    EXPECT_EQ(expected, SavedNames(library.Get()));
    for (size_t k = 0; k < walk.size(); k += 4) {
      EXPECT_EQ(S_OK, library->FindStyleByName(StyleName(walk[k].second).c_str(), nullptr));
      EXPECT_EQ(E_FAIL, library->FindStyleByName(expected[k].c_str(), nullptr));
    }
    // The library releases every entry it made, kept or not.
    library.Reset();
    EXPECT_EQ(entries, EntryCount());
    EXPECT_EQ(pooled, GetStyleRegistry()->poolCount());
  }
}

// A thousand opens of a document with a shared id, a shared name, a rich set, packed codes looked
// up twice and a removed style must leave no entry or pooled set behind.
TEST(StyleLibraryRegistry, OpeningADocumentAgainAndAgainLeavesNoEntries) {
  Document document;
  {
    ComRef<IStorage> styles = document.Styles();
    LibraryStream stream(styles.Get());
    stream.Style(kStyleDefaultMaterial, kBit31 | 1, "dup");
    stream.Style(kStyleMaterial, kBit31 | 1, "dup");
    stream.Style(kStyleFullAttributes, kBit31 | 2, "dup", RichSet());
    stream.Style(kStyleDefaultViewStyle, kBit31 | 3, "view");
  }
  const ULONG entries = EntryCount();
  const ULONG pooled = GetStyleRegistry()->poolCount();
  for (int i = 0; i < 1000; ++i) {
    ComRef<IDisplayStyleLibrary> library = document.Open();
    ASSERT_TRUE(library);
    // Seven packed codes in turn; the second lookup finds the style the first made.
    ASSERT_EQ(S_OK, library->FindStyleById(0x40000000 | ULONG(i % 7), nullptr));
    ASSERT_EQ(S_OK, library->FindStyleById(0x40000000 | ULONG(i % 7), nullptr));
    StyleEntry* dropped = nullptr;
    ASSERT_EQ(S_OK, library->FindStyleById(kBit31 | 3, &dropped));
    ASSERT_EQ(S_OK, library->RemoveStyle(dropped));
  }
  EXPECT_EQ(entries, EntryCount());
  EXPECT_EQ(pooled, GetStyleRegistry()->poolCount());
}

// With a document and FALSE, no registered server gives null; without a document the library is
// made here even with FALSE.
TEST(StyleLibraryServer, WithoutARegisteredServerTheClassCacheBranchGivesNull) {
  Document document;
  EXPECT_EQ(nullptr, OpenDisplayStyleLibrary(document.root(), FALSE));
  // Without a document the library is made here.
  ComRef<IDisplayStyleLibrary> local(OpenDisplayStyleLibrary(nullptr, FALSE));
  EXPECT_TRUE(local);
}

// With the test server registered, FALSE with a document gives the server's library; its opaque
// attribute reads 1 for a document with Display/Styles and 0 for a bare one.
TEST(StyleLibraryServer, TheRegisteredServerHandsOutALibraryThatIsLoaded) {
  const vnf_test::ClassCacheGuard classes;
  ASSERT_EQ(ERROR_SUCCESS, RegisterInprocServer(HKEY_LOCAL_MACHINE, std::string(kTestMachineVersionKey) + "\\",
                                                CLSID_DisplayStyleLibrary, VNF_TEST_SERVER_PATH));
  Document document;
  // Creates Display/Styles and drops the reference.
  document.Styles();
  ComRef<IDisplayStyleLibrary> served(OpenDisplayStyleLibrary(document.root(), FALSE));
  ASSERT_TRUE(served);
  void* loads = nullptr;
  EXPECT_EQ(S_OK, served->GetAttribute(kStyleLibraryOpaque, &loads));
  EXPECT_EQ(uintptr_t(1), reinterpret_cast<uintptr_t>(loads));
  EXPECT_EQ(E_FAIL, served->FindStyleById(0x40000001, nullptr));  // the server's library, not one made here

  Document bare;
  ComRef<IDisplayStyleLibrary> unloaded(OpenDisplayStyleLibrary(bare.root(), FALSE));
  ASSERT_TRUE(unloaded);
  EXPECT_EQ(S_OK, unloaded->GetAttribute(kStyleLibraryOpaque, &loads));
  EXPECT_EQ(uintptr_t(0), reinterpret_cast<uintptr_t>(loads));

  // TRUE makes the library here, and it makes the packed-code style the served one lacked.
  ComRef<IDisplayStyleLibrary> local(OpenDisplayStyleLibrary(document.root(), TRUE));
  EXPECT_EQ(S_OK, local->FindStyleById(0x40000001, nullptr));
}

}  // namespace
