// hold_open FILE: a Windows helper for the tests. It holds FILE open the
// way Windows holds the image of a running program, such as the game while
// it runs: read access, shared for reading and deletion but not for
// writing. It prints "holding FILE" once the file is held, and lets go when
// its standard input ends.
#include <windows.h>

#include <cstdio>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hold_open FILE\n");
    return 2;
  }
  HANDLE file = CreateFileA(argv[1], GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("cannot open %s: error %lu\n", argv[1], GetLastError());
    return 1;
  }
  std::printf("holding %s\n", argv[1]);
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  CloseHandle(file);
  return 0;
}
