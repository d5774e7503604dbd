/*
 * Keeps one heap copy of the image search path in a function-local static. ReadImageSearchPath
 * fills it from the "SearchPath" render setting, GetSearchPath copies it out and
 * FreeImageSearchPath releases it.
 */
#include "services/obrant/styles/search_path_text.h"

#include <cstring>

#include "services/obrant/divere3v/c_heap.h"
#include "services/obrant/render_settings.h"

void SearchPathText::Assign(const char* text) {
  if (text == nullptr) {
    Free();
    return;
  }
  const size_t length = std::strlen(text);
  // A text of the same length reuses the buffer with no allocation. If the allocation fails, Free
  // has already left the text null and the length 0.
  if (text_ == nullptr || size_t(length_) != length) {
    Free();
    text_ = static_cast<char*>(CHeapAlloc(length + 1));
    if (text_ == nullptr) return;
    length_ = int(length);
  }
  std::memcpy(text_, text, length + 1);
}

void SearchPathText::CopyOut(char* out, DWORD size) const {
  if (out == nullptr || size == 0) return;
  size_t count = text_ == nullptr ? 0 : size_t(length_);
  // For example, "abc" into a size of 2 copies "a" and a terminator.
  if (count > size - 1) count = size - 1;
  if (count != 0) std::memcpy(out, text_, count);
  out[count] = 0;
}

void SearchPathText::Free() {
  CHeapFree(text_);
  text_ = nullptr;
  length_ = 0;
}

SearchPathText& ImageSearchPathText() {
  static SearchPathText text;
  return text;
}

void GetSearchPath(char* out, DWORD size) { ImageSearchPathText().CopyOut(out, size); }

void ReadImageSearchPath() { ImageSearchPathText().Assign(ReadRenderText("SearchPath", nullptr)); }

void FreeImageSearchPath() { ImageSearchPathText().Free(); }
