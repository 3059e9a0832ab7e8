// images-to-pdf (img2pdf): one PDF 1.4 page per picture, written by a small writer of our own.
// Suitable JPEGs go in unchanged; photos are re-encoded as JPEG, everything else goes in losslessly.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/error.h"
#include "cli/file_system.h"
#include "cli/io.h"
#include "cli/progress.h"
#include "images/picture_kind.h"
#include "images/raster.h"
#include "images/stated.h"

namespace brindle::images {

// One picture ready to be embedded as an image XObject.
struct PdfImage {
  int width = 0;
  int height = 0;
  std::string colorSpace;  // "DeviceGray", "DeviceRGB" or "DeviceCMYK"
  std::string filter;      // "DCTDecode" or "FlateDecode"
  std::string params;      // extra dictionary text before /Length: empty or ending in a space
  std::string data;        // the stream
  std::string icc;         // a colour profile of colorSpace's kind, embedded as ICCBased; empty for none
  int rotate = 0;          // degrees the page turns clockwise to show the picture upright: 0, 90, 180, 270
  bool mirror = false;     // the picture is drawn mirrored left-right before the page turns
  Resolution res;          // pixels per inch across and down the stored picture; unknown: 72
};

// How pictures that cannot go in as they are get encoded.
struct PdfEncoding {
  int quality = 90;           // JPEG quality of photos that are encoded again
  bool qualityGiven = false;  // a PNG becomes JPEG only when a quality was asked for
};

// Where a picture goes on its page, in points.
struct PageLayout {
  double pageWidth = 0;
  double pageHeight = 0;
  double x = 0;
  double y = 0;
  double width = 0;   // drawn width
  double height = 0;  // drawn height
};

// A file as an embeddable image: JPEG pass-through when possible (an EXIF orientation becomes the
// page's turn and mirror), else decoded and re-encoded: a PNG losslessly unless a quality was
// given, other photos as JPEG at the quality, everything else losslessly.
cli::Result<PdfImage> PreparePDFImage(cli::FileSystem& fs, const std::string& path,
                                      const PdfEncoding& enc = {});
// Lossless: flattened onto white, PNG "Up" predictor rows, one zlib stream at level 9.
cli::Result<PdfImage> FlateImage(Raster img, bool grey);
// Page size for "fit", "a4" or "letter" and the centred, scaled picture; sizes and margin in points.
PageLayout Layout(std::string_view page, double width, double height, double margin);
// "%.2f" without trailing zeros or point; "0" for zero and negative zero.
std::string Num(double v);

// Writes the whole document, reading the pictures through fs; returns the number of pages. The first failing
// picture ends it. Each page is reported to progress when one is given. The pictures are read and prepared on
// up to jobs threads; the document is the same for any number.
cli::Result<int> WritePDF(cli::FileSystem& fs, cli::Sink& dst, const std::vector<std::string>& inputs,
                          std::string_view page, double margin, int64_t* written = nullptr,
                          cli::Progress* progress = nullptr, int jobs = 1, const PdfEncoding& enc = {});

}  // namespace brindle::images
