// libheif, through which HEIC and AVIF pictures are read, opened on the first picture that needs
// it rather than linked: the functions brindle calls, resolved by name. Not part of the Windows
// build, which has no libheif.
#pragma once

#include <libheif/heif.h>

#include <string>

namespace brindle::images {

// The Debian package that brings the library, named in the message when it is missing.
inline constexpr const char* kHeifPackage = "libheif1";

struct HeifLibrary {
  decltype(&heif_init) init = nullptr;
  decltype(&heif_context_alloc) contextAlloc = nullptr;
  decltype(&heif_context_free) contextFree = nullptr;
  decltype(&heif_context_read_from_memory_without_copy) readFromMemory = nullptr;
  decltype(&heif_context_get_primary_image_handle) primaryImageHandle = nullptr;
  decltype(&heif_image_handle_release) handleRelease = nullptr;
  decltype(&heif_image_handle_get_width) handleWidth = nullptr;
  decltype(&heif_image_handle_get_height) handleHeight = nullptr;
  decltype(&heif_image_handle_has_alpha_channel) handleHasAlpha = nullptr;
  decltype(&heif_image_handle_is_premultiplied_alpha) handlePremultiplied = nullptr;
  decltype(&heif_image_handle_get_luma_bits_per_pixel) handleLumaBits = nullptr;
  decltype(&heif_image_handle_get_color_profile_type) handleProfileType = nullptr;
  decltype(&heif_image_handle_get_raw_color_profile_size) handleRawProfileSize = nullptr;
  decltype(&heif_image_handle_get_raw_color_profile) handleRawProfile = nullptr;
  decltype(&heif_image_handle_get_nclx_color_profile) handleNclxProfile = nullptr;
  decltype(&heif_nclx_color_profile_free) nclxFree = nullptr;
  decltype(&heif_decode_image) decodeImage = nullptr;
  decltype(&heif_image_get_width) imageWidth = nullptr;
  decltype(&heif_image_get_height) imageHeight = nullptr;
  decltype(&heif_image_get_bits_per_pixel_range) imageBitsRange = nullptr;
  decltype(&heif_image_get_plane_readonly) imagePlane = nullptr;
  decltype(&heif_image_release) imageRelease = nullptr;
};

// The library, or null when it cannot be opened or lacks one of the functions. Safe to call from
// several threads; the first call opens it.
const HeifLibrary* Heif();

// For tests: the ABI name to open from now on instead of libheif's own (a name that does not
// exist stands for a machine without the package). Forgets the library already opened.
void SetHeifLibraryNameForTesting(std::string soname);

}  // namespace brindle::images
