#include "images/picture_format.h"

#include "cli/strings.h"

namespace brindle::images {

namespace {

constexpr PictureFormat kAll[] = {PictureFormat::kJPEG, PictureFormat::kPNG,  PictureFormat::kGIF,
                                  PictureFormat::kBMP,  PictureFormat::kTIFF, PictureFormat::kWebP,
                                  PictureFormat::kHEIC, PictureFormat::kHEIF, PictureFormat::kAVIF,
                                  PictureFormat::kJXL,  PictureFormat::kPDF};

}  // namespace

std::string_view FormatName(PictureFormat format) {
  switch (format) {
    case PictureFormat::kJPEG:
      return "jpeg";
    case PictureFormat::kPNG:
      return "png";
    case PictureFormat::kGIF:
      return "gif";
    case PictureFormat::kBMP:
      return "bmp";
    case PictureFormat::kTIFF:
      return "tiff";
    case PictureFormat::kWebP:
      return "webp";
    case PictureFormat::kHEIC:
      return "heic";
    case PictureFormat::kHEIF:
      return "heif";
    case PictureFormat::kAVIF:
      return "avif";
    case PictureFormat::kJXL:
      return "jxl";
    case PictureFormat::kPDF:
      return "pdf";
  }
  return "";
}

std::optional<PictureFormat> FormatNamed(std::string_view name) {
  // The match is exact: "jpg" and "PNG" both find nothing.
  for (PictureFormat f : kAll) {
    if (FormatName(f) == name) return f;
  }
  return std::nullopt;
}

std::string ShownFormat(PictureFormat format) {
  return cli::ToUpperASCII(format == PictureFormat::kJPEG ? "jpg" : FormatName(format));
}

std::string OutExt(PictureFormat format) {
  if (format == PictureFormat::kJPEG) return ".jpg";
  return "." + std::string(FormatName(format));
}

}  // namespace brindle::images
