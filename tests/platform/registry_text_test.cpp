// Registry files far larger or deeper than settings ever make them: each is
// made by a small generator, loaded, walked and saved through the calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "tests/support/cpu_time.h"
#include "tests/support/registry_sandbox.h"

namespace {

// ---- the generator ----

std::string Numbered(const char* prefix, size_t i) {
  char text[32];
  std::snprintf(text, sizeof(text), "%s%07zu", prefix, i);
  return text;
}

// "[HKEY_CURRENT_USER\<below>\name\name...]" with levels names below <below>.
std::string DeepKeyLine(const std::string& below, size_t levels, const std::string& name) {
  std::string line = "[HKEY_CURRENT_USER\\" + below;
  line.reserve(line.size() + levels * (name.size() + 1) + 2);
  for (size_t i = 0; i < levels; ++i) line.append("\\").append(name);
  return line + "]\n";
}

// One key holding count values.
std::string ManyValues(size_t count) {
  std::string text = "[HKEY_CURRENT_USER\\Values]\n";
  for (size_t i = 0; i < count; ++i) text += "\"" + Numbered("v", i) + "\"=dword:00000001\n";
  return text;
}

// count sibling keys, each holding one value.
std::string ManyKeys(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i)
    text += "[HKEY_CURRENT_USER\\Keys\\" + Numbered("k", i) + "]\n\"v\"=dword:00000001\n";
  return text;
}

// Chains of 512 keys, the deepest that a key may lie, each deepest key
// holding one value: count keys in all.
std::string DeepChains(size_t count) {
  std::string text;
  for (size_t chain = 0; chain < count / 512; ++chain)
    text += DeepKeyLine("Deep\\" + Numbered("c", chain), 510, "k") + "\"v\"=dword:00000001\n";
  return text;
}

// ---- walking through the calls ----

struct Walked {
  size_t keys = 0;
  size_t values = 0;
};

// Every key and value below key, by RegEnumKeyEx and RegEnumValue, as a
// settings browser walks them. Depth-first with a stack of open handles,
// so that the walk itself needs no recursion.
Walked WalkAll(HKEY top) {
  Walked walked;
  struct Level {
    HKEY key;
    DWORD next;
  };
  std::vector<Level> stack{{top, 0}};
  char name[300];
  BYTE data[64];
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == 0) {
      DWORD subKeys = 0;
      EXPECT_EQ(ERROR_SUCCESS, RegQueryInfoKeyA(level.key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr,
                                                nullptr, nullptr, nullptr, nullptr, nullptr));
      for (DWORD i = 0;; ++i) {
        DWORD length = sizeof(name);
        DWORD size = sizeof(data);
        if (RegEnumValueA(level.key, i, name, &length, nullptr, nullptr, data, &size) != ERROR_SUCCESS) break;
        ++walked.values;
      }
    }
    DWORD length = sizeof(name);
    if (RegEnumKeyExA(level.key, level.next++, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      if (level.key != top) RegCloseKey(level.key);
      stack.pop_back();
      continue;
    }
    HKEY sub = nullptr;
    if (RegOpenKeyExA(level.key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) {
      ADD_FAILURE() << "cannot open " << name;
      continue;
    }
    ++walked.keys;
    stack.push_back(Level{sub, 0});
  }
  return walked;
}

// The messages the registry writes to standard error while work runs.
std::string MessagesOf(const std::function<void()>& work) {
  ::testing::internal::CaptureStderr();
  work();
  return ::testing::internal::GetCapturedStderr();
}

LONG CreateKey(const std::string& path, HKEY* key) {
  return RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key, nullptr);
}

// ---- the tests ----

