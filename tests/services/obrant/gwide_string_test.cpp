/*
 * Tests GWideString, a UTF-16 string with a single-byte ANSI form built on demand. The tests cover
 * sharing of the empty text, Windows-1252 conversion, appends and assigns that alias the string's
 * own text, substring clamping, searching, the stream form and resource loading. Helpers turn a
 * string into a std::u16string, copy a stream's bytes out or in, and build the count-then-units
 * layout of the stream form. ScriptedStream feeds ReadFromStream short reads and failures, so
 * tests can check that each failed read leaves the string empty and that no read request passes
 * 65536 bytes. The ResourceStrings fixture registers three strings under one module handle around
 * each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "platform/storage.h"
#include "services/obrant/divere3v/c_heap.h"
#include "services/obrant/gwide_string.h"

namespace {

// Copies exactly GetLength units, so the terminator takes no part in comparisons.
std::u16string Units(const GWideString& s) { return std::u16string(s.Text(), size_t(s.GetLength())); }

// Text pointer of a default-constructed string; comparing against it tells the shared empty text
// from a buffer the string owns.
const WCHAR* SharedEmptyText() { return GWideString().Text(); }

// Rewinds before reading so the whole stream is returned, and again after so a following
// ReadFromStream starts at the count.
std::vector<BYTE> StreamBytes(IStream* stream) {
  STATSTG st;
  EXPECT_EQ(S_OK, stream->Stat(&st, STATFLAG_NONAME));
  std::vector<BYTE> bytes(size_t(st.cbSize.QuadPart));
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  if (!bytes.empty()) stream->Read(bytes.data(), ULONG(bytes.size()), &read);
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  return bytes;
}

IStream* StreamOf(const std::vector<BYTE>& bytes) {
  IStream* stream = nullptr;
  EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
  if (!bytes.empty()) stream->Write(bytes.data(), ULONG(bytes.size()), nullptr);
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  return stream;
}

// A stream over fixed bytes that reports success for every read but hands
// out at most `limit` bytes per call, or fails the read numbered `failAt`.
// It records the largest read asked of it.
class ScriptedStream : public IStream {
 public:
  // failAt counts reads from 0, so 0 fails the first Read and 1 the second; any failAt of 0 or
  // more also makes every Write fail.
  ScriptedStream(std::vector<BYTE> bytes, ULONG limit, int failAt = -1)
      : bytes_(std::move(bytes)), limit_(limit), failAt_(failAt) {}

  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // Reference counts are fixed at 1 and nothing is deleted, so instances can live on the stack.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    largestRequest = std::max(largestRequest, cb);
    if (reads_++ == failAt_) return STG_E_ACCESSDENIED;
    // A short read still returns S_OK: with limit 3 and a request of 6, only 3 bytes come back and
    // *pcbRead says so.
    size_t n = std::min<size_t>({cb, limit_, bytes_.size() - pos_});
    std::memcpy(pv, bytes_.data() + pos_, n);
    pos_ += n;
    if (pcbRead != nullptr) *pcbRead = ULONG(n);
    return S_OK;
  }
  HRESULT Write(const void*, ULONG, ULONG*) override { return failAt_ >= 0 ? STG_E_MEDIUMFULL : S_OK; }
  HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

  ULONG largestRequest = 0;

 private:
  std::vector<BYTE> bytes_;
  size_t pos_ = 0;
  ULONG limit_;
  int failAt_;
  int reads_ = 0;
};

// Four bytes of little-endian count, then unitBytes letters cycling from 'a'. CountThen(3, 4)
// gives 03 00 00 00 'a' 'b' 'c' 'd': a claim of three UTF-16 units with only two behind it.
std::vector<BYTE> CountThen(uint32_t count, size_t unitBytes) {
  std::vector<BYTE> bytes = {BYTE(count), BYTE(count >> 8), BYTE(count >> 16), BYTE(count >> 24)};
  for (size_t i = 0; i < unitBytes; ++i) bytes.push_back(BYTE('a' + i % 26));
  return bytes;
}

}  // namespace

TEST(GWideString, EmptyTextsShareTheStaticTextUnlessACapacityIsAsked) {
  struct Case {
    GWideString s;
    int capacity;
  } cases[] = {
      {GWideString(static_cast<const char*>(nullptr)), 0},
      {GWideString(""), 0},
      {GWideString(static_cast<const WCHAR*>(nullptr)), 0},
      {GWideString(u""), 0},
      {GWideString(static_cast<const char*>(nullptr), 5), 5},
      {GWideString(u"", 5), 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(0, c.s.GetLength());
    EXPECT_EQ(c.capacity, c.s.GetCapacity());
    EXPECT_EQ(0, c.s.Text()[0]);
    // Only a string asked for a nonzero capacity gets its own buffer; each other empty text is the
    // shared one.
    EXPECT_EQ(c.capacity == 0, c.s.Text() == SharedEmptyText());
  }
}

TEST(GWideString, WideConstructorCutsToMaxLength) {
  struct Case {
    int maxLength;
    std::u16string text;
  } cases[] = {{3, u"abc"}, {-1, u"abcdef"}, {10, u"abcdef"}, {0, u""}, {-5, u"abcdef"}};
  for (const Case& c : cases) {
    // A negative maxLength, as -1 and -5 show, takes the whole text, and in each case the capacity
    // is the length kept, not the source's 6.
    GWideString s(u"abcdef", 0, c.maxLength);
    EXPECT_EQ(c.text, Units(s)) << c.maxLength;
    EXPECT_EQ(int(c.text.size()), s.GetCapacity()) << c.maxLength;
  }
}

TEST(GWideString, NarrowTextIsWindows1252BothWays) {
  GWideString s("\x80 caf\xE9");
  // Byte 0x80 becomes U+20AC and 0xE9 becomes U+00E9, and AnsiText maps them back to the same
  // bytes.
  EXPECT_EQ(u"\u20AC caf\u00E9", Units(s));
  EXPECT_STREQ("\x80 caf\xE9", s.AnsiText());
  const char* first = s.AnsiText();
  EXPECT_EQ(first, s.AnsiText());  // made once, kept until a change

  GWideString wide(u"\u4E2D\U0001F600!");
  EXPECT_STREQ("??" "!", wide.AnsiText());
  EXPECT_STREQ("", GWideString().AnsiText());
}

TEST(GWideString, AFailedConversionGivesAnEmptyString) {
  // The second argument is the capacity; with 437 as the third, the test expects conversion to
  // fail, leaving the shared empty text, or an owned empty buffer when a capacity is given.
  GWideString plain("abc", 0, 437);
  EXPECT_EQ(0, plain.GetLength());
  EXPECT_EQ(SharedEmptyText(), plain.Text());
  GWideString withCapacity("abc", 4, 437);
  EXPECT_EQ(0, withCapacity.GetLength());
  EXPECT_EQ(4, withCapacity.GetCapacity());
  EXPECT_EQ(0, withCapacity.Text()[0]);
  EXPECT_EQ(-1, GWideString(u"abc").ReverseFind("a", 437));
}

TEST(GWideString, AppendGrowsToExactlyTheNewLength) {
  GWideString s(u"ab");
  s.Append(GWideString(u"cde"));
  EXPECT_EQ(u"abcde", Units(s));
  // Capacity grows to exactly the new length, 2 + 3 = 5, with no spare room.
  EXPECT_EQ(5, s.GetCapacity());
  s.Append("\x80");
  EXPECT_EQ(u"abcde\u20AC", Units(s));
  EXPECT_EQ(6, s.GetCapacity());
  EXPECT_STREQ("abcde\x80", s.AnsiText());

  // Appending the string to itself must give its old text twice, twelve units, not text read from
  // a buffer the append has already changed.
  s.Append(s);
  EXPECT_EQ(u"abcde\u20ACabcde\u20AC", Units(s));
  GWideString t("xy");
  // The argument points into the string's own ANSI copy, which a change replaces; the text and its
  // new ANSI form must still come out as xyxy.
  t.Append(t.AnsiText());
  EXPECT_EQ(u"xyxy", Units(t));
  EXPECT_STREQ("xyxy", t.AnsiText());
}

TEST(GWideString, AppendingNothingKeepsTheAnsiCopy) {
  GWideString s(u"abc");
  const char* ansi = s.AnsiText();
  s.Append(GWideString());
  s.Append("");
  s.Append(static_cast<const char*>(nullptr));
  EXPECT_EQ(ansi, s.AnsiText());
  EXPECT_EQ(u"abc", Units(s));
}

// A NULL narrow text empties the string whether or not it holds an ANSI
// form, which is NULL as well until asked for.
TEST(GWideString, AssigningANullNarrowTextAlwaysEmpties) {
  GWideString wide(u"wide only");
  wide.Assign(static_cast<const char*>(nullptr));
  EXPECT_EQ(0, wide.GetLength());
  EXPECT_EQ(SharedEmptyText(), wide.Text());
  GWideString withAnsi(u"with its ANSI form");
  // Forces the ANSI form to exist before the NULL assign.
  ASSERT_NE(nullptr, withAnsi.AnsiText());
  withAnsi.Assign(static_cast<const char*>(nullptr));
  EXPECT_EQ(0, withAnsi.GetLength());
  GWideString narrow("narrow");
  narrow.Assign("");
  EXPECT_EQ(0, narrow.GetLength());
}

TEST(GWideString, AssignFromItsOwnTextKeepsTheTail) {
  GWideString s(u"abcdef");
  // The source points two units into the string's own buffer; the tail cdef must survive the
  // assign.
  s.Assign(s.Text() + 2);
  EXPECT_EQ(u"cdef", Units(s));
  s.Assign(s.Text());
  EXPECT_EQ(u"cdef", Units(s));

  GWideString t("uvwxyz");
  // Same aliasing through the ANSI copy: assigning from its fourth byte keeps xyz.
  t.Assign(t.AnsiText() + 3);
  EXPECT_EQ(u"xyz", Units(t));
  t.Assign(t);
  EXPECT_EQ(u"xyz", Units(t));
  t.Assign(static_cast<const WCHAR*>(nullptr));
  EXPECT_EQ(SharedEmptyText(), t.Text());
  t.Assign("\xE9t\xE9");
  EXPECT_EQ(u"\u00E9t\u00E9", Units(t));

  GWideString copy(t);
  EXPECT_EQ(u"\u00E9t\u00E9", Units(copy));
  copy = GWideString();
  EXPECT_EQ(SharedEmptyText(), copy.Text());
}

TEST(GWideString, LeftRightAndMidClampTheirCounts) {
  GWideString abcd(u"abcd");
  struct Case {
    GWideString got;
    std::u16string expected;
  } cases[] = {
      {abcd.Left(-2), u""},      {abcd.Left(99), u"abcd"},  {abcd.Left(2), u"ab"},
      {abcd.Right(-2), u""},     {abcd.Right(99), u"abcd"}, {abcd.Right(2), u"cd"},
      {abcd.Mid(2, 99), u"cd"},  {abcd.Mid(1, 2), u"bc"},   {abcd.Mid(4, 1), u""},
      {abcd.Mid(-1, 2), u""},    {abcd.Mid(1, -1), u""},    {abcd.Mid(0, 0), u""},
      {GWideString().Left(3), u""},
  };
  // Negative counts give empty results and counts past the end are cut to the length; Mid with a
  // start at the end (4) or below 0 yields nothing rather than clamping, and Mid(2, 99) keeps the
  // two units left.
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) EXPECT_EQ(cases[i].expected, Units(cases[i].got)) << i;
  // An empty result may own a buffer.
  GWideString none = abcd.Left(0);
  // Left(0) reports capacity 0, yet its text pointer is its own and not the shared one.
  EXPECT_EQ(0, none.GetCapacity());
  EXPECT_NE(SharedEmptyText(), none.Text());
}

TEST(GWideString, TransformCharsOutsideTheTextChangesNothing) {
  GWideString s("ABC");
  const char* ansi = s.AnsiText();
  // The argument is an index: 3 is past the last index of ABC and -2 is not -1, so both return 0
  // and leave the cached ANSI text in place.
  EXPECT_EQ(0, s.MakeLower(3));
  EXPECT_EQ(0, s.MakeLower(-2));
  EXPECT_EQ(ansi, s.AnsiText());
  EXPECT_EQ(1, s.MakeLower(1));
  EXPECT_EQ(u"AbC", Units(s));
  EXPECT_STREQ("AbC", s.AnsiText());
  EXPECT_EQ(1, s.MakeLower(-1));
  EXPECT_EQ(u"abc", Units(s));
  // TransformChars applies the given function, here towupper, to the character at the index and
  // returns 1 for the change.
  EXPECT_EQ(1, s.TransformChars(0, towupper));
  EXPECT_EQ(u"Abc", Units(s));
}

TEST(GWideString, ReverseFindAndSpanUntilOneOf) {
  EXPECT_EQ(3, GWideString(u"abcb").ReverseFind("b"));
  EXPECT_EQ(-1, GWideString(u"acd").ReverseFind("b"));
  // The match of an empty needle lands on the terminator, so the result is the length, 4.
  EXPECT_EQ(4, GWideString(u"abcb").ReverseFind(""));  // the terminator
  // The narrow needle is converted first, so byte 0x80 finds the euro sign at index 1.
  EXPECT_EQ(1, GWideString(u"a\u20ACb").ReverseFind("\x80"));
  EXPECT_EQ(-1, GWideString(u"abc").ReverseFind(nullptr));

  GWideString digits(u"0123456789");
  struct Case {
    const char16_t* text;
    int start;
    int span;
  } cases[] = {
      {u"p12_b", 0, 1}, {u"abc", 0, 3}, {u"abc", -1, 3}, {u"abc", 3, 3}, {u"a1b2", 2, 1}, {u"", 0, 0},
  };
  // Spans count units from start until a digit: p12_b gives 1, and a1b2 from index 2 gives 1. On
  // abc, a start of -1 or 3 gives 3, the same as a start of 0.
  for (const Case& c : cases) EXPECT_EQ(c.span, GWideString(c.text).SpanUntilOneOf(digits, c.start)) << c.start;
}

TEST(GWideString, IsEqualFollowsTheLocaleCollation) {
  // The test name ties IsEqual to the locale's collation, so the test pins one first.
  ASSERT_NE(nullptr, std::setlocale(LC_ALL, "C.UTF-8"));
  EXPECT_EQ(1, GWideString::IsEqual(GWideString(u"Style"), GWideString("Style")));
  EXPECT_EQ(0, GWideString::IsEqual(GWideString(u"Style"), GWideString(u"style")));
  // Capacity plays no part: a default string equals an empty one with room for 3.
  EXPECT_EQ(1, GWideString::IsEqual(GWideString(), GWideString(u"", 3)));
}

TEST(GWideString, StreamFormRoundTrips) {
  struct Case {
    std::u16string text;
    std::vector<BYTE> bytes;
  } cases[] = {
      {u"Ab", {2, 0, 0, 0, 0x41, 0, 0x62, 0}},
      {u"", {0, 0, 0, 0}},
      {u"\u20AC\U0001F600", {3, 0, 0, 0, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE}},
  };
  // The stream form is a 4-byte little-endian unit count followed by UTF-16LE units with no
  // terminator; the emoji is a surrogate pair, so euro plus emoji counts 3 units and takes 10
  // bytes.
  for (const Case& c : cases) {
    IStream* stream = nullptr;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
    EXPECT_EQ(S_OK, GWideString(c.text.c_str()).WriteToStream(stream));
    EXPECT_EQ(c.bytes, StreamBytes(stream));
    GWideString back(u"previous");
    EXPECT_EQ(S_OK, back.ReadFromStream(stream));
    EXPECT_EQ(c.text, Units(back));
    stream->Release();
  }
}

TEST(GWideString, ReadsCountsLargerThanOneChunk) {
  const uint32_t count = 100000;
  // 100000 units make 200000 bytes, more than the 65536 bytes the failure test lets one read
  // request ask for.
  std::vector<BYTE> bytes = CountThen(count, count * 2);
  IStream* stream = StreamOf(bytes);
  GWideString s;
  EXPECT_EQ(S_OK, s.ReadFromStream(stream));
  ASSERT_EQ(int(count), s.GetLength());
  EXPECT_EQ(int(count), s.GetCapacity());
  EXPECT_EQ(0, std::memcmp(bytes.data() + 4, s.Text(), count * 2));
  EXPECT_EQ(0, s.Text()[count]);
  stream->Release();
}

TEST(GWideString, ReadFromStreamFailsOnCountsNoStreamCanBackAndStaysEmpty) {
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    ULONG limit;
  } cases[] = {
      {"count 2^31", CountThen(0x80000000u, 16), 0xFFFFFFFF},
      {"count 2^32 - 1", CountThen(0xFFFFFFFFu, 16), 0xFFFFFFFF},
      {"three units, two stored", CountThen(3, 4), 0xFFFFFFFF},
      {"odd byte count stored", CountThen(2, 3), 0xFFFFFFFF},
      {"short count", {2, 0}, 0xFFFFFFFF},
      {"stream hands out 3 bytes a read", CountThen(3, 6), 3},
      {"huge count, short stream", CountThen(0x7FFFFFFFu, 64), 0xFFFFFFFF},
  };
  // Each case must end in STG_E_READFAULT with the string back on the shared empty text: counts at
  // or above 2^31, fewer units stored than claimed, a count cut to two bytes, and a stream that
  // reports success while handing out only 3 bytes a read.
  for (const Case& c : cases) {
    ScriptedStream stream(c.bytes, c.limit);
    GWideString s(u"previous");
    EXPECT_EQ(STG_E_READFAULT, s.ReadFromStream(&stream)) << c.what;
    EXPECT_EQ(0, s.GetLength()) << c.what;
    EXPECT_EQ(SharedEmptyText(), s.Text()) << c.what;
    EXPECT_STREQ("", s.AnsiText()) << c.what;
    // A damaged count is never asked of the stream in one piece.
    EXPECT_LE(stream.largestRequest, 65536u) << c.what;
  }
}

TEST(GWideString, ReadFromStreamReturnsTheStreamsFailure) {
  // failAt 0 fails the read of the count and 1 the read of the units; the stream's own code comes
  // back and the previous text is gone either way.
  for (int failAt : {0, 1}) {
    ScriptedStream stream(CountThen(2, 4), 0xFFFFFFFF, failAt);
    GWideString s(u"previous");
    EXPECT_EQ(STG_E_ACCESSDENIED, s.ReadFromStream(&stream)) << failAt;
    EXPECT_EQ(u"", Units(s)) << failAt;
  }
  ScriptedStream full(CountThen(1, 2), 0xFFFFFFFF, 0);
  EXPECT_EQ(STG_E_MEDIUMFULL, GWideString(u"x").WriteToStream(&full));
}

class ResourceStrings : public ::testing::Test {
 protected:
  void SetUp() override {
    text499_ = std::u16string(499, u'x');
    // 498 units whose last one, the euro sign, is one byte in the ANSI form.
    text498_ = std::u16string(497, u'y') + u"\u20AC";
    const StringResource strings[] = {{59150, text499_.c_str()}, {59151, text498_.c_str()}, {7, u"Short"}};
    ResourceTable table = {strings, 3, nullptr, 0};
    // The module handle serves only as the key under which these strings are registered and looked
    // up.
    ASSERT_TRUE(RegisterModuleResources(kModule, &table));
  }
  void TearDown() override { UnregisterModuleResources(kModule); }

  HINSTANCE const kModule = reinterpret_cast<HINSTANCE>(uintptr_t(0x7000));
  std::u16string text499_;
  std::u16string text498_;
};

TEST_F(ResourceStrings, LoadsTextsThatFillTheBufferThroughTheBlock) {
  GWideString s;
  EXPECT_EQ(1, s.LoadResourceString(kModule, 59150));
  EXPECT_EQ(text499_, Units(s));
  EXPECT_EQ(1, s.LoadResourceString(kModule, 59151));
  EXPECT_EQ(text498_, Units(s));
  EXPECT_EQ(1, s.LoadResourceString(kModule, 7));
  EXPECT_EQ(u"Short", Units(s));
  // An unknown id or a null module returns 0 and leaves the text loaded before.
  EXPECT_EQ(0, s.LoadResourceString(kModule, 59152));
  EXPECT_EQ(0, s.LoadResourceString(nullptr, 7));
  EXPECT_EQ(u"Short", Units(s));
}

TEST_F(ResourceStrings, AnsiLoaderUsesTheCallersBufferWhileTheTextFits) {
  char buffer[500];
  char* result = nullptr;
  // 498 ANSI bytes plus a terminator fit the 500-byte buffer, so result points at it; the euro
  // sign comes out as byte 0x80 at index 497.
  EXPECT_EQ(1, LoadAnsiResourceString(kModule, 59151, buffer, 500, &result));
  EXPECT_EQ(buffer, result);
  EXPECT_EQ(498u, std::strlen(result));
  EXPECT_EQ('\x80', result[497]);

  EXPECT_EQ(1, LoadAnsiResourceString(kModule, 59150, buffer, 500, &result));
  // The 499-byte text is not kept in the buffer: result is a separate heap block the caller
  // releases with CHeapFree.
  ASSERT_NE(buffer, result);
  EXPECT_EQ(std::string(499, 'x'), result);
  CHeapFree(result);

  // A missing id returns 0, sets result to null and leaves an empty string in the buffer.
  EXPECT_EQ(0, LoadAnsiResourceString(kModule, 1, buffer, 500, &result));
  EXPECT_EQ(nullptr, result);
  EXPECT_EQ(0, buffer[0]);
}
