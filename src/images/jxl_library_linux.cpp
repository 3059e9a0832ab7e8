#include "images/jxl_library.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "images/shared_library.h"

namespace brindle::images {
namespace {

// The library's ABI name, the one the loader would have looked up had it been linked.
constexpr const char* kJxlLibrary = "libjxl.so.0.7";

std::mutex gMutex;
std::string gName = kJxlLibrary;
bool gTried = false;
const JxlLibrary* gLibrary = nullptr;
// Every set of functions resolved, kept for the whole run (a test may open the library again).
std::vector<std::unique_ptr<JxlLibrary>> gResolved;

// libjxl as Debian builds it prints a trace of every fault it meets in a damaged file on the C
// library's standard error stream, lines that do not begin with "brindle: " and that the user
// cannot act on. brindle's own messages go to the descriptor directly, never through that stream
// (only a programming error in a flag declaration does), so once libjxl is opened the stream is
// pointed at a sink that drops everything. The damage itself is still reported, in brindle's words.
void silenceStandardErrorStream() {
  cookie_io_functions_t drop{};
  drop.write = [](void*, const char*, size_t size) -> ssize_t { return static_cast<ssize_t>(size); };
  if (FILE* sink = fopencookie(nullptr, "w", drop)) stderr = sink;
}

const JxlLibrary* openLibrary(const std::string& name) {
  void* library = OpenSharedLibrary(name);
  if (library == nullptr) return nullptr;
  auto l = std::make_unique<JxlLibrary>();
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
  if (!ok) return nullptr;
  silenceStandardErrorStream();
  gResolved.push_back(std::move(l));
  return gResolved.back().get();
}

}  // namespace

const JxlLibrary* Jxl() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gTried) {
    gLibrary = openLibrary(gName);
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
