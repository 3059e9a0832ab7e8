// Errors as values: one Error type (plain, usage, already-reported, path, link) that can wrap
// another, and Result<T> / Status built on tl::expected.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include <tl/expected.hpp>

#include "cli/printf_format.h"

namespace brindle::cli {

class Error {
 public:
  enum class Kind { kPlain, kUsage, kReported, kPath, kLink, kHelp };

  Error() : kind_(Kind::kPlain) {}

  // A plain failure with a message.
  static Error Plain(std::string msg) { return Error(Kind::kPlain, std::move(msg)); }
  // A complaint about how the command was called (exit code 2, "Try:" hint).
  static Error Usage(std::string msg) { return Error(Kind::kUsage, std::move(msg)); }
  // The command has already printed every message the user needs (exit code 1).
  static Error Reported() { return Error(Kind::kReported, "already reported"); }
  // A file-system operation on one path failed; errnum is the OS cause (errno), in the system's
  // words or, from FileSystem::PathError, in the words of the file system that refused it.
  static Error Path(std::string op, std::string path, int errnum);
  static Error Path(std::string op, std::string path, int errnum, std::string cause);
  // Same with a cause given as text (for library errors that are not errno values).
  static Error PathText(std::string op, std::string path, std::string cause);
  // An operation on two paths (rename, link) failed.
  static Error Link(std::string op, std::string from, std::string to, int errnum);
  // The user asked for a command's help with -h / --help (internal to flag parsing).
  static Error Help() { return Error(Kind::kHelp, "help requested"); }

  // A new plain error whose message is prefix + this message; this error stays visible inside it,
  // so IsUsage / IsReported / FindPath still see it.
  Error Wrap(const std::string& prefix) const;

  const std::string& message() const { return msg_; }
  Kind kind() const { return kind_; }

  // True when this error is, or wraps, an error of that kind.
  bool Is(Kind k) const;
  bool IsUsage() const { return Is(Kind::kUsage); }
  bool IsReported() const { return Is(Kind::kReported); }
  bool IsHelp() const { return Is(Kind::kHelp); }
  // The innermost-first search for a path or link error: this one or a wrapped one, else null.
  const Error* FindPath() const;

  // For path and link errors: the (first) path and the cause's text.
  const std::string& path() const { return path_; }
  const std::string& cause() const { return cause_; }
  int errnum() const { return errnum_; }

 private:
  Error(Kind kind, std::string msg) : kind_(kind), msg_(std::move(msg)) {}

  Kind kind_;
  std::string msg_;
  std::string path_;
  std::string cause_;
  int errnum_ = 0;
  std::shared_ptr<const Error> inner_;
};

template <class T>
using Result = tl::expected<T, Error>;
using Status = Result<void>;

inline tl::unexpected<Error> Fail(Error e) { return tl::unexpected<Error>(std::move(e)); }
// printf-style plain error and usage error.
tl::unexpected<Error> Errorf(const char* fmt, ...) BRINDLE_PRINTF_FORMAT(1, 2);
tl::unexpected<Error> Usagef(const char* fmt, ...) BRINDLE_PRINTF_FORMAT(1, 2);
// A path error for the current errno.
tl::unexpected<Error> PathFail(const char* op, const std::string& path);

// Rewords a path or link error as "<path>: <cause in lower case>"; other errors stay as they are.
Error PathErr(const Error& err);

}  // namespace brindle::cli
