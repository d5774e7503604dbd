// Changes environment variables for one test and puts them back when it goes,
// so that a test that points TMPDIR, PATH or a setting's variable elsewhere
// does not leave the tests after it in the same process there.
//
//   vnf_test::ScopedEnvironment environment;
//   environment.Set("TMPDIR", folder.path());
//   environment.Unset("TEMP");
#pragma once

#include <stdlib.h>

#include <string>
#include <vector>

namespace vnf_test {

class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  // Latest change first, so that a variable changed twice gets its first value.
  ~ScopedEnvironment() {
    for (auto saved = saved_.rbegin(); saved != saved_.rend(); ++saved) {
      if (saved->existed)
        setenv(saved->name.c_str(), saved->value.c_str(), 1);
      else
        unsetenv(saved->name.c_str());
    }
  }

  void Set(const std::string& name, const std::string& value) {
    Save(name);
    setenv(name.c_str(), value.c_str(), 1);
  }
  void Unset(const std::string& name) {
    Save(name);
    unsetenv(name.c_str());
  }

 private:
  struct Saved {
    std::string name;
    bool existed;
    std::string value;
  };
  void Save(const std::string& name) {
    const char* value = getenv(name.c_str());
    saved_.push_back({name, value != nullptr, value != nullptr ? value : ""});
  }

  std::vector<Saved> saved_;
};

}  // namespace vnf_test
