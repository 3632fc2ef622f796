// periodpatch: sets how long a period lasts in the hockey game SKATRO.
//
// Run it in the game's folder. It loads HOCKEY.EXE whole, asks for a new
// length of the 5-minute period in minutes, and puts the length in seconds
// into the file as a 16-bit little-endian number at one fixed offset. Every
// other byte is written back as it was read: storeImage tells how, and
// what it cannot keep from being written over.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

const char kTargetName[] = "HOCKEY.EXE";
const char kReadMode[] = "rb";
const char kUpdateMode[] = "r+b";  // rewrite in place: opening does not empty it

// The period length in seconds, low byte first.
const std::int32_t kPeriodOffset = 0x112E9E;
const std::int32_t kPeriodFieldSize = 2;

// Holds one block of the target at a time while it is compared with the
// loaded image.
const std::size_t kCompareBlockSize = 65536;

const int kMinMinutes = 1;
const int kMaxMinutes = 99;
const int kSecondsPerMinute = 60;

const char kCannotOpenForReading[] =
    "Could not open HOCKEY.EXE for reading, press enter";
const char kOpenedForReading[] = "HOCKEY.EXE opened successfully for reading";
const char kQuestion[] =
    "Give new time for SKATRO 5min periods: Give new time in minutes (1-99)";
const char kCannotOpenForWriting[] = "Could not open HOCKEY.EXE for writing";
const char kOpenedForWriting[] = "HOCKEY.EXE opened successfully for writing";
const char kChanged[] = "HOCKEY.EXE changed, press enter";
const char kRejected[] = "Input should be between (1-99). Start over.";

const char kNoUsableSize[] =
    "HOCKEY.EXE is too large or its size cannot be read, press enter";
const char kTooShort[] =
    "HOCKEY.EXE is too short to hold the period length, press enter";
const char kNoMemory[] = "Not enough memory to load HOCKEY.EXE, press enter";
const char kCannotRead[] = "Could not read all of HOCKEY.EXE, press enter";
const char kCannotReadAgain[] =
    "Could not read HOCKEY.EXE again, nothing was written, press enter";
const char kWriteFailedUnchanged[] =
    "Could not write HOCKEY.EXE, it is unchanged, press enter";
const char kChangedMeanwhile[] =
    "HOCKEY.EXE was changed by another program, nothing was written,"
    " press enter";
const char kWriteFailedField[] =
    "Could not finish writing HOCKEY.EXE, its period length may be wrong,"
    " press enter";

void say(const char *text) { std::cout << text << std::endl; }

#ifndef _WIN32
// Started with its standard input, output or error closed, as a launcher or
// a script may start it, the tool's own opens of HOCKEY.EXE would take their
// numbers, and a line meant for the console could land in the game's file.
// So each closed one is first opened on the null device. False when that
// cannot be done. (Windows' C runtime keeps those numbers for the console
// even when it has none.)
bool keepStandardStreamsOpen() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF &&
        open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd) {
      return false;
    }
  }
  return true;
}
#endif

// Reads standard input up to and including the next line end.
void waitForEnter() {
  std::cin.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
}

// 64-bit stream positions, so that a file past 2 GiB is seen as such.
std::int64_t tellPosition(std::FILE *stream) {
#ifdef _WIN32
  return _ftelli64(stream);
#else
  return ftello(stream);
#endif
}

bool seekTo(std::FILE *stream, std::int64_t offset, int origin) {
#ifdef _WIN32
  return _fseeki64(stream, offset, origin) == 0;
#else
  return fseeko(stream, static_cast<off_t>(offset), origin) == 0;
#endif
}

// Returns the length of the file behind `stream` and leaves its position
// where it was, or -1 when the length cannot be taken or does not fit in a
// signed 32-bit count.
std::int32_t getFileSize(std::FILE *stream) {
  const std::int64_t start = tellPosition(stream);
  if (start < 0 || !seekTo(stream, 0, SEEK_END)) {
    return -1;
  }
  const std::int64_t length = tellPosition(stream);
  if (!seekTo(stream, start, SEEK_SET) || length < 0 ||
      length > std::numeric_limits<std::int32_t>::max()) {
    return -1;
  }
  return static_cast<std::int32_t>(length);
}

// Loads the whole file behind the freshly opened `stream` into a new image.
// Returns nullptr on success, or the line that tells why the file is
// refused; then no image is left allocated.
const char *loadImage(std::FILE *stream, unsigned char **image,
                      std::int32_t *length) {
  *length = getFileSize(stream);
  if (*length < 0) {
    return kNoUsableSize;
  }
  if (*length < kPeriodOffset + kPeriodFieldSize) {
    return kTooShort;
  }
  *image = new (std::nothrow) unsigned char[*length];
  if (*image == nullptr) {
    return kNoMemory;
  }
  const auto size = static_cast<std::size_t>(*length);
  if (std::fread(*image, 1, size, stream) != size) {
    delete[] *image;
    *image = nullptr;
    return kCannotRead;
  }
  return nullptr;
}

