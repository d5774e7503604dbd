#include "services/obrant/gwide_string.h"

#include <cstring>

#include "platform/byte_codec.h"
#include "platform/resources.h"
#include "platform/storage.h"
#include "services/obrant/divere3v/c_heap.h"

// The stream form stores the units as they lie in memory.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the stream form is written from memory as UTF-16LE");

namespace {

// The shared empty texts, handed out by strings on every thread. Nothing
// writes through them, so they stay the NUL they start as; storing that NUL
// again on each use would be a write shared by all threads.
WCHAR s_emptyWide[1];
char s_emptyAnsi[1];

// A stored count is read in pieces of this many units, the buffer growing as
// the bytes arrive: a damaged count then costs no more memory than the
// stream really holds.
const int kReadChunkUnits = 32768;

const int kMaxLength = 0x7FFFFFFF;

bool IsStaticWide(const WCHAR* p) { return p == s_emptyWide; }
bool IsStaticAnsi(const char* p) { return p == s_emptyAnsi; }

void FreeWide(WCHAR* p) {
  if (p != nullptr && !IsStaticWide(p)) CHeapFree(p);
}
void FreeAnsi(char* p) {
  if (p != nullptr && !IsStaticAnsi(p)) CHeapFree(p);
}

WCHAR* AllocateUnits(int capacity) {
  return static_cast<WCHAR*>(CHeapAlloc((size_t(capacity) + 1) * sizeof(WCHAR)));
}

int Larger(int a, int b) { return a > b ? a : b; }

}  // namespace

GWideString::GWideString() : text_(nullptr), ansiText_(nullptr), length_(0), capacity_(0) { MakeEmpty(); }

GWideString::GWideString(const char* text, int minCapacity, UINT codePage)
    : text_(nullptr), ansiText_(nullptr), length_(0), capacity_(0) {
  ConstructNarrow(text, minCapacity, codePage);
}

GWideString::GWideString(const WCHAR* text, int minCapacity, int maxLength)
    : text_(nullptr), ansiText_(nullptr), length_(0), capacity_(0) {
  ConstructWide(text, minCapacity, maxLength);
}

GWideString::GWideString(const GWideString& other)
    : text_(nullptr), ansiText_(nullptr), length_(0), capacity_(0) {
  if (other.length_ == 0) MakeEmpty();
  else ConstructWide(other.text_, 0, -1);
}

GWideString::~GWideString() { Free(); }

void GWideString::MakeEmpty() {
  text_ = s_emptyWide;
  ansiText_ = nullptr;
  length_ = 0;
  capacity_ = 0;
}

void GWideString::Free() {
  FreeWide(text_);
  FreeAnsi(ansiText_);
  text_ = nullptr;
  ansiText_ = nullptr;
}

void GWideString::AllocateBuffer(int capacity) {
  text_ = AllocateUnits(capacity);
  if (text_ == nullptr) {
    MakeEmpty();
    throw GMemoryException();
  }
  capacity_ = capacity;
  text_[0] = 0;
}

void GWideString::ConstructNarrow(const char* text, int minCapacity, UINT codePage) {
  ansiText_ = nullptr;
  if (minCapacity == 0 && (text == nullptr || *text == 0)) {
    MakeEmpty();
    return;
  }
  // A failed conversion (a code page that cannot be used) counts as no text,
  // so the length never goes below 0.
  int length = 0;
  if (text != nullptr) {
    int units = MultiByteToWideChar(codePage, MB_PRECOMPOSED, text, -1, nullptr, 0);
    if (units > 0) length = units - 1;
  }
  if (length == 0 && minCapacity <= 0) {
    MakeEmpty();
    return;
  }
  AllocateBuffer(Larger(minCapacity, length));
  if (length > 0 && MultiByteToWideChar(codePage, MB_PRECOMPOSED, text, -1, text_, length + 1) != length + 1)
    length = 0;
  length_ = length;
  text_[length_] = 0;
}

void GWideString::ConstructWide(const WCHAR* text, int minCapacity, int maxLength) {
  ansiText_ = nullptr;
  if (minCapacity == 0 && (text == nullptr || *text == 0)) {
    MakeEmpty();
    return;
  }
  size_t length = wcslen(text);
  if (maxLength >= 0 && size_t(maxLength) < length) length = size_t(maxLength);
  if (length > size_t(kMaxLength)) {
    MakeEmpty();
    throw GMemoryException();
  }
  AllocateBuffer(Larger(minCapacity, int(length)));
  if (length != 0) std::memcpy(text_, text, length * sizeof(WCHAR));
  length_ = int(length);
  text_[length_] = 0;
}

int GWideString::Reserve(int capacity) {
  int newCapacity = Larger(capacity, length_);
  WCHAR* buffer = AllocateUnits(newCapacity);
  if (buffer == nullptr) {
    Free();
    MakeEmpty();
    throw GMemoryException();
  }
  std::memcpy(buffer, text_, (size_t(length_) + 1) * sizeof(WCHAR));
  FreeWide(text_);
  text_ = buffer;
  capacity_ = newCapacity;
  return newCapacity;
}

