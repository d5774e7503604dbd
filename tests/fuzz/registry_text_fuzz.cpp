// Reads arbitrary bytes as a registry file, writes the tree back as a save
// would, and reads that again: what a save writes must load without a
// damaged line and be written back unchanged.
//
// The seeds in corpus/registry_text are files the registry saved: settings
// of every value type, read-only and classed keys, escaped names, a deep
// path, and a damaged file as a user's editor might leave one.
#include <cstdint>
#include <string>

#include "platform/registry/registry_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FILETIME keyTime{0x12345678u, 0x01D00000u};
  vnreg::RegTree tree;
  vnreg::ParseReport report;
  vnreg::ParseRegistryText(std::string(reinterpret_cast<const char*>(data), size), keyTime, &tree, &report);
  std::string saved = vnreg::FormatRegistryText(tree);

  vnreg::RegTree again;
  vnreg::ParseReport againReport;
  vnreg::ParseRegistryText(saved, keyTime, &again, &againReport);
  if (againReport.damagedLines != 0) __builtin_trap();
  if (vnreg::FormatRegistryText(again) != saved) __builtin_trap();
  return 0;
}