// Below a root, keys lie at most 512 levels deep with names of at most 255
// characters. A key line beyond that is damaged: the file's other keys load,
// and a save writes only what the next load reads back.
TEST(RegistryFile, DeepPathsAreBoundedAndWrittenBackAtTheirSize) {
  const std::string longName(255, 'n');
  struct Case {
    const char* what;
    size_t levels;
    std::string name;
    bool loads;
  } cases[] = {
      {"512 levels", 511, "k", true},
      {"513 levels", 512, "k", false},
      {"a million levels", 999999, "k", false},
      {"512 levels of 255-character names", 511, longName, true},
      {"a 256-character name", 3, longName + "n", false},
  };
  for (const Case& c : cases) {
    RegistrySandbox sandbox;
    // Below "Deep", the case's key; beside it a key that always loads.
    std::string deep = DeepKeyLine("Deep", c.levels, c.name);
    std::string file = "[HKEY_CURRENT_USER\\Other]\n\"Kept\"=dword:00000007\n" + deep + "\"Deepest\"=dword:00000001\n";
    sandbox.ReplaceFile(file);
    std::string messages = MessagesOf([&] { EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Other")) << c.what; });
    EXPECT_EQ(c.loads, messages.find("is damaged") == std::string::npos) << c.what << ": " << messages;
    if (!c.loads) {
      EXPECT_NE(std::string::npos, messages.find("the first is line 3")) << c.what;
    }
    std::string deepPath = deep.substr(std::string("[HKEY_CURRENT_USER\\").size());
    deepPath.resize(deepPath.size() - 2);  // "]\n"
    EXPECT_EQ(c.loads, LoadValue(HKEY_CURRENT_USER, deepPath.c_str(), "Deepest").exists) << c.what;

    // A save after it: each level is not written again with its full path.
    MessagesOf([&] {
      ASSERT_EQ(ERROR_SUCCESS, StoreValue(HKEY_CURRENT_USER, "Other", "Saved", REG_DWORD, {1, 0, 0, 0})) << c.what;
    });
    std::string saved = sandbox.ReadFile();
    EXPECT_LT(saved.size(), (c.loads ? deep.size() : 0) + 1000) << c.what;
    sandbox.ReplaceFile(saved);
    messages = MessagesOf([&] { EXPECT_TRUE(LoadValue(HKEY_CURRENT_USER, "Other", "Saved").exists) << c.what; });
    EXPECT_EQ("", messages) << c.what;
    EXPECT_EQ(c.loads, LoadValue(HKEY_CURRENT_USER, deepPath.c_str(), "Deepest").exists) << c.what;
  }
}

// No call makes a key the file could not hold.
TEST(RegistryFile, CallsMakeNoKeyBeyondTheLimits) {
  RegistrySandbox sandbox;
  std::string path = "Deep";
  for (int i = 1; i < 512; ++i) path += "\\k";
  HKEY deepest = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, CreateKey(path, &deepest));
  HKEY below = nullptr;
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegCreateKeyExA(deepest, "Below", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                                     &below, nullptr));
  EXPECT_EQ(nullptr, below);
  RegCloseKey(deepest);
  HKEY key = nullptr;
  EXPECT_EQ(ERROR_SUCCESS, CreateKey(std::string(255, 'n'), &key));
  RegCloseKey(key);
  EXPECT_EQ(ERROR_INVALID_PARAMETER, CreateKey("Long\\" + std::string(256, 'n'), &key));
  EXPECT_EQ(ERROR_INVALID_PARAMETER,
            RegOpenKeyExA(HKEY_CURRENT_USER, std::string(256, 'n').c_str(), 0, KEY_READ, &key));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Long"));
  // Everything made is read back from the file without damage.
  sandbox.ReplaceFile(sandbox.ReadFile());
  std::string messages = MessagesOf([&] { EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, path.c_str())); });
  EXPECT_EQ("", messages);
}

// 200,000 values in one key and 300,000 sibling keys load, walk and save in
// seconds: none of these grows with the square of the count. One test a
// case, each with its own time limit.
struct HugeFile {
  const char* what;
  std::string (*file)(size_t);
  size_t count;
  const char* top;
  size_t keys;    // subkeys of top
  size_t values;  // values of top
};

void PrintTo(const HugeFile& c, std::ostream* out) { *out << c.what; }

class RegistryHugeFile : public ::testing::TestWithParam<HugeFile> {};

