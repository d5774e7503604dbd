/*
 * Explains why a document did not open by checking the file step by step. It first checks whether
 * the file exists and what kind it is, using std::filesystem. It then reads the first 512 bytes
 * for the compound-file signature and a full header, and checks whether the name survives the ANSI
 * code page. Only after all that does it open the file as a compound file and look for a damaged
 * part. Each step returns the first reason it finds, and the helpers word filesystem errors, file
 * kinds and short files.
 */
#include "facetdump_reason.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "facetdump_damage.h"
#include "facetdump_failure.h"
#include "facetdump_text.h"
#include "platform/com_ref.h"
#include "platform/storage.h"
#include "platform/text.h"

namespace {

// A compound file begins with this signature, in a header of 512 bytes.
const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
const size_t kHeaderSize = 512;

std::string ErrorReason(const std::error_code& error) {
  if (error == std::errc::no_such_file_or_directory) return "no such file";
  if (error == std::errc::permission_denied) return "permission denied";
  return error.message();
}

const char* KindName(std::filesystem::file_type type) {
  switch (type) {
    case std::filesystem::file_type::directory: return "a folder";
    case std::filesystem::file_type::fifo: return "a FIFO";
    case std::filesystem::file_type::character: return "a character device";
    case std::filesystem::file_type::block: return "a block device";
    case std::filesystem::file_type::socket: return "a socket";
    default: return "a special file";
  }
}

std::string TooShort(size_t bytes) {
  return "too short for a compound file: " + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") +
         ", and its header alone takes " + std::to_string(kHeaderSize);
}

// The reader passes the name on through the ANSI code page (Windows-1252).
bool SurvivesAnsiCodePage(const char* path) {
  BSTR name = Utf8ToBstr(path);
  if (name == nullptr) return false;
  BOOL lost = FALSE;
  // A null buffer asks only for the size; lost turns TRUE when some character had no mapping and
  // was replaced.
  const bool converted = WideCharToMultiByte(CP_ACP, 0, name, -1, nullptr, 0, nullptr, &lost) > 0;
  SysFreeString(name);
  return converted && lost == FALSE;
}

std::string CompoundFileReason(const char* path) {
  BSTR name = Utf8ToBstr(path);
  if (name == nullptr) return "its name is not UTF-8 text";
  ComRef<IStorage> root;
  const HRESULT hr = StgOpenStorage(name, nullptr, STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ, nullptr, 0,
                                    root.Out());
  SysFreeString(name);
  // A memory shortage escapes as std::bad_alloc rather than becoming a reason.
  ThrowOnShortage(hr);
  if (FAILED(hr)) return "a damaged compound file: opening it gives " + ResultText(hr, path);
  const std::string part = DamagedPart(root.Get());
  if (!part.empty()) return "a damaged compound file: " + part;
  // The file opens now and no damaged part is found, so the earlier failure gets no reason from
  // the file.
  return "none found: it opens as a compound file now";
}

}  // namespace

std::string OpenFailureReason(const char* path) {
  if (path[0] == '\0') return "no file name";
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  // Checked before error, so a missing file reads as "no such file" whatever error holds.
  if (status.type() == std::filesystem::file_type::not_found) return "no such file";
  if (error) return ErrorReason(error);
  if (status.type() != std::filesystem::file_type::regular)
    return std::string("not a regular file: ") + KindName(status.type());

  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return ErrorReason(std::error_code(errno, std::generic_category()));
  unsigned char header[kHeaderSize];
  const size_t got = std::fread(header, 1, sizeof header, file);
  std::fclose(file);
  // Fewer than 8 bytes cannot hold the signature: a 3-byte file gives "too short for a compound
  // file: 3 bytes, and its header alone takes 512".
  if (got < sizeof kSignature) return TooShort(got);
  if (std::memcmp(header, kSignature, sizeof kSignature) != 0)
    return "not a compound file: it does not begin with the compound-file signature";
  // Checked after the signature, so a short file of another kind is called not a compound file
  // rather than too short.
  if (got < kHeaderSize) return TooShort(got);
  if (!SurvivesAnsiCodePage(path)) return "its name holds characters outside the ANSI code page (Windows-1252)";
  return CompoundFileReason(path);
}

bool StyleLibraryTakesName(const char* path) { return SurvivesAnsiCodePage(path); }

std::string FileKindName(std::filesystem::file_type type) { return KindName(type); }
