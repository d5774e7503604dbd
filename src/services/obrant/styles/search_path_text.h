// SearchPathText: the image search path of the render settings ("SearchPath",
// a ';'-separated folder list), read once when the services start; a change
// of the setting takes effect at the next start.
#pragma once

#include "platform/win_types.h"

class SearchPathText {
 public:
  SearchPathText() = default;
  ~SearchPathText() { Free(); }
  SearchPathText(const SearchPathText&) = delete;
  SearchPathText& operator=(const SearchPathText&) = delete;

  // NULL frees the held text. A text of another length gets a new buffer;
  // when the heap has none, no text is held.
  void Assign(const char* text);
  // The held text, or an empty one, into out: at most size - 1 characters
  // and a terminator. A NULL out or a size of 0 copies nothing.
  void CopyOut(char* out, DWORD size) const;
  void Free();

  const char* text() const { return text_; }
  int length() const { return length_; }

 private:
  char* text_ = nullptr;
  int length_ = 0;
};

// The process's image search path.
SearchPathText& ImageSearchPathText();
// Copies the image search path into out (SearchPathText::CopyOut).
void GetSearchPath(char* out, DWORD size);

// The start-up step that reads the setting, and its teardown.
void ReadImageSearchPath();
void FreeImageSearchPath();
