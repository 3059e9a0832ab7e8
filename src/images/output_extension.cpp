#include "images/output_extension.h"

#include <algorithm>
#include <iterator>

#include "cli/strings.h"

namespace brindle::images {

std::string FileExt(std::string_view path) {
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return "";
  size_t sep = path.find_last_of("/\\");
  if (sep != std::string_view::npos && sep > dot) return "";
  return std::string(path.substr(dot));
}

std::string KeepExt(std::string_view input, PictureFormat format) {
  std::string e = FileExt(input);
  if (!e.empty()) e = cli::ToLowerASCII(e.substr(1));
  if ((format == PictureFormat::kJPEG && (e == "jpg" || e == "jpeg" || e == "jpe")) ||
      (!e.empty() && e == FormatName(format)))
    return "." + e;
  return OutExt(format);
}

cli::Status CheckOutName(const cli::Output& output, PictureFormat format) {
  if (output.out.empty() || output.IntoFolder()) return {};
  std::string e = FileExt(output.out);
  if (e.empty()) return {};
  e = cli::ToLowerASCII(e.substr(1));
  static const char* const kPictureExts[] = {"jpg",  "jpeg", "jpe",  "png",  "gif",  "bmp", "tif",
                                             "tiff", "webp", "heic", "heif", "avif", "jxl"};
  if (std::find(std::begin(kPictureExts), std::end(kPictureExts), e) == std::end(kPictureExts)) return {};
  if (KeepExt(output.out, format) == "." + e) return {};
  std::string what = format == PictureFormat::kPDF ? "a PDF" : "a " + ShownFormat(format) + " picture";
  return cli::Errorf("%s would hold %s; give it the extension %s", output.out.c_str(), what.c_str(),
                     OutExt(format).c_str());
}

}  // namespace brindle::images
