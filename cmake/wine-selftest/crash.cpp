/*
 * Crashes on purpose: by endless recursion for the argument "stack", otherwise by writing through
 * null.
 */
#include <cstring>

static int recurse(int n) {
  volatile char frame[4096];
  frame[0] = char(n);
  // Adding after the call keeps this from being a plain tail call.
  return recurse(n + 1) + frame[0];
}

int main(int argc, char** argv) {
  if (argc > 1 && !std::strcmp(argv[1], "stack")) return recurse(0);
  volatile int* nowhere = nullptr;
  *nowhere = 1;
  return 0;
}
