// GWideString: the UTF-16 text of the whole system, with a cached ANSI copy,
// a compact stream form and a string-resource loader.
#pragma once

#include "platform/com.h"
#include "platform/text.h"
#include "services/obrant/gmemory_exception.h"

// Buffers come from the C runtime heap; every failed allocation throws
// GMemoryException. An empty string shares a static empty text with
// capacity 0, though it may also own a buffer (Left(0), for example).
//
// Stream form, little-endian: u32 count of UTF-16 units, then the units with
// no terminator.
class GWideString {
 public:
  // An empty string.
  GWideString();
  // Converted with codePage; a text the code page cannot convert gives an
  // empty string.
  GWideString(const char* text, int minCapacity = 0, UINT codePage = CP_ACP);
  // maxLength -1 (or any negative) takes the whole text.
  GWideString(const WCHAR* text, int minCapacity = 0, int maxLength = -1);
  GWideString(const GWideString& other);
  ~GWideString();
  GWideString& operator=(const GWideString& other) { return Assign(other); }

  // Points the string at the shared empty text; frees nothing.
  void MakeEmpty();
  // Frees the buffers; the string must then be refilled (MakeEmpty or an
  // Assign) before any other use.
  void Free();
  // Sets the capacity to the larger of capacity and the length and returns it.
  int Reserve(int capacity);

  GWideString& Assign(const GWideString& other);
  // text may point into the string's own text.
  GWideString& Assign(const WCHAR* text);
  // text (ANSI) may point into the string's own ANSI copy.
  GWideString& Assign(const char* text);
  // Grows the buffer to exactly the new length, with no margin.
  GWideString& Append(const GWideString& other);
  GWideString& Append(const char* text);

  // The ANSI copy, made on first request and kept until the next change.
  const char* AnsiText() const;
  void DropAnsiText();

  const WCHAR* Text() const { return text_; }
  int GetLength() const { return length_; }
  int GetCapacity() const { return capacity_; }

  // Counts are clamped to the text.
  GWideString Left(int count) const;
  GWideString Right(int count) const;
  // Empty for a start outside the text or a negative count.
  GWideString Mid(int start, int count) const;

  // index -1 transforms every unit; returns 1, or 0 for an index outside
  // the text (nothing changes then).
  int TransformChars(int index, WCHAR (*transform)(WCHAR));
  int MakeLower(int index);

  // The index of the last occurrence of the character (one character of
  // codePage), or -1. The terminator counts: an empty character gives the
  // length.
  int ReverseFind(const char* character, UINT codePage = CP_ACP) const;
  // The number of units from start up to the first that occurs in set; the
  // length for a start outside the text.
  int SpanUntilOneOf(const GWideString& set, int start) const;

  // 1 when the texts collate as equal under the C runtime's locale.
  static int IsEqual(const GWideString& a, const GWideString& b);

  // 1 when the string resource exists (the string then holds it), else 0
  // with the string unchanged.
  int LoadResourceString(HINSTANCE module, UINT id);

  // The string is empty after any failure.
  HRESULT ReadFromStream(IStream* stream);
  HRESULT WriteToStream(IStream* stream) const;

 private:
  void ConstructNarrow(const char* text, int minCapacity, UINT codePage);
  void ConstructWide(const WCHAR* text, int minCapacity, int maxLength);
  // Allocates a terminated buffer of capacity + 1 units for the string;
  // leaves the string empty and throws when the heap has no room.
  void AllocateBuffer(int capacity);
  // Resizes the buffer during a stream read, keeping its first `keep` units.
  void GrowReadBuffer(int capacity, int keep);

  WCHAR* text_;
  mutable char* ansiText_;
  int32_t length_;
  int32_t capacity_;
};

// Loads string id of module into buffer (size bytes). When the text may have
// been cut, it is loaded whole into a buffer of the string block's size + 1
// bytes, which the caller frees with CHeapFree. Returns 1 with *result pointing
// at the text, or 0 with *result NULL when there is no such string.
int LoadAnsiResourceString(HINSTANCE module, UINT id, char* buffer, int size, char** result);