void putPeriod(unsigned char *image, int seconds) {
  const int high = seconds / 256;
  const int low = seconds - high * 256;
  image[kPeriodOffset] = static_cast<unsigned char>(low);
  image[kPeriodOffset + 1] = static_cast<unsigned char>(high);
}

// Reads the target back through the update `stream`, a block at a time, and
// compares it with the loaded image. The period field is left out: another
// run of this tool may have set it meanwhile, and this answer comes last.
// Returns nullptr when the target is still what was loaded, or the line
// that tells why nothing may be written.
const char *checkUnchanged(std::FILE *stream, const unsigned char *image,
                           std::int32_t length) {
  const std::int32_t now = getFileSize(stream);
  if (now < 0) {
    return kCannotReadAgain;
  }
  if (now != length) {
    return kChangedMeanwhile;
  }
  static unsigned char block[kCompareBlockSize];
  const auto total = static_cast<std::size_t>(length);
  const auto fieldStart = static_cast<std::size_t>(kPeriodOffset);
  const auto fieldEnd = fieldStart + kPeriodFieldSize;
  for (std::size_t offset = 0; offset < total; offset += kCompareBlockSize) {
    const std::size_t count = std::min(kCompareBlockSize, total - offset);
    if (std::fread(block, 1, count, stream) != count) {
      // Ending early means the file got shorter after its length was taken.
      return std::ferror(stream) != 0 ? kCannotReadAgain : kChangedMeanwhile;
    }
    // The field's bytes in this block are taken from the image, so they
    // always match.
    for (std::size_t i = std::max(offset, fieldStart);
         i < std::min(offset + count, fieldEnd); ++i) {
      block[i - offset] = image[i];
    }
    if (std::memcmp(block, image + offset, count) != 0) {
      return kChangedMeanwhile;
    }
  }
  return nullptr;
}

bool writeAt(std::FILE *stream, const unsigned char *image,
             std::int32_t offset, std::int32_t count) {
  const auto size = static_cast<std::size_t>(count);
  return seekTo(stream, offset, SEEK_SET) &&
         std::fwrite(image + offset, 1, size, stream) == size &&
         std::fflush(stream) == 0;
}

// Writes the whole image back over the target, in place, never emptying
// it first, and closes `stream`; unless the target, read again just
// before, no longer holds what was loaded: then nothing is written. That
// check covers the time the question waited; a change that another program
// makes after it, in the moment before the write, is written over. All
// bytes but the period field are the target's own, so they go first: a
// failure there leaves the file as it was. The field goes last, in one
// small write. Returns the line that tells the outcome.
const char *storeImage(std::FILE *stream, const unsigned char *image,
                       std::int32_t length) {
  const char *stale = checkUnchanged(stream, image, length);
  if (stale != nullptr) {
    (void)std::fclose(stream);  // nothing was written to it
    return stale;
  }
  const std::int32_t tail = kPeriodOffset + kPeriodFieldSize;
  if (!writeAt(stream, image, 0, kPeriodOffset) ||
      !writeAt(stream, image, tail, length - tail)) {
    (void)std::fclose(stream);  // the write failed already; the file is as it was
    return kWriteFailedUnchanged;
  }
  const bool written = writeAt(stream, image, kPeriodOffset, kPeriodFieldSize);
  const bool closed = std::fclose(stream) == 0;
  return written && closed ? kChanged : kWriteFailedField;
}

}  // namespace

int main() {
#ifndef _WIN32
  if (!keepStandardStreamsOpen()) {
    return 0;  // nothing can be done safely: HOCKEY.EXE is left untouched
  }
#endif
  std::FILE *stream = std::fopen(kTargetName, kReadMode);
  if (stream == nullptr) {
    say(kCannotOpenForReading);
    waitForEnter();
    return 0;
  }
  say(kOpenedForReading);
  unsigned char *image = nullptr;
  std::int32_t length = 0;
  const char *refusal = loadImage(stream, &image, &length);
  (void)std::fclose(stream);  // only read from: closing it cannot lose data
  if (refusal != nullptr) {
    say(refusal);
    waitForEnter();
    return 0;
  }

  say(kQuestion);
  int minutes = 0;
  const bool answered = static_cast<bool>(std::cin >> minutes);
  if (answered && minutes >= kMinMinutes && minutes <= kMaxMinutes) {
    putPeriod(image, minutes * kSecondsPerMinute);
    stream = std::fopen(kTargetName, kUpdateMode);
    if (stream == nullptr) {
      say(kCannotOpenForWriting);
    } else {
      say(kOpenedForWriting);
      say(storeImage(stream, image, length));
    }
  } else {
    say(kRejected);
  }

  // Hold the console open. After a number alone on its line, the first read
  // takes the line end left after it and the second waits for Enter. After
  // a number with more on its line, both take what follows it; after an
  // answer that is not a number, input has failed: neither read waits.
  std::cin.get();
  std::cin.get();
  delete[] image;
  return 0;
}