TEST_P(RegistryHugeFile, LoadsWalksAndSaves) {
  const HugeFile& c = GetParam();
  RegistrySandbox sandbox;
  sandbox.ReplaceFile(c.file(c.count));
  HKEY top = nullptr;
  double seconds = vnf_test::CpuSecondsOf([&] {
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, c.top, 0, KEY_ALL_ACCESS, &top));
    char name[64];
    DWORD length = sizeof(name);
    size_t keys = 0;
    while (RegEnumKeyExA(top, DWORD(keys), name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
      EXPECT_EQ(Numbered("k", keys), name);
      length = sizeof(name);
      ++keys;
    }
    size_t values = 0;
    while (RegEnumValueA(top, DWORD(values), name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
      EXPECT_EQ(Numbered("v", values), name);
      length = sizeof(name);
      ++values;
    }
    EXPECT_EQ(c.keys, keys);
    EXPECT_EQ(c.values, values);
    // Looked up by name, here and there.
    for (size_t i = 0; i < c.count; i += 997) {
      std::string key = std::string(c.top) + "\\" + Numbered("k", i);
      if (c.keys != 0) {
        EXPECT_TRUE(LoadValue(HKEY_CURRENT_USER, key.c_str(), "v").exists) << key;
      }
      if (c.values != 0) {
        EXPECT_TRUE(LoadValue(HKEY_CURRENT_USER, c.top, Numbered("v", i).c_str()).exists) << i;
      }
    }
    DWORD value = 9;
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExA(top, "Added", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)));
  });
  // Quadratic work took minutes in a plain build; linear work takes seconds
  // of the thread's CPU time, and well under this under the sanitizers.
  EXPECT_LT(seconds, 150.0);
  EXPECT_TRUE(LoadValue(HKEY_CURRENT_USER, c.top, "Added").exists);
  RegCloseKey(top);
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistryHugeFile,
                         ::testing::Values(HugeFile{"values", ManyValues, 200000, "Values", 0, 200000},
                                           HugeFile{"keys", ManyKeys, 300000, "Keys", 300000, 0}),
                         [](const ::testing::TestParamInfo<HugeFile>& p) { return std::string(p.param.what); });

// Load, save and a full walk take at most about 32 times the thread's CPU
// time for 32 times the keys or values (36 where the larger files outgrow
// the caches); work that grows with the square would take 1,024 times.
TEST(RegistryFile, LoadSaveAndWalkGrowLinearly) {
  const size_t kGrowth = 32;
  // Seven times above linear work and four below quadratic work: room for
  // what a busy machine adds to the larger files' CPU time (their caches
  // shared, the smaller files' not) and for the sanitizers' own costs.
  const double kBound = 256.0;
  struct Shape {
    const char* what;
    std::function<std::string(size_t)> file;
    const char* top;
    size_t count;
  } shapes[] = {
      {"values of one key", ManyValues, "Values", 1600},
      {"sibling keys", ManyKeys, "Keys", 1250},
      {"512-level chains", DeepChains, "Deep", 512},
  };
  struct Timing {
    double load = 1e9, save = 1e9, walk = 1e9;
  };
  for (const Shape& shape : shapes) {
    const std::string files[2] = {shape.file(shape.count), shape.file(shape.count * kGrowth)};
    Timing timings[2];
    // The best of three, the sizes taking turns, so that a moment of a
    // shared core or of cold caches does not fall on one size only.
    for (int run = 0; run < 6; ++run) {
      RegistrySandbox sandbox;
      sandbox.ReplaceFile(files[run % 2]);
      HKEY top = nullptr;
      Timing& t = timings[run % 2];
      t.load = std::min(t.load, vnf_test::CpuSecondsOf([&] {
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, shape.top, 0, KEY_ALL_ACCESS, &top));
      }));
      t.walk = std::min(t.walk, vnf_test::CpuSecondsOf([&] { WalkAll(top); }));
      t.save = std::min(t.save, vnf_test::CpuSecondsOf([&] {
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(top, "Saved", 0, REG_NONE, nullptr, 0));
      }));
      RegCloseKey(top);
    }
    // A floor keeps the smallest times, a few milliseconds, from making the
    // ratio noise; quadratic work passes it by far.
    auto ratio = [](double small, double large) { return large / std::max(small, 0.001); };
    EXPECT_LT(ratio(timings[0].load, timings[1].load), kBound)
        << shape.what << " load: " << timings[0].load << " s, then " << timings[1].load << " s";
    EXPECT_LT(ratio(timings[0].save, timings[1].save), kBound)
        << shape.what << " save: " << timings[0].save << " s, then " << timings[1].save << " s";
    EXPECT_LT(ratio(timings[0].walk, timings[1].walk), kBound)
        << shape.what << " walk: " << timings[0].walk << " s, then " << timings[1].walk << " s";
  }
}

}  // namespace
