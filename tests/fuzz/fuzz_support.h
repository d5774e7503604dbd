// What the style fuzz targets share: a memory stream over the input bytes,
// and a start-up with every setting at its default and no search along PATH.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/com.h"
#include "services/obrant/startup.h"

inline void RewindStream(IStream* stream) {
  LARGE_INTEGER start;
  start.QuadPart = 0;
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
}

// A memory stream holding the bytes, positioned at its start; NULL when none
// can be made.
inline IStream* StreamOverBytes(const uint8_t* data, size_t size) {
  IStream* stream = nullptr;
  if (CreateStreamOnHGlobal(nullptr, TRUE, &stream) != S_OK) return nullptr;
  ULONG written = 0;
  if (size != 0) stream->Write(data, ULONG(size), &written);
  RewindStream(stream);
  return stream;
}

// A registry of its own that does not exist, so every setting is its
// default. Stored image names that cannot be opened send the texture records
// to the image search, whose last step looks along PATH: without it each run
// stays short, and the search's own steps are still taken.
inline void StartServicesForStyleFuzzing() {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/vnfacet-fuzz-registry-" +
                     std::to_string(getpid()) + ".txt";
  setenv("VNFACET_REGISTRY", path.c_str(), 1);
  setenv("PATH", "", 1);
  StartServices();
}
