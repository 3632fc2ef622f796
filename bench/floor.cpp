// The benchmark's floor: the least work of any tool that loads HOCKEY.EXE
// whole and uses it. It opens the file, takes its length, reads it whole
// into a new heap array, looks at one byte of each page and closes it.
// periodpatch is timed against this, in the same folder and with the same
// build settings.

#include <cstddef>
#include <cstdio>
#include <new>

namespace {

const char kTargetName[] = "HOCKEY.EXE";
const std::size_t kPageSize = 4096;

}  // namespace

int main() {
  std::FILE *stream = std::fopen(kTargetName, "rb");
  if (stream == nullptr || std::fseek(stream, 0, SEEK_END) != 0) {
    std::fputs("floor: cannot open HOCKEY.EXE\n", stderr);
    return 1;
  }
  const long length = std::ftell(stream);
  if (length < 0 || std::fseek(stream, 0, SEEK_SET) != 0) {
    std::fputs("floor: cannot take the length of HOCKEY.EXE\n", stderr);
    return 1;
  }
  const auto size = static_cast<std::size_t>(length);
  unsigned char *image = new (std::nothrow) unsigned char[size];
  if (image == nullptr || std::fread(image, 1, size, stream) != size) {
    std::fputs("floor: cannot read HOCKEY.EXE whole\n", stderr);
    return 1;
  }
  (void)std::fclose(stream);
  // Summed into a volatile, so that the compiler keeps every look.
  volatile unsigned sum = 0;
  for (std::size_t offset = 0; offset < size; offset += kPageSize) {
    sum = sum + image[offset];
  }
  delete[] image;
  return 0;
}
