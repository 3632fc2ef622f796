// The benchmark's floors, the least work of a tool that loads HOCKEY.EXE
// whole and uses it:
//   periodpatch_floor               opens the file, takes its length, reads
//                                   it whole into a new heap array, looks at
//                                   one byte of each page and closes it;
//   periodpatch_floor --write-back  does the same, then writes the loaded
//                                   image back over the file in place,
//                                   flushes and closes: the least of any
//                                   tool that stores the whole image.
// periodpatch is timed against these, in the same folder and with the same
// build settings.

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

const char kTargetName[] = "HOCKEY.EXE";
const std::size_t kPageSize = 4096;

int fail(const char *what) {
  std::fprintf(stderr, "floor: cannot %s HOCKEY.EXE\n", what);
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  const bool writeBack = argc > 1 && std::strcmp(argv[1], "--write-back") == 0;
  std::FILE *stream = std::fopen(kTargetName, writeBack ? "r+b" : "rb");
  if (stream == nullptr || std::fseek(stream, 0, SEEK_END) != 0) {
    return fail("open");
  }
  const long length = std::ftell(stream);
  if (length < 0 || std::fseek(stream, 0, SEEK_SET) != 0) {
    return fail("take the length of");
  }
  const auto size = static_cast<std::size_t>(length);
  unsigned char *image = new (std::nothrow) unsigned char[size];
  if (image == nullptr || std::fread(image, 1, size, stream) != size) {
    return fail("read whole");
  }
  // Summed into a volatile, so that the compiler keeps every look.
  volatile unsigned sum = 0;
  for (std::size_t offset = 0; offset < size; offset += kPageSize) {
    sum = sum + image[offset];
  }
  if (writeBack && (std::fseek(stream, 0, SEEK_SET) != 0 ||
                    std::fwrite(image, 1, size, stream) != size ||
                    std::fflush(stream) != 0)) {
    return fail("write back");
  }
  delete[] image;
  return std::fclose(stream) == 0 ? 0 : fail("close");
}
