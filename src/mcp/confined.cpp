// What the confined file system does the same way on every system: owning the descriptors of
// the allowed folders (see confined.h; opening and checking paths is in confined_<system>.cpp).
#include "mcp/confined.h"

#include <unistd.h>

#include <utility>

namespace brindle::mcp {

ConfinedFileSystem::ConfinedFileSystem(ConfinedFileSystem&& other) noexcept
    : roots_(std::move(other.roots_)), readOnly_(other.readOnly_) {
  other.roots_.clear();
}

ConfinedFileSystem& ConfinedFileSystem::operator=(ConfinedFileSystem&& other) noexcept {
  if (this != &other) {
    closeAll();
    roots_ = std::move(other.roots_);
    readOnly_ = other.readOnly_;
    other.roots_.clear();
  }
  return *this;
}

ConfinedFileSystem::~ConfinedFileSystem() { closeAll(); }

void ConfinedFileSystem::closeAll() {
  for (auto& r : roots_) {
    if (r.fd >= 0) ::close(r.fd);
  }
  roots_.clear();
}

}  // namespace brindle::mcp
