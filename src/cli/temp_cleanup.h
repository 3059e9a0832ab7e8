// Temporary files in flight: removed when SIGINT, SIGTERM or SIGHUP ends the process mid-write,
// and the process umask that written files honour.
#pragma once

#include <sys/types.h>

#include <string>

namespace brindle::cli {

// Registers a temporary file (a name inside an open folder) for removal should the process be
// ended by SIGINT, SIGTERM or SIGHUP before Release; the process then dies by that same signal.
// The first registration installs the handlers, leaving an ignored signal ignored. The folder
// descriptor stays owned by the caller and must stay open until Release.
class InFlightFile {
 public:
  InFlightFile(int dirFd, const std::string& name);
  ~InFlightFile() { Release(); }
  InFlightFile(const InFlightFile&) = delete;
  InFlightFile& operator=(const InFlightFile&) = delete;
  // The file is gone or has its final name: forget it.
  void Release();

 private:
  int slot_ = -1;
};

// The permission bits the process masks off new files (read once, then cached).
mode_t ProcessUmask();

}  // namespace brindle::cli