GWideString& GWideString::Assign(const GWideString& other) {
  if (&other == this) return *this;
  Free();
  if (other.length_ == 0) MakeEmpty();
  else ConstructWide(other.text_, 0, -1);
  return *this;
}

GWideString& GWideString::Assign(const WCHAR* text) {
  if (text == text_) return *this;
  if (text == nullptr || *text == 0) {
    Free();
    MakeEmpty();
    return *this;
  }
  if (text > text_ && text <= text_ + length_) {
    // The source is the string's own tail: the old buffer outlives the copy.
    WCHAR* oldText = text_;
    char* oldAnsi = ansiText_;
    text_ = nullptr;
    ansiText_ = nullptr;
    try {
      ConstructWide(text, 0, -1);
    } catch (const GMemoryException&) {
      FreeWide(oldText);
      FreeAnsi(oldAnsi);
      throw;
    }
    FreeWide(oldText);
    FreeAnsi(oldAnsi);
    return *this;
  }
  Free();
  ConstructWide(text, 0, -1);
  return *this;
}

GWideString& GWideString::Assign(const char* text) {
  // NULL first: a string without an ANSI form holds NULL there too, and
  // must still end up empty.
  if (text == nullptr || *text == 0) {
    Free();
    MakeEmpty();
    return *this;
  }
  if (text == ansiText_) return *this;
  if (ansiText_ != nullptr && text > ansiText_ && text <= ansiText_ + std::strlen(ansiText_)) {
    WCHAR* oldText = text_;
    char* oldAnsi = ansiText_;
    text_ = nullptr;
    ansiText_ = nullptr;
    try {
      ConstructNarrow(text, 0, CP_ACP);
    } catch (const GMemoryException&) {
      FreeWide(oldText);
      FreeAnsi(oldAnsi);
      throw;
    }
    FreeWide(oldText);
    FreeAnsi(oldAnsi);
    return *this;
  }
  Free();
  ConstructNarrow(text, 0, CP_ACP);
  return *this;
}

GWideString& GWideString::Append(const GWideString& other) {
  if (other.length_ == 0) return *this;
  int otherLength = other.length_;
  if (otherLength > kMaxLength - length_) throw GMemoryException();
  int sum = length_ + otherLength;
  if (capacity_ < sum) Reserve(sum);
  // Reserve may have moved other's text when other is this string.
  std::memcpy(text_ + length_, other.text_, size_t(otherLength) * sizeof(WCHAR));
  length_ = sum;
  text_[length_] = 0;
  DropAnsiText();
  return *this;
}

GWideString& GWideString::Append(const char* text) {
  if (text == nullptr || *text == 0) return *this;
  int units = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, nullptr, 0);
  if (units <= 1) return *this;
  if (units - 1 > kMaxLength - length_) throw GMemoryException();
  int sum = length_ + units - 1;
  // text may be the own ANSI copy, which Reserve keeps.
  if (capacity_ < sum) Reserve(sum);
  if (MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, text_ + length_, units) != units) {
    text_[length_] = 0;
    return *this;
  }
  length_ = sum;
  text_[length_] = 0;
  DropAnsiText();
  return *this;
}

const char* GWideString::AnsiText() const {
  if (ansiText_ != nullptr) return ansiText_;
  if (length_ == 0) {
    ansiText_ = s_emptyAnsi;
    return ansiText_;
  }
  // Converted without the terminator, which is added here, so that no count
  // passes the int range; embedded NULs convert as they are.
  int bytes = WideCharToMultiByte(CP_ACP, 0, text_, length_, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) {
    ansiText_ = s_emptyAnsi;
    return ansiText_;
  }
  char* buffer = static_cast<char*>(CHeapAlloc(size_t(bytes) + 1));
  if (buffer == nullptr) throw GMemoryException();
  if (WideCharToMultiByte(CP_ACP, 0, text_, length_, buffer, bytes, nullptr, nullptr) != bytes) bytes = 0;
  buffer[bytes] = 0;
  ansiText_ = buffer;
  return ansiText_;
}

void GWideString::DropAnsiText() {
  FreeAnsi(ansiText_);
  ansiText_ = nullptr;
}

GWideString GWideString::Left(int count) const {
  if (count < 0) count = 0;
  if (count > length_) count = length_;
  return GWideString(text_, 0, count);
}

GWideString GWideString::Right(int count) const {
  if (count < 0) count = 0;
  if (count > length_) count = length_;
  return GWideString(text_ + (length_ - count), 0, count);
}

GWideString GWideString::Mid(int start, int count) const {
  if (start < 0 || start >= length_ || count < 0) return GWideString();
  int available = length_ - start;
  return GWideString(text_ + start, 0, count < available ? count : available);
}

int GWideString::TransformChars(int index, WCHAR (*transform)(WCHAR)) {
  if (index >= 0 && index < length_) {
    text_[index] = transform(text_[index]);
  } else if (index == -1) {
    for (int i = 0; i < length_; ++i) text_[i] = transform(text_[i]);
  } else {
    return 0;
  }
  DropAnsiText();
  return 1;
}

