#include "cli/error.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "cli/format.h"
#include "cli/terminal_text.h"

namespace brindle::cli {

Error Error::Path(std::string op, std::string path, int errnum) {
  return Path(std::move(op), std::move(path), errnum, std::strerror(errnum));
}

Error Error::Path(std::string op, std::string path, int errnum, std::string cause) {
  Error e = PathText(std::move(op), std::move(path), std::move(cause));
  e.errnum_ = errnum;
  return e;
}

Error Error::PathText(std::string op, std::string path, std::string cause) {
  // The message is joined first, because the lines below move path and cause away.
  Error e(Kind::kPath, op + " " + path + ": " + cause);
  e.path_ = std::move(path);
  e.cause_ = std::move(cause);
  return e;
}

Error Error::Link(std::string op, std::string from, std::string to, int errnum) {
  std::string cause = std::strerror(errnum);
  Error e(Kind::kLink, op + " " + from + " " + to + ": " + cause);
  // Only the first path gets a field; the second appears just in the message.
  e.path_ = std::move(from);
  e.cause_ = std::move(cause);
  e.errnum_ = errnum;
  return e;
}

Error Error::Wrap(const std::string& prefix) const {
  Error e(Kind::kPlain, prefix + msg_);
  e.inner_ = std::make_shared<const Error>(*this);
  return e;
}

bool Error::Is(Kind k) const {
  for (const Error* e = this; e != nullptr; e = e->inner_.get()) {
    if (e->kind_ == k) return true;
  }
  return false;
}

const Error* Error::FindPath() const {
  for (const Error* e = this; e != nullptr; e = e->inner_.get()) {
    if (e->kind_ == Kind::kPath) return e;
  }
  // A second pass, so a path error anywhere in the chain wins over a link error outside it.
  for (const Error* e = this; e != nullptr; e = e->inner_.get()) {
    if (e->kind_ == Kind::kLink) return e;
  }
  return nullptr;
}

tl::unexpected<Error> Errorf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string msg = VFormat(fmt, ap);
  va_end(ap);
  return Fail(Error::Plain(std::move(msg)));
}

tl::unexpected<Error> Usagef(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string msg = VFormat(fmt, ap);
  va_end(ap);
  return Fail(Error::Usage(std::move(msg)));
}

tl::unexpected<Error> PathFail(const char* op, const std::string& path) {
  // Reads errno, so call this before anything else can change it.
  return Fail(Error::Path(op, path, errno));
}

Error PathErr(const Error& err) {
  const Error* p = err.FindPath();
  if (p == nullptr) return err;
  std::string cause = p->cause();
  for (char& c : cause) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return Error::Plain(ShownName(p->path()) + ": " + cause);
}

}  // namespace brindle::cli
