#include "images/heif_library.h"

#include <memory>
#include <mutex>
#include <vector>

#include "images/shared_library.h"

namespace brindle::images {
namespace {

// The library's ABI name, the one the loader would have looked up had it been linked.
constexpr const char* kHeifLibrary = "libheif.so.1";

std::mutex gMutex;
std::string gName = kHeifLibrary;
bool gTried = false;
const HeifLibrary* gLibrary = nullptr;
// Every set of functions resolved, kept for the whole run (a test may open the library again).
std::vector<std::unique_ptr<HeifLibrary>> gResolved;

const HeifLibrary* openLibrary(const std::string& name) {
  void* library = OpenSharedLibrary(name);
  if (library == nullptr) return nullptr;
  auto l = std::make_unique<HeifLibrary>();
  bool ok = Resolve(library, "heif_init", &l->init) &&
            Resolve(library, "heif_context_alloc", &l->contextAlloc) &&
            Resolve(library, "heif_context_free", &l->contextFree) &&
            Resolve(library, "heif_context_read_from_memory_without_copy", &l->readFromMemory) &&
            Resolve(library, "heif_context_get_primary_image_handle", &l->primaryImageHandle) &&
            Resolve(library, "heif_image_handle_release", &l->handleRelease) &&
            Resolve(library, "heif_image_handle_get_width", &l->handleWidth) &&
            Resolve(library, "heif_image_handle_get_height", &l->handleHeight) &&
            Resolve(library, "heif_image_handle_has_alpha_channel", &l->handleHasAlpha) &&
            Resolve(library, "heif_image_handle_is_premultiplied_alpha", &l->handlePremultiplied) &&
            Resolve(library, "heif_image_handle_get_luma_bits_per_pixel", &l->handleLumaBits) &&
            Resolve(library, "heif_image_handle_get_color_profile_type", &l->handleProfileType) &&
            Resolve(library, "heif_image_handle_get_raw_color_profile_size", &l->handleRawProfileSize) &&
            Resolve(library, "heif_image_handle_get_raw_color_profile", &l->handleRawProfile) &&
            Resolve(library, "heif_image_handle_get_nclx_color_profile", &l->handleNclxProfile) &&
            Resolve(library, "heif_nclx_color_profile_free", &l->nclxFree) &&
            Resolve(library, "heif_decode_image", &l->decodeImage) &&
            Resolve(library, "heif_image_get_width", &l->imageWidth) &&
            Resolve(library, "heif_image_get_height", &l->imageHeight) &&
            Resolve(library, "heif_image_get_bits_per_pixel_range", &l->imageBitsRange) &&
            Resolve(library, "heif_image_get_plane_readonly", &l->imagePlane) &&
            Resolve(library, "heif_image_release", &l->imageRelease);
  if (!ok) return nullptr;
  // Registers the built-in decoders once, here under the lock, rather than on first use by
  // whichever of several decoding threads comes first.
  l->init(nullptr);
  gResolved.push_back(std::move(l));
  return gResolved.back().get();
}

}  // namespace

const HeifLibrary* Heif() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gTried) {
    gLibrary = openLibrary(gName);
    gTried = true;
  }
  return gLibrary;
}

void SetHeifLibraryNameForTesting(std::string soname) {
  std::lock_guard<std::mutex> lock(gMutex);
  gName = std::move(soname);
  gTried = false;
  gLibrary = nullptr;
}

}  // namespace brindle::images
