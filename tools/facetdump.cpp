// facetdump: the command-line client of the library.
#include <cstdio>

#include "facetdump_document.h"

int main(int argc, char** argv) {
  if (argc > 1) return DumpDocument(argv[1]);
  std::printf("usage: facetdump <document>\n");
  return 0;
}
