/*
 * Gathers the picture commands into one list by calling each command's function in turn, so the
 * push_back order is the order of the returned rows.
 */
#include "images/commands.h"

#include "images/pdf.h"
#include "images/strip.h"
#include "images/compress.h"
#include "images/convert.h"
#include "images/resize.h"

namespace brindle::images {

std::vector<cli::Command> ImageCommands() {
  std::vector<cli::Command> list;
  list.push_back(CompressCommand());
  list.push_back(ResizeCommand());
  list.push_back(ConvertCommand());
  list.push_back(RemovePhotoLocationCommand());
  list.push_back(ImagesToPDFCommand());
  return list;
}

}  // namespace brindle::images
