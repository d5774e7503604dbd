// The platform's way to the file system, as its callers see it when a signal
// breaks a call off (EINTR) or a call moves only part of its bytes: the
// file functions, the compound files on disk and the registry file retry,
// and give what they give on a quiet disk, never an early end of file or a
// fault.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/last_error.h"
#include "platform/registry.h"
#include "platform/storage.h"
#include "tests/support/com_ref.h"
#include "tests/support/compound_file_builder.h"
#include "tests/support/io_fault_guard.h"
#include "tests/support/registry_sandbox.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/settled_file.h"
#include "tests/support/storage_tree.h"

using vnf_test::ComRef;
using vnf_test::IoFaultGuard;

namespace {

// Bytes that differ from one position to the next, so that a part moved to
// the wrong place or twice shows.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// Writes a file through WriteFile and reads it back through ReadFile with
// room to spare: what ReadFile delivered, or the failure.
std::string FileRoundTrip(const std::string& path) {
  const std::string bytes = Pattern(150000);
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "create failed";
  DWORD written = 0;
  const BOOL wrote = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(file);
  if (!wrote || written != bytes.size()) return "write: " + std::to_string(written) + " bytes, " +
                                                std::to_string(GetLastError());
  file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "open failed";
  std::string back(bytes.size() + 100, '\0');
  DWORD read = 0;
  const BOOL ok = ReadFile(file, &back[0], DWORD(back.size()), &read, nullptr);
  CloseHandle(file);
  if (!ok) return "read failed: " + std::to_string(GetLastError());
  back.resize(read);
  return back == bytes ? "same" : "read " + std::to_string(read) + " bytes, not the same";
}

// A compound file written once and left to settle, so that a document open
// reads it in place and reads ahead of its streams.
std::string SettledDocument(const vnf_test::ScratchFolder& folder) {
  const std::string path = folder.PathOf("settled.cfb");
  vnf_test::CompoundFileBuilder builder;
  for (int i = 0; i < 12; ++i) builder.Stream("Cache/S" + std::to_string(10 + i), Pattern(i % 4 == 0 ? 900 : 37000));
  builder.Stream("Large", Pattern(300000));
  if (!builder.WriteTo(path)) return std::string();
  vnf_test::WaitUntilSettled(path);
  return path;
}

// Reads a document whole, as ReadStorageTree gives it.
std::string DocumentContents(const std::string& path) {
  ComRef<IStorage> root;
  HRESULT hr = StgOpenStorage(vnf_test::Utf16(path).c_str(), nullptr,
                              STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ, nullptr, 0, root.Out());
  if (FAILED(hr)) return "open: " + std::to_string(hr);
  const vnf_test::StorageTree tree = vnf_test::ReadStorageTree(root.Get());
  if (FAILED(tree.result)) return "read: " + std::to_string(tree.result);
  std::string out;
  for (const auto& item : tree.items)
    out += item.first + (item.second.bytes == Pattern(item.second.bytes.size()) ? " ok " : " differs ") +
           std::to_string(item.second.bytes.size()) + "\n";
  return out;
}

// Creates a compound file with streams in and outside the mini stream,
// commits it, and reads it back whole as a document (a copy of the fresh
// file).
std::string CompoundRoundTrip(const std::string& path) {
  const std::u16string name = vnf_test::Utf16(path);
  {
    ComRef<IStorage> root;
    HRESULT hr = StgCreateDocfile(name.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, root.Out());
    if (FAILED(hr)) return "create: " + std::to_string(hr);
    for (const auto& stream : {std::make_pair(u"Small", Pattern(1000)), std::make_pair(u"Large", Pattern(90000))}) {
      ComRef<IStream> out;
      hr = root->CreateStream(stream.first, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, out.Out());
      ULONG put = 0;
      if (SUCCEEDED(hr)) hr = out->Write(stream.second.data(), ULONG(stream.second.size()), &put);
      if (FAILED(hr)) return "write: " + std::to_string(hr);
    }
    hr = root->Commit(STGC_DEFAULT);
    if (FAILED(hr)) return "commit: " + std::to_string(hr);
  }
  return DocumentContents(path);
}

// Saves a value to the registry file, then reads the file in again as a
// process that did not save it does.
std::string RegistryRoundTrip(const std::string&) {
  RegistrySandbox sandbox;
  const std::string text = Pattern(5000);
  const std::vector<BYTE> data(text.begin(), text.end());
  LONG rc = StoreValue(HKEY_CURRENT_USER, "Key", "Value", REG_BINARY, data);
  if (rc != ERROR_SUCCESS) return "save: " + std::to_string(rc);
  sandbox.ReplaceFile(sandbox.ReadFile() + "[HKEY_CURRENT_USER\\Other]\n");
  const StoredValue value = LoadValue(HKEY_CURRENT_USER, "Key", "Value");
  if (!value.exists) return "not read back";
  return value.data == data && KeyExists(HKEY_CURRENT_USER, "Other") ? "same" : "not the same";
}

TEST(FileIo, BrokenOffAndShortTransfersAreRetried) {
  vnf_test::ScratchFolder folder("vnf-file-io");
  const std::string settled = SettledDocument(folder);
  ASSERT_FALSE(settled.empty());
  struct Work {
    const char* what;
    std::function<std::string(const std::string&)> run;
    bool writes;
  } works[] = {
      {"ReadFile and WriteFile", FileRoundTrip, true},
      {"compound file", CompoundRoundTrip, true},
      {"registry file", RegistryRoundTrip, true},
      {"compound file read in place", [&](const std::string&) { return DocumentContents(settled); }, false},
  };
  struct Fault {
    IoCall call;
    int error;
    LONG count;  // of each run of failing calls
  } faults[] = {
      {IO_READ, EINTR, 1}, {IO_READ, EINTR, 3}, {IO_WRITE, EINTR, 1}, {IO_WRITE, EINTR, 3},
      {IO_READ, IO_SHORT_TRANSFER, 1}, {IO_WRITE, IO_SHORT_TRANSFER, 1},
      {IO_READ, IO_SHORT_TRANSFER, -1}, {IO_WRITE, IO_SHORT_TRANSFER, -1},
  };
  for (const Work& work : works) {
    const std::string path = folder.PathOf("file");
    const std::string quiet = work.run(path);
    for (const Fault& fault : faults) {
      if (fault.call == IO_WRITE && !work.writes) continue;
      LONG runs = 0;
      for (LONG k = 0;; ++k) {
        std::string result;
        LONG taken = 0;
        {
          IoFaultGuard guard(fault.call, k, fault.count, fault.error);
          result = work.run(path);
          taken = guard.taken();
        }
        if (taken == 0) break;
        ++runs;
        EXPECT_EQ(quiet, result) << work.what << ", call " << fault.call << ", error " << fault.error << ", k " << k
                                 << ", count " << fault.count;
        // Every later call shortened: one run covers them all.
        if (fault.count < 0) break;
      }
      EXPECT_GT(runs, 0) << work.what << ", call " << fault.call << ", error " << fault.error;
    }
  }
}

}  // namespace
