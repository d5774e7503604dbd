// make_sample: writes the sample document that facetdump reads in the
// README, so that the bundled file can be rebuilt from source:
//
//     build/tools/make_sample tools/sample/sample.vnd
//
// The document holds three bodies in BODYSTORE and an empty Display storage.
// The contents of the body streams are never read; each holds its own name.
#include <cstdio>
#include <vector>

#include "platform/storage.h"
#include "platform/text.h"

namespace {

const OLECHAR* const kBodyNames[] = {u"body101_p_b", u"body102_p_b", u"body205_p_b"};

constexpr DWORD kCreateMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

HRESULT WriteBody(IStorage* bodyStore, const OLECHAR* name) {
  IStream* stream = nullptr;
  HRESULT hr = bodyStore->CreateStream(name, kCreateMode, 0, 0, &stream);
  if (FAILED(hr)) return hr;
  // The name's UTF-16LE bytes, unit by unit.
  std::vector<BYTE> data;
  for (const OLECHAR* unit = name; *unit != 0; ++unit) {
    data.push_back(BYTE(*unit & 0xFF));
    data.push_back(BYTE(*unit >> 8));
  }
  const ULONG bytes = ULONG(data.size());
  ULONG written = 0;
  hr = stream->Write(data.data(), bytes, &written);
  if (SUCCEEDED(hr) && written != bytes) hr = STG_E_WRITEFAULT;
  stream->Release();
  return hr;
}

HRESULT WriteSample(const OLECHAR* path) {
  IStorage* root = nullptr;
  HRESULT hr = StgCreateDocfile(path, kCreateMode, 0, &root);
  if (FAILED(hr)) return hr;
  IStorage* bodyStore = nullptr;
  hr = root->CreateStorage(u"BODYSTORE", kCreateMode, 0, 0, &bodyStore);
  if (SUCCEEDED(hr)) {
    for (const OLECHAR* name : kBodyNames) {
      hr = WriteBody(bodyStore, name);
      if (FAILED(hr)) break;
    }
    bodyStore->Release();
  }
  IStorage* display = nullptr;
  if (SUCCEEDED(hr)) hr = root->CreateStorage(u"Display", kCreateMode, 0, 0, &display);
  if (SUCCEEDED(hr)) display->Release();
  // No time stamps, so that the same source makes the same bytes.
  const FILETIME never = {0, 0};
  if (SUCCEEDED(hr)) hr = root->SetElementTimes(u"BODYSTORE", &never, nullptr, &never);
  if (SUCCEEDED(hr)) hr = root->SetElementTimes(u"Display", &never, nullptr, &never);
  if (SUCCEEDED(hr)) hr = root->Commit(STGC_DEFAULT);
  root->Release();
  return hr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample <output file>\n");
    return 2;
  }
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, argv[1], -1, nullptr, 0);
  if (units <= 0) {
    std::fprintf(stderr, "make_sample: the file name '%s' is not UTF-8 text\n", argv[1]);
    return 1;
  }
  std::vector<OLECHAR> path(static_cast<size_t>(units));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, argv[1], -1, path.data(), units);
  const HRESULT hr = WriteSample(path.data());
  if (FAILED(hr)) {
    std::fprintf(stderr, "make_sample: cannot write '%s' (0x%08X)\n", argv[1], unsigned(hr));
    return 1;
  }
  return 0;
}
