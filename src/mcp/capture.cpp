#include "mcp/capture.h"

#include "cli/io.h"
#include "cli/run.h"

namespace brindle::mcp {

namespace {

// Keeps bytes in memory up to a ceiling; the write that would pass it fails and sets the flag.
class CappedSink : public cli::Sink {
 public:
  CappedSink(size_t limit, bool* overflowed) : limit_(limit), overflowed_(overflowed) {}
  cli::Status Write(std::string_view data) override {
    if (*overflowed_ || data.size() > limit_ - out_.size()) {
      *overflowed_ = true;
      return cli::Errorf("the output is larger than %zu MiB", limit_ >> 20);
    }
    out_.append(data);
    return {};
  }
  std::string take() { return std::move(out_); }

 private:
  size_t limit_;
  bool* overflowed_;
  std::string out_;
};

}  // namespace

Bounded CaptureBounded(const cli::Command& command, const std::vector<std::string>& args,
                       const std::string& stdinText, size_t limit, cli::FileSystem* files) {
  Bounded b;
  cli::StringSource in(stdinText);
  CappedSink out(limit, &b.tooLarge), err(limit, &b.tooLarge);
  cli::IO io{&in, &out, &err, cli::Style{}, false};
  io.files = files;
  io.commandLineAdvice = false;  // the assistant cannot type flags or read help pages
  if (command.tool.showsPicture) io.pictures = &b.pictures;
  b.captured.code = cli::RunCommand(command, args, io);
  b.captured.out = out.take();
  b.captured.err = err.take();
  return b;
}

}  // namespace brindle::mcp
