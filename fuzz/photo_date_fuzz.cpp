// The photo-date readers rename runs on every file it names by {taken}: the JPEG, PNG, WebP and
// TIFF walks over a file (through a scratch file in the temporary folder), the EXIF directory walk
// over bytes, and the date rule itself, which strip --check must apply as rename does.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "cli/file_system.h"
#include "images/exif_date.h"
#include "images/photo_date.h"

namespace {

// One scratch file for the whole run, rewritten with each input.
const std::string& scratchPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string p = std::string(dir && *dir ? dir : "/tmp") + "/photo_date_fuzz.XXXXXX";
    int fd = mkstemp(p.data());
    if (fd < 0) __builtin_trap();
    close(fd);
    return p;
  }();
  static const bool removedAtExit = [] { return std::atexit([] { unlink(scratchPath().c_str()); }) == 0; }();
  (void)removedAtExit;
  return path;
}

bool writeScratch(std::string_view bytes) {
  int fd = open(scratchPath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  return done == bytes.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brindle::images;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  static brindle::cli::PlainFileSystem files;
  if (writeScratch(bytes)) (void)PhotoTaken(files, scratchPath());

  auto fetch = [bytes](uint64_t offset, uint64_t len) -> std::optional<std::string> {
    if (offset > bytes.size() || len > bytes.size() - offset) return std::nullopt;
    return std::string(bytes.substr(offset, len));
  };
  (void)TakenFromTIFF(fetch);

  // The one date rule: what strip --check shows is exactly what rename takes for a date.
  auto taken = ParseExifTime(bytes);
  if (NiceDate(bytes).empty() == taken.has_value()) __builtin_trap();
  if (taken && (taken->month < 1 || taken->month > 12 || taken->day < 1 || taken->day > 31 ||
                taken->hour > 23 || taken->minute > 59 || taken->second > 60)) {
    __builtin_trap();
  }
  return 0;
}
