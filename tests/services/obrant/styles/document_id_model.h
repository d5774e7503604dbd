// A plain model of a style library's document id map, for the tests that
// check the walk: chain (id >> 4) mod 17, from chain 0, each chain from its
// newest id; a replaced value keeps its place.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/win_types.h"

namespace vnf_test {

class DocumentIdModel {
 public:
  using Pair = std::pair<ULONG, ULONG>;  // document id, value

  void Set(ULONG id, ULONG value) {
    std::vector<Pair>& chain = chains_[(id >> 4) % 17];
    for (Pair& pair : chain) {
      if (pair.first == id) {
        pair.second = value;
        return;
      }
    }
    chain.insert(chain.begin(), Pair(id, value));
  }
  void Remove(ULONG id) {
    std::vector<Pair>& chain = chains_[(id >> 4) % 17];
    chain.erase(std::remove_if(chain.begin(), chain.end(), [id](const Pair& pair) { return pair.first == id; }),
                chain.end());
  }
  std::vector<Pair> Walk() const {
    std::vector<Pair> walk;
    for (const std::vector<Pair>& chain : chains_) walk.insert(walk.end(), chain.begin(), chain.end());
    return walk;
  }

 private:
  std::vector<Pair> chains_[17];
};

}  // namespace vnf_test
