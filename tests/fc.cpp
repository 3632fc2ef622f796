// fc /b FILE1 FILE2: a Windows helper for the tests, in place of Wine's
// fc, which compares nothing and always finds the files the same. It
// compares as Windows' fc /b does: each byte that differs is a line
// "OFFSET: BYTE1 BYTE2" in hexadecimal, the offset of eight digits; it ends
// with 0 when the files are the same, 1 when they differ, 2 when one
// cannot be read.
#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
  if (argc != 4 || std::strcmp(argv[1], "/b") != 0) {
    std::fprintf(stderr, "usage: fc /b FILE1 FILE2\n");
    return 2;
  }
  std::FILE *first = std::fopen(argv[2], "rb");
  std::FILE *second = std::fopen(argv[3], "rb");
  if (first == nullptr || second == nullptr) {
    std::printf("FC: cannot open %s\n", first == nullptr ? argv[2] : argv[3]);
    return 2;
  }
  std::printf("Comparing files %s and %s\n", argv[2], argv[3]);
  bool differ = false;
  for (unsigned long offset = 0;; ++offset) {
    const int a = std::getc(first);
    const int b = std::getc(second);
    if (a == EOF || b == EOF) {
      if (std::ferror(first) || std::ferror(second)) return 2;
      if (a != b) {
        std::printf("FC: %s longer than %s\n", argv[a == EOF ? 3 : 2], argv[a == EOF ? 2 : 3]);
        differ = true;
      }
      break;
    }
    if (a != b) {
      std::printf("%08lX: %02X %02X\n", offset, static_cast<unsigned>(a),
                  static_cast<unsigned>(b));
      differ = true;
    }
  }
  if (!differ) std::printf("FC: no differences encountered\n");
  return differ ? 1 : 0;
}
