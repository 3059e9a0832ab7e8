// libjxl, through which JPEG XL pictures are read, opened on the first picture that needs it
// rather than linked: the functions brindle calls, resolved by name. Not part of the Windows
// build, which has no libjxl.
#pragma once

#include <jxl/decode.h>

#include <string>

namespace brindle::images {

// The Debian package that brings the library, named in the message when it is missing.
inline constexpr const char* kJxlPackage = "libjxl0.7";

struct JxlLibrary {
  decltype(&JxlDecoderCreate) create = nullptr;
  decltype(&JxlDecoderDestroy) destroy = nullptr;
  decltype(&JxlDecoderSubscribeEvents) subscribeEvents = nullptr;
  decltype(&JxlDecoderSetKeepOrientation) setKeepOrientation = nullptr;
  decltype(&JxlDecoderSetInput) setInput = nullptr;
  decltype(&JxlDecoderProcessInput) processInput = nullptr;
  decltype(&JxlDecoderGetBasicInfo) basicInfo = nullptr;
  decltype(&JxlDecoderGetColorAsEncodedProfile) encodedProfile = nullptr;
  decltype(&JxlDecoderSetPreferredColorProfile) setPreferredProfile = nullptr;
  decltype(&JxlDecoderGetICCProfileSize) iccProfileSize = nullptr;
  decltype(&JxlDecoderGetColorAsICCProfile) iccProfile = nullptr;
  decltype(&JxlDecoderImageOutBufferSize) imageOutBufferSize = nullptr;
  decltype(&JxlDecoderSetImageOutBuffer) setImageOutBuffer = nullptr;
};

// The library, or null when it cannot be opened or lacks one of the functions. Safe to call from
// several threads; the first call opens it.
const JxlLibrary* Jxl();

// For tests: the ABI name to open from now on instead of libjxl's own (a name that does not exist
// stands for a machine without the package). Forgets the library already opened.
void SetJxlLibraryNameForTesting(std::string soname);

}  // namespace brindle::images
