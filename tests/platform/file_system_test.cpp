/*
 * These tests drive the platform's Windows-style file calls (_access, _waccess,
 * FindFirstFileA/FindNextFileA/FindClose, SearchPathA, GetFileIdentity and the folder listing
 * cache) against a real tree built by TempFolder. Most checks ask whether a path still resolves
 * when its case or its separators differ from those on disk. Backslashed and List let one
 * spelling's result be compared with another's. SystemSearchTest saves the working folder and PATH
 * before each test and restores them afterwards, so a test may chdir and setenv freely.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/debug.h"
#include "platform/module.h"
#include "tests/support/folder_listings.h"
#include "tests/support/temp_folder.h"

namespace {

using vnf_test::TempFolder;

// Takes the path by value and turns every '/' into '\\', so "/tmp/x/a" becomes "\\tmp\\x\\a"; it
// shows that the calls accept either separator.
std::string Backslashed(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// Every name FindFirstFileA/FindNextFileA give for pattern, in their order.
std::vector<std::string> List(const std::string& pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA(pattern.c_str(), &entry);
  // No match gives an empty vector, with no check of the error.
  if (find == INVALID_HANDLE_VALUE) return names;
  do names.push_back(entry.cFileName);
  while (FindNextFileA(find, &entry));
  // The loop must end because the listing ran out, not because of some other failure.
  EXPECT_EQ(DWORD(ERROR_NO_MORE_FILES), GetLastError());
  EXPECT_TRUE(FindClose(find));
  return names;
}

// Restores the current folder and PATH that a test changes.
class SystemSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char buffer[4096];
    ASSERT_NE(nullptr, getcwd(buffer, sizeof buffer));
    folder_ = buffer;
    const char* path = getenv("PATH");
    // Keeps an unset PATH apart from an empty one, so TearDown can unset it again instead of
    // setting it to "".
    hadPath_ = path != nullptr;
    if (hadPath_) path_ = path;
  }
  void TearDown() override {
    EXPECT_EQ(0, chdir(folder_.c_str()));
    if (hadPath_) setenv("PATH", path_.c_str(), 1);
    else unsetenv("PATH");
  }

  TempFolder tree_;

 private:
  std::string folder_;
  std::string path_;
  bool hadPath_ = false;
};

TEST(FileAccess, ModesSeparatorsAndCase) {
  TempFolder tree;
  tree.File("Images/Wood.BMP");
  // Read-only mode makes ACCESS_WRITE fail, except for uid 0, which ignores mode bits; the
  // ACCESS_WRITE case below expects that.
  chmod((tree / "Images/Wood.BMP").c_str(), 0444);
  struct Case {
    std::string path;
    int mode;
    int expected;
  } cases[] = {
      {tree / "Images/Wood.BMP", ACCESS_READ, 0},
      {tree / "images/wood.bmp", ACCESS_EXISTS, 0},
      {Backslashed(tree / "IMAGES/wood.bmp"), ACCESS_READ, 0},
      {tree / "Images", ACCESS_READ, 0},
      {tree / "Images/Wood.BMP", ACCESS_WRITE, getuid() == 0 ? 0 : -1},
      {tree / "Images/Wood.BMP", 1, -1},
      {tree / "Images/Oak.bmp", ACCESS_EXISTS, -1},
      {tree / "Missing/Wood.BMP", ACCESS_EXISTS, -1},
      {"", ACCESS_EXISTS, -1},
  };
  // The cases cover the exact name, another case, backslashes, a folder, writing to a read-only
  // file, a missing file, a missing folder and an empty path; each failure returns -1.
  for (const Case& c : cases) EXPECT_EQ(c.expected, _access(c.path.c_str(), c.mode)) << c.path << " " << c.mode;
  EXPECT_EQ(-1, _access(nullptr, ACCESS_EXISTS));

  const std::string narrow = Backslashed(tree / "images/WOOD.bmp");
  // Each byte becomes one UTF-16 unit, which matches the path only while it is ASCII.
  const std::u16string wide(narrow.begin(), narrow.end());
  EXPECT_EQ(0, _waccess(wide.c_str(), ACCESS_READ));
  EXPECT_EQ(-1, _waccess(u"", ACCESS_READ));
  EXPECT_EQ(-1, _waccess(nullptr, ACCESS_READ));
}

TEST(FindFile, ListsSortedWithoutRegardToCaseWithDotEntries) {
  TempFolder tree;
  tree.File("b.txt");
  tree.File("A.txt");
  tree.File("c.bmp");
  tree.Folder("Bz");
  tree.File("a.bmp");
  // Dot entries come first, then the rest sorted without regard to case, so "a.bmp" < "A.txt" <
  // "b.txt" < "Bz" < "c.bmp", with the folder Bz mixed in among the files.
  EXPECT_EQ((std::vector<std::string>{".", "..", "a.bmp", "A.txt", "b.txt", "Bz", "c.bmp"}), List(tree / "*"));
  // Bz has no dot yet is still listed, so "*.*" also matches names without an extension.
  EXPECT_EQ(List(tree / "*"), List(Backslashed(tree / "*.*")));
  EXPECT_EQ((std::vector<std::string>{"a.bmp", "c.bmp"}), List(tree / "*.BMP"));
  EXPECT_EQ((std::vector<std::string>{"A.txt", "b.txt"}), List(tree / "?.txt"));

  WIN32_FIND_DATAA entry;
  // "B*" matches both b.txt and the folder Bz without regard to case.
  HANDLE find = FindFirstFileA((tree / "B*").c_str(), &entry);
  ASSERT_NE(INVALID_HANDLE_VALUE, find);
  EXPECT_STREQ("b.txt", entry.cFileName);
  EXPECT_EQ(0u, entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(5u, entry.nFileSizeLow);
  ASSERT_TRUE(FindNextFileA(find, &entry));
  EXPECT_STREQ("Bz", entry.cFileName);
  EXPECT_NE(0u, entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(FindClose(find));
}

TEST(FindFile, FailuresAndClosedHandles) {
  TempFolder tree;
  tree.File("x.txt");
  WIN32_FIND_DATAA entry;
  // An existing folder with no match gives ERROR_FILE_NOT_FOUND; a missing folder gives
  // ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileA((tree / "*.bmp").c_str(), &entry));
  EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());
  EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileA((tree / "none/*").c_str(), &entry));
  EXPECT_EQ(DWORD(ERROR_PATH_NOT_FOUND), GetLastError());

  HANDLE find = FindFirstFileA((tree / "*").c_str(), &entry);
  ASSERT_NE(INVALID_HANDLE_VALUE, find);
  EXPECT_TRUE(FindClose(find));
  // Once closed, the handle is refused by FindNextFileA and by a second FindClose, with
  // ERROR_INVALID_HANDLE.
  EXPECT_FALSE(FindNextFileA(find, &entry));
  EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_FALSE(FindClose(find));
  EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
}

// Inside a listing cache each folder is read once: lookups and listings
// answer from the entries read first as they would without the cache. A
// file added meanwhile is found by its exact name only until the outermost
// cache ends, and only on the thread that holds it.
TEST(FolderListingCache, EachFolderIsReadOnceUntilTheCacheEnds) {
  TempFolder tree;
  tree.File("Images/Wood.BMP");
  tree.File("Images/a.txt");
  tree.Folder("Images/Sub");
  // Read before the cache begins: ".", "..", "a.txt", "Sub" and "Wood.BMP".
  const std::vector<std::string> live = List(tree / "images/*");
  ASSERT_EQ(5u, live.size());
  // This is the outermost cache; the Begin/End pair further down nests inside it and does not end
  // it.
  BeginFolderListingCache();
  {
    vnf_test::FolderListings listings;
    for (int pass = 0; pass < 3; ++pass) {
      EXPECT_EQ(live, List(tree / "IMAGES/*"));
      EXPECT_EQ((std::vector<std::string>{"Wood.BMP"}), List(tree / "images/*.bmp"));
      EXPECT_EQ(0, _access((tree / "images/wood.bmp").c_str(), ACCESS_READ));
      EXPECT_EQ(-1, _access((tree / "images/oak.bmp").c_str(), ACCESS_EXISTS));
      WIN32_FIND_DATAA entry;
      EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileA((tree / "none/*").c_str(), &entry));
      EXPECT_EQ(DWORD(ERROR_PATH_NOT_FOUND), GetLastError());
    }
    // Over three passes no folder is read more than once; the two reads are the images folder and
    // the folder searched for "none".
    EXPECT_EQ(1, listings.MostOfOneFolder());
    EXPECT_EQ(2, listings.Total());
  }
  // Oak.bmp is added after the cache has already read Images.
  tree.File("Images/Oak.bmp");
  BeginFolderListingCache();
  EndFolderListingCache();
  // The exact spelling finds the new file, but a case-different spelling is answered from the old
  // entries and fails.
  EXPECT_EQ(0, _access((tree / "Images/Oak.bmp").c_str(), ACCESS_EXISTS));
  EXPECT_EQ(-1, _access((tree / "images/oak.bmp").c_str(), ACCESS_EXISTS));
  EXPECT_EQ(live, List(tree / "images/*"));
  int elsewhere = -1;
  // A thread without the cache looks at the disk, so it finds the file.
  std::thread other([&] { elsewhere = _access((tree / "images/oak.bmp").c_str(), ACCESS_EXISTS); });
  other.join();
  EXPECT_EQ(0, elsewhere);
  EndFolderListingCache();
  // Once the outermost cache ends, the file is found in any case and the listing grows by one.
  EXPECT_EQ(0, _access((tree / "images/oak.bmp").c_str(), ACCESS_EXISTS));
  EXPECT_EQ(live.size() + 1, List(tree / "images/*").size());
}

TEST(SearchPath, FolderListInOrderAndBufferRules) {
  TempFolder tree;
  const std::string first = tree.Folder("first");
  tree.File("second/Wood.bmp");
  tree.File("third/wood.bmp");
  // The list mixes separators, and its first folder is empty, so the match must come from the
  // second.
  const std::string list = first + ";" + Backslashed(tree / "second") + ";" + (tree / "third");

  char out[MAX_PATH];
  char* file = nullptr;
  const std::string expected = Backslashed(tree / "second") + "\\wood.bmp";
  // The result keeps the list entry's separators and the asked name's spelling; the return value
  // is its length without the terminator, and file points at the name part.
  EXPECT_EQ(DWORD(expected.size()), SearchPathA(list.c_str(), "wood.bmp", nullptr, sizeof out, out, &file));
  EXPECT_EQ(expected, out);
  EXPECT_STREQ("wood.bmp", file);
  // The extension is added to a name without one.
  EXPECT_EQ(DWORD(expected.size()), SearchPathA(list.c_str(), "wood", ".bmp", sizeof out, out, nullptr));

  // Too small a buffer: the size needed with the terminator, buffer untouched.
  char small[8] = "keep";
  // Too small a buffer returns the size needed including the terminator, one more than the success
  // length.
  EXPECT_EQ(DWORD(expected.size() + 1), SearchPathA(list.c_str(), "wood.bmp", nullptr, sizeof small, small, nullptr));
  EXPECT_STREQ("keep", small);

  EXPECT_EQ(0u, SearchPathA(list.c_str(), "oak.bmp", nullptr, sizeof out, out, nullptr));
  EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());
  // A folder of that name is no file.
  EXPECT_EQ(0u, SearchPathA(tree.path().c_str(), "first", nullptr, sizeof out, out, nullptr));
}

// With no folder list, the search goes program folder, then current folder, then PATH: the
// program's own name is also in current, yet its folder wins; both.bmp is found in current before
// PATH.
TEST_F(SystemSearchTest, ProgramFolderThenCurrentFolderThenPath) {
  char program[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
  ASSERT_GT(length, 0u);
  // This split relies on GetModuleFileNameA giving a '/'-separated path.
  const std::string programFolder = std::string(program).substr(0, std::string(program).rfind('/'));
  const std::string programName = std::string(program).substr(programFolder.size() + 1);

  tree_.File("current/" + programName);
  tree_.File("current/only-current.bmp");
  tree_.File("current/both.bmp");
  tree_.File("path/both.bmp");
  tree_.File("path/only-path.bmp");
  ASSERT_EQ(0, chdir((tree_ / "current").c_str()));
  setenv("PATH", (tree_ / "path").c_str(), 1);

  char out[MAX_PATH];
  struct Case {
    const char* name;
    std::string folder;
  } cases[] = {
      {programName.c_str(), programFolder},
      {"only-current.bmp", tree_ / "current"},
      {"both.bmp", tree_ / "current"},
      {"only-path.bmp", tree_ / "path"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(0u, SearchPathA(nullptr, c.name, nullptr, sizeof out, out, nullptr)) << c.name;
    EXPECT_EQ(c.folder + "/" + c.name, out);
  }
  EXPECT_EQ(0u, SearchPathA(nullptr, "nowhere.bmp", nullptr, sizeof out, out, nullptr));
}

TEST(FileIdentity, OneFolderThroughALinkIsOneIdentity) {
  TempFolder tree;
  tree.Folder("real/inner");
  tree.Link("alias", tree / "real");
  ULONGLONG volumeA, indexA, volumeB, indexB, volumeC, indexC;
  // real and the link alias, written with backslashes and another case, give the same volume and
  // index; inner gives a different index, and a missing path fails.
  ASSERT_TRUE(GetFileIdentity((tree / "real").c_str(), &volumeA, &indexA));
  ASSERT_TRUE(GetFileIdentity(Backslashed(tree / "ALIAS").c_str(), &volumeB, &indexB));
  ASSERT_TRUE(GetFileIdentity((tree / "real/inner").c_str(), &volumeC, &indexC));
  EXPECT_EQ(volumeA, volumeB);
  EXPECT_EQ(indexA, indexB);
  EXPECT_NE(indexA, indexC);
  EXPECT_FALSE(GetFileIdentity((tree / "none").c_str(), &volumeA, &indexA));
}

}  // namespace
