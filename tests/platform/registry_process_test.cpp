// The registry across processes: each test starts the small client program
// as the other process, over a registry file of the test's own.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "tests/support/registry_sandbox.h"

extern char** environ;

namespace {

// A running client: its input and output are pipes.
class Client {
 public:
  explicit Client(const std::vector<std::string>& args) {
    // Close-on-exec, so that no client holds another's pipe open: each
    // writer must see the end of its input when the test releases it.
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    std::string program = VNF_REGISTRY_CLIENT;
    argv.push_back(&program[0]);
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~Client() { Finish(); }

  // Lets a waiting writer go.
  void Release() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }
  // Reads the client's output up to the end of its next line; false at the end.
  bool WaitForLine() {
    char c;
    while (output_ >= 0 && read(output_, &c, 1) == 1) {
      output.push_back(c);
      if (c == '\n') return true;
    }
    return false;
  }
  void Kill() {
    if (pid_ > 0) kill(pid_, SIGKILL);
  }
  // Waits for the end; the exit status, or -1.
  int Finish() {
    Release();
    if (output_ >= 0) {
      char chunk[256];
      ssize_t n;
      while ((n = read(output_, chunk, sizeof(chunk))) > 0) output.append(chunk, size_t(n));
      close(output_);
      output_ = -1;
    }
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = -1;
    }
    return status_;
  }

  std::string output;

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int status_ = -1;
};

int RunClient(const std::vector<std::string>& args, std::string* output = nullptr) {
  Client client(args);
  int status = client.Finish();
  if (output != nullptr) *output = client.output;
  return status;
}

LONG QueryText(const char* keyPath, const char* name, std::string* text) {
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key);
  if (rc != ERROR_SUCCESS) return rc;
  char buffer[256] = {};
  DWORD size = sizeof(buffer) - 1;
  rc = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  *text = buffer;
  return rc;
}

// The names beside path that start with its name, the file itself left out.
std::vector<std::string> FilesBeside(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string folder = path.substr(0, slash), name = path.substr(slash + 1);
  std::vector<std::string> found;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return found;
  while (dirent* entry = readdir(dir)) {
    std::string other = entry->d_name;
    if (other != name && other.compare(0, name.size(), name) == 0) found.push_back(other.substr(name.size()));
  }
  closedir(dir);
  return found;
}

TEST(RegistryProcesses, AValueOneProcessWritesIsReadByOthers) {
  RegistrySandbox sandbox;
  std::string text;
  // This process looks first, so that it holds the registry before the write.
  ASSERT_EQ(ERROR_FILE_NOT_FOUND, QueryText("Software\\Shared", "Greeting", &text));

  ASSERT_EQ(0, RunClient({"set", "Software\\Shared", "Greeting", "hello from A"}));
  std::string output;
  EXPECT_EQ(0, RunClient({"get", "SOFTWARE\\shared", "greeting", }, &output));
  EXPECT_EQ("hello from A", output);
  // ... and by this process, which was running all along.
  ASSERT_EQ(ERROR_SUCCESS, QueryText("Software\\Shared", "Greeting", &text));
  EXPECT_EQ("hello from A", text);

  // The other way round: what this process writes, a later one reads.
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS,
                                           nullptr, &key, nullptr));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Reply", 0, REG_SZ, reinterpret_cast<const BYTE*>("from B"), 7));
  RegCloseKey(key);
  EXPECT_EQ(0, RunClient({"get", "Software\\Shared", "Reply"}, &output));
  EXPECT_EQ("from B", output);
  EXPECT_EQ(2, RunClient({"get", "Software\\Shared", "Nothing"}));
}

TEST(RegistryProcesses, ConcurrentWritersKeepEveryValue) {
  RegistrySandbox sandbox;
  const int kWriters = 4;
  const int kValues = 50;
  std::vector<std::unique_ptr<Client>> writers;
  for (int w = 0; w < kWriters; ++w) {
    std::string prefix = "w" + std::to_string(w) + "_";
    writers.emplace_back(new Client({"write-many", "Software\\Race", prefix, std::to_string(kValues)}));
  }
  for (auto& writer : writers) writer->Release();

  // While they write, this process keeps reading: every file it loads is
  // whole, never a half-written one.
  ::testing::internal::CaptureStderr();
  std::string text;
  for (int i = 0; i < 200; ++i) QueryText("Software\\Race", "w0_0", &text);
  for (auto& writer : writers) EXPECT_EQ(0, writer->Finish());
  std::string messages = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string::npos, messages.find("damaged")) << messages;

  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Race", 0, KEY_READ, &key));
  DWORD values = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                                            nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(DWORD(kWriters * kValues), values);
  RegCloseKey(key);
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kValues; ++i) {
      std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
      ASSERT_EQ(ERROR_SUCCESS, QueryText("Software\\Race", name.c_str(), &text)) << name;
      EXPECT_EQ(name, text);
    }
  }
  // A process started afterwards sees them too.
  std::string output;
  EXPECT_EQ(0, RunClient({"get", "Software\\Race", "w3_49"}, &output));
  EXPECT_EQ("w3_49", output);
}

// A writer killed at any moment of its saves never damages the file, loses
// no value it was told was saved, and leaves nothing behind once the next
// writer has saved.
TEST(RegistryProcesses, AKilledWriterNeverDamagesTheFile) {
  RegistrySandbox sandbox;
  const int kRounds = 100;
  std::vector<std::string> confirmed;
  ::testing::internal::CaptureStderr();
  for (int round = 0; round < kRounds; ++round) {
    std::string prefix = "r" + std::to_string(round) + "_";
    Client writer({"write-until-killed", "Software\\Killed", prefix});
    // Once it saves, kill it at moments spread over its next saves.
    ASSERT_TRUE(writer.WaitForLine()) << round;
    usleep(useconds_t(round * 40));
    writer.Kill();
    writer.Finish();
    std::istringstream lines(writer.output);
    std::string number;
    while (std::getline(lines, number))
      if (!lines.eof()) confirmed.push_back(prefix + number);
    // This process reads the file the kill left.
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Killed", 0, KEY_READ, &key)) << round;
    DWORD values = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                                              nullptr, nullptr, nullptr, nullptr));
    EXPECT_LE(confirmed.size(), values) << round;
    RegCloseKey(key);
  }
  std::string messages = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ("", messages);
  std::string text;
  for (const std::string& name : confirmed) {
    ASSERT_EQ(ERROR_SUCCESS, QueryText("Software\\Killed", name.c_str(), &text)) << name;
    EXPECT_EQ(name, text);
  }
  ASSERT_EQ(0, RunClient({"set", "Software\\Killed", "After", "the last kill"}));
  EXPECT_EQ(std::vector<std::string>{".lock"}, FilesBeside(sandbox.path()));
}

}  // namespace
