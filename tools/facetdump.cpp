// facetdump: the command-line client of the library.
#include <cstdio>

int main() {
  std::printf("facetdump: no document reader yet\n");
  return 0;
}
