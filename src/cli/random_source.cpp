#include "cli/random_source.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "cli/strings.h"

namespace brindle::cli {

Status SystemRandom(uint8_t* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t got = getrandom(buf + done, n - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Fail(Error::Plain("getrandom: " + ToLowerASCII(std::strerror(errno))));
    }
    done += static_cast<size_t>(got);
  }
  return {};
}

}  // namespace brindle::cli
