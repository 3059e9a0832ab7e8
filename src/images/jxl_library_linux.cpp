#include "images/jxl_library.h"

#include <mutex>

#include "images/shared_library.h"

namespace brindle::images {
namespace {

// The library's ABI name, the one the loader would have looked up had it been linked.
constexpr const char* kJxlLibrary = "libjxl.so.0.7";

std::mutex gMutex;
std::string gName = kJxlLibrary;
bool gTried = false;
const JxlLibrary* gLibrary = nullptr;

const JxlLibrary* open(const std::string& name) {
  void* library = OpenSharedLibrary(name);
  if (library == nullptr) return nullptr;
  auto* l = new JxlLibrary;  // lives for the rest of the run, like the library itself
  bool ok = Resolve(library, "JxlDecoderCreate", &l->create) &&
            Resolve(library, "JxlDecoderDestroy", &l->destroy) &&
            Resolve(library, "JxlDecoderSubscribeEvents", &l->subscribeEvents) &&
            Resolve(library, "JxlDecoderSetKeepOrientation", &l->setKeepOrientation) &&
            Resolve(library, "JxlDecoderSetInput", &l->setInput) &&
            Resolve(library, "JxlDecoderProcessInput", &l->processInput) &&
            Resolve(library, "JxlDecoderGetBasicInfo", &l->basicInfo) &&
            Resolve(library, "JxlDecoderGetColorAsEncodedProfile", &l->encodedProfile) &&
            Resolve(library, "JxlDecoderSetPreferredColorProfile", &l->setPreferredProfile) &&
            Resolve(library, "JxlDecoderGetICCProfileSize", &l->iccProfileSize) &&
            Resolve(library, "JxlDecoderGetColorAsICCProfile", &l->iccProfile) &&
            Resolve(library, "JxlDecoderImageOutBufferSize", &l->imageOutBufferSize) &&
            Resolve(library, "JxlDecoderSetImageOutBuffer", &l->setImageOutBuffer);
  if (!ok) {
    delete l;
    return nullptr;
  }
  return l;
}

}  // namespace

const JxlLibrary* Jxl() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gTried) {
    gLibrary = open(gName);
    gTried = true;
  }
  return gLibrary;
}

void SetJxlLibraryNameForTesting(std::string soname) {
  std::lock_guard<std::mutex> lock(gMutex);
  gName = std::move(soname);
  gTried = false;
  gLibrary = nullptr;
}

}  // namespace brindle::images
