// One picture prepared for a PDF page: the JPEG pass-through checks (frame, scan, pixel limit),
// then the decoders for everything that does not pass. The bytes go through a file, as they do
// in the command.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/file_system.h"
#include "images/pdf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/dev/shm/brindle-pdf-image-fuzz-" + std::to_string(getpid());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  static brindle::cli::PlainFileSystem files;
  (void)brindle::images::PreparePDFImage(files, path);
  return 0;
}
