#include "cli/input_stream.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "cli/descriptor_read.h"
#include "cli/file_system.h"
#include "cli/run.h"
#include "cli/run_control.h"

namespace brindle::cli {

Result<std::unique_ptr<Input>> Input::Open(Ctx& ctx, const std::string& name) {
  if (name == "-") {
    if (ctx.StdinTTY()) {
      ctx.Note(
          ctx.style().Dim("Reading from the keyboard. Finish with Ctrl+D (Ctrl+Z, then Enter, on Windows).") +
          "\n");
    }
    return std::unique_ptr<Input>(new Input(name, -1, &ctx.Stdin(), -1, &ctx.files()));
  }
  FileSystem& fs = ctx.files();
  int fd = OpenToRead(fs, name);
  if (fd < 0) return Fail(PathErr(fs.PathError("open", name, errno)));
  struct stat st {};
  int64_t size = -1;
  if (fs.Fstat(fd, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      ::close(fd);
      return Fail(PathErr(fs.PathError("read", name, EISDIR)));
    }
    if (S_ISREG(st.st_mode)) size = static_cast<int64_t>(st.st_size);
  }
#ifdef POSIX_FADV_SEQUENTIAL
  if (size >= 0) (void)posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  return std::unique_ptr<Input>(new Input(name, fd, nullptr, size, &fs));
}

Result<size_t> Input::Read(char* buf, size_t n) {
  if (stdin_ != nullptr) {
    auto got = stdin_->Read(buf, n);
    if (!got) return Errorf("cannot read standard input: %s", got.error().message().c_str());
    return got;
  }
  ssize_t got = ReadSome(fd_.get(), buf, n);
  if (got >= 0) return static_cast<size_t>(got);
  return Fail(PathErr(files_->PathError("read", name_, errno)));
}

Result<size_t> Input::ReadFull(char* buf, size_t n) {
  size_t have = 0;
  while (have < n) {
    auto got = Read(buf + have, n - have);
    if (!got) return got;
    if (*got == 0) break;
    have += *got;
  }
  return have;
}

Status CheckInputs(FileSystem& fs, const std::vector<std::string>& args) {
  for (const std::string& name : args) {
    if (name == "-") continue;
    struct stat st {};
    if (fs.Stat(name, &st, true) != 0) return Fail(PathErr(fs.PathError("open", name, errno)));
    if (S_ISDIR(st.st_mode)) return Fail(PathErr(fs.PathError("read", name, EISDIR)));
  }
  return {};
}

Status ForEachBlock(Input& in, const std::function<Status(std::string_view)>& fn) {
  std::string buf(kInputBlock, '\0');
  for (;;) {
    if (StopRequested()) return Fail(Stopped());
    auto got = in.Read(buf.data(), buf.size());
    if (!got) return Fail(got.error());
    if (*got == 0) return {};
    if (auto st = fn(std::string_view(buf.data(), *got)); !st) return st;
  }
}

Status ForEachBlock(Ctx& ctx, const std::vector<std::string>& args,
                    const std::function<Status(std::string_view)>& fn) {
  std::vector<std::string> names = args;
  if (names.empty()) names.push_back("-");
  for (const std::string& name : names) {
    auto in = Input::Open(ctx, name);
    if (!in) return Fail(in.error());
    if (auto st = ForEachBlock(**in, fn); !st) return st;
  }
  return {};
}

}  // namespace brindle::cli