int GWideString::MakeLower(int index) { return TransformChars(index, static_cast<WCHAR (*)(WCHAR)>(towlower)); }

int GWideString::ReverseFind(const char* character, UINT codePage) const {
  if (character == nullptr) return -1;
  int bytes = IsDBCSLeadByte(BYTE(character[0])) ? 2 : 1;
  WCHAR unit = 0;
  if (MultiByteToWideChar(codePage, MB_PRECOMPOSED, character, bytes, &unit, 1) != 1) return -1;
  for (int i = length_; i >= 0; --i)
    if (text_[i] == unit) return i;
  return -1;
}

int GWideString::SpanUntilOneOf(const GWideString& set, int start) const {
  if (start < 0 || start >= length_) return length_;
  return int(wcscspn(text_ + start, set.text_));
}

int GWideString::IsEqual(const GWideString& a, const GWideString& b) {
  return wcscoll(a.text_, b.text_) == 0 ? 1 : 0;
}

int GWideString::LoadResourceString(HINSTANCE module, UINT id) {
  char buffer[500];
  char* text = nullptr;
  if (LoadAnsiResourceString(module, id, buffer, int(sizeof(buffer)), &text) == 0) return 0;
  Free();
  try {
    ConstructNarrow(text, 0, CP_ACP);
  } catch (const GMemoryException&) {
    if (text != buffer) CHeapFree(text);
    throw;
  }
  if (text != buffer) CHeapFree(text);
  return 1;
}

void GWideString::GrowReadBuffer(int capacity, int keep) {
  void* old = IsStaticWide(text_) ? nullptr : text_;
  WCHAR* buffer = static_cast<WCHAR*>(CHeapRealloc(old, (size_t(capacity) + 1) * sizeof(WCHAR)));
  if (buffer == nullptr) {
    Free();
    MakeEmpty();
    throw GMemoryException();
  }
  text_ = buffer;
  capacity_ = capacity;
  text_[keep] = 0;
}

HRESULT GWideString::ReadFromStream(IStream* stream) {
  Free();
  MakeEmpty();
  if (stream == nullptr) return E_POINTER;
  BYTE countBytes[4];
  ULONG read = 0;
  HRESULT hr = stream->Read(countBytes, sizeof(countBytes), &read);
  if (FAILED(hr)) return hr;
  if (read != sizeof(countBytes)) return STG_E_READFAULT;
  uint32_t count = 0;
  ByteReader(countBytes, sizeof(countBytes)).ReadU32(&count);
  if (count == 0) return hr;
  // No string holds 2^31 units; their byte count would also pass 32 bits.
  if (count > uint32_t(kMaxLength)) return STG_E_READFAULT;

  int total = int(count);
  int done = 0;
  while (done < total) {
    int chunk = total - done < kReadChunkUnits ? total - done : kReadChunkUnits;
    if (capacity_ < done + chunk) {
      // Doubling keeps the copies linear; the last step lands on the count.
      int grown = capacity_ > total / 2 ? total : Larger(capacity_ * 2, done + chunk);
      GrowReadBuffer(grown, done);
    }
    ULONG wanted = ULONG(chunk) * sizeof(WCHAR);
    read = 0;
    hr = stream->Read(text_ + done, wanted, &read);
    if (FAILED(hr) || read != wanted) {
      // Units not delivered are never taken as text.
      Free();
      MakeEmpty();
      return FAILED(hr) ? hr : STG_E_READFAULT;
    }
    done += chunk;
  }
  length_ = total;
  text_[length_] = 0;
  return hr;
}

HRESULT GWideString::WriteToStream(IStream* stream) const {
  if (stream == nullptr) return E_POINTER;
  uint32_t count = uint32_t(length_);
  BYTE countBytes[4];
  ByteWriter(countBytes, sizeof(countBytes)).PutU32(count);
  HRESULT hr = stream->Write(countBytes, sizeof(countBytes), nullptr);
  if (FAILED(hr) || length_ == 0) return hr;
  return stream->Write(text_, ULONG(length_) * sizeof(WCHAR), nullptr);
}

int LoadAnsiResourceString(HINSTANCE module, UINT id, char* buffer, int size, char** result) {
  *result = nullptr;
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = 0;
  int n = LoadStringA(module, id, buffer, size);
  if (n == 0) return 0;
  if (n < size - 1) {
    *result = buffer;
    return 1;
  }
  // The text filled the buffer and may have been cut: load it again into a
  // buffer as large as the whole string block.
  HRSRC block = FindResourceA(module, MAKEINTRESOURCE(id / 16 + 1), RT_STRING);
  if (block == nullptr) return 0;
  DWORD blockSize = SizeofResource(module, block);
  char* whole = static_cast<char*>(CHeapAlloc(size_t(blockSize) + 1));
  if (whole == nullptr) throw GMemoryException();
  LoadStringA(module, id, whole, int(blockSize) + 1);
  *result = whole;
  return 1;
}
