// powconv: converts data files of the old structure (2.0) to the new one (2.1).
#include <cstdio>

int main() {
  std::puts("powconv " POWCONV_VERSION);
  return 0;
}
