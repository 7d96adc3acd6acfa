// qor-gen: writes sample incoming payment files in the INPT layout.
#include <cstdio>

int main() {
  std::fprintf(stderr, "qor-gen: not available yet\n");
  return 2;
}
