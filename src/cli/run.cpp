#include "cli/run.h"

#include <algorithm>
#include <cstdarg>
#include <new>

#include "cli/app.h"
#include "cli/file_system.h"
#include "cli/format.h"
#include "cli/glob.h"
#include "cli/read_file.h"
#include "cli/run_control.h"
#include "cli/terminal_text.h"

namespace brindle::cli {

Result<std::string> Ctx::ReadStdin() {
  if (io_.stdinTTY) {
    Note(io_.style.Dim("Reading from the keyboard. Finish with Ctrl+D (Ctrl+Z, then Enter, on Windows).") +
         "\n");
  }
  auto data = io_.in->ReadToEnd();
  if (!data) return Errorf("cannot read standard input: %s", data.error().message().c_str());
  return data;
}

Result<std::string> Ctx::ReadAll(const std::vector<std::string>& args) {
  if (args.empty() || (args.size() == 1 && args[0] == "-")) return ReadStdin();
  std::string all;
  for (const auto& a : args) {
    if (a == "-") {
      auto d = ReadStdin();
      if (!d) return d;
      all += *d;
      continue;
    }
    auto d = ReadFile(files(), a);
    if (!d) return Fail(PathErr(d.error()));
    if (all.empty())
      all = std::move(*d);
    else
      all += *d;
  }
  return all;
}

void Ctx::Print(std::string_view text) {
  // After one failed write nothing more is written, and the first error stays for OutStatus.
  if (!outStatus_) return;
  outStatus_ = io_.out->Write(text);
}

void Ctx::Printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = VFormat(fmt, ap);
  va_end(ap);
  Print(s);
}

void Ctx::Println(std::string_view text) {
  std::string s(text);
  s += '\n';
  Print(s);
}

void Ctx::EndItem() {
  if (!outStatus_) return;
  outStatus_ = io_.out->Flush();
}

void Ctx::Note(std::string_view text) {
  (void)io_.out->Flush();
  (void)io_.err->Write(text);
  (void)io_.err->Flush();
}

void Ctx::Warn(std::string_view message) {
  std::string s = "brindle: ";
  s += SafeMessage(message);
  s += '\n';
  Note(s);
}

void Ctx::Warnf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = VFormat(fmt, ap);
  va_end(ap);
  Warn(s);
}

void Ctx::WarnPath(const Error& err) { Warnf("%s", PathErr(err).message().c_str()); }

void Ctx::Done(const char* fmt, ...) {
  if (recording_) return;
  va_list ap;
  va_start(ap, fmt);
  std::string s = VFormat(fmt, ap);
  va_end(ap);
  Print(io_.style.Check() + " " + s + "\n");
}

Status Ctx::JSON(const JValue& value) {
  // A write that failed earlier also comes back here, as outStatus_ covers the whole run.
  Print(EncodeJSON(value, true));
  return outStatus_;
}

Status Ctx::EndRecords() {
  if (!recording_) return {};
  recording_ = false;
  return JSON(records_);
}

int PrintOrReport(IO io, std::string_view text) {
  Status st = io.out->Write(text);
  if (st) st = io.out->Flush();
  if (st) return 0;
  (void)io.err->Write(Format("brindle: %s\n", PathErr(st.error()).message().c_str()));
  (void)io.err->Flush();
  return 1;
}

namespace {

int runCommand(const Command& command, const std::vector<std::string>& args, IO io) {
  // A host may hand its hold on the run through the IO or put it in force on the thread; either
  // way the run's own loops and the workers they start see it.
  if (io.control == nullptr) io.control = CurrentRunControl();
  UseRunControl controlled(io.control);
  Flags flags;
  RunFunc run = command.setup(flags);
  Ctx ctx(io, std::string(command.name));
  Status result;
  auto positional = flags.Parse(args);
  if (!positional) {
    if (positional.error().IsHelp()) return PrintOrReport(io, CommandHelp(command));
    result = Fail(Error::Usage(positional.error().message()));
  } else {
    std::vector<std::string> inputs =
        command.glob ? Expand(ctx.files(), *positional) : std::move(*positional);
    result = run(ctx, std::move(inputs));
    ctx.EndProgress();
    if (result && !ctx.OutStatus()) result = Fail(ctx.OutStatus().error());
  }
  Status flushed = io.out->Flush();
  if (result && !flushed) result = Fail(flushed.error());
  if (result) return 0;
  const Error& err = result.error();
  if (err.IsReported()) return 1;
  if (err.IsUsage()) {
    (void)io.err->Write(Format("brindle: %s\n", SafeMessage(err.message()).c_str()));
    if (io.commandLineAdvice)
      (void)io.err->Write(Format("Try: brindle help %s\n", std::string(command.name).c_str()));
    (void)io.err->Flush();
    return 2;
  }
  (void)io.err->Write(Format("brindle: %s\n", SafeMessage(PathErr(err).message()).c_str()));
  (void)io.err->Flush();
  return 1;
}

}  // namespace

int RunCommand(const Command& command, const std::vector<std::string>& args, IO io) {
  // Commands report their own failures as values; an allocation that fails anywhere below
  // (a hostile input can ask for more than the machine has) ends the run here, with everything
  // the run held already released by the unwinding.
  try {
    // By the time the handler below runs, the Ctx inside has been destroyed and its Progress
    // stopped, so the message cannot land on the status line.
    return runCommand(command, args, io);
  } catch (const std::bad_alloc&) {
    (void)io.err->Write("brindle: out of memory\n");
    (void)io.err->Flush();
    return 1;
  }
}

}  // namespace brindle::cli
