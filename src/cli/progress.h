// The progress line of long runs: one line on an interactive standard error that says what the run
// is doing, redrawn in place and erased before any other output, so the permanent output is the
// same with it or without it. Commands only report counts; drawing happens on a timer thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "cli/command.h"
#include "cli/error.h"
#include "cli/io.h"

namespace brindle::cli {

// How often the line may change at most: often enough to look alive, rarely enough to cost nothing.
inline constexpr std::chrono::milliseconds kProgressInterval{100};

// fd when it is an interactive terminal and TERM is not "dumb", else -1: where a progress line may
// be drawn. Pipes, files and devices other than terminals (/dev/null, /dev/full) never get one.
int ProgressFd(int fd);

class Progress;
class RunControl;

// A stream that goes through the progress line: the line is erased before the bytes are written.
class ProgressSink : public Sink {
 public:
  ProgressSink(Progress& progress, bool isOut) : progress_(progress), isOut_(isOut) {}
  Status Write(std::string_view data) override;
  Status Flush() override;

 private:
  Progress& progress_;
  bool isOut_;
};

class Progress {
 public:
  Progress() = default;
  ~Progress() { Stop(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Turns the line on for the terminal io.progressFd (when it is one) and returns io with its
  // standard output and error routed through the line. Call once, before reporting anything.
  // The counters also go to io.control, when there is one, whether or not a line is drawn.
  IO Attach(IO io);
  bool on() const { return fd_ >= 0; }
  // Someone reads the counters: the line, or the host of the run. Totals that cost work to find
  // are worth finding only then.
  bool counting() const { return on() || control_ != nullptr; }
  // The host of the run asked it to stop.
  bool StopRequested() const;

  // Reports: each replaces what the line said about the same thing. All are cheap when off.
  // Input number of total (counted from 1) and its name: "[3/16] photo.jpg".
  void Item(int64_t number, int64_t total, std::string_view name);
  // What a single long job is working on ("hashing", a file name), without a count.
  void Task(std::string_view label);
  // Bytes done of the current item or task; total < 0 when unknown. Adds the rate.
  void Bytes(int64_t done, int64_t total);
  // Files and bytes seen so far by a walk; bytes < 0 when the walk does not measure them.
  void Walked(int64_t files, int64_t bytes);

  // Erases the line and stops drawing for good. Safe to call more than once.
  void Stop();

  // The line for the state below, at most width code points (for tests).
  struct State {
    std::string label;  // already made safe for a terminal
    int64_t number = 0, total = 0;
    int64_t done = -1, bytesTotal = -1;
    double seconds = 0;  // since the bytes of this item or task began
    int64_t files = -1, walkBytes = -1;
  };
  static std::string Render(const State& state, size_t width);
  // Control characters (C0, DEL, C1) become "?" so that a hostile file name cannot drive the
  // terminal.
  static std::string SafeLabel(std::string_view name);

 private:
  friend class ProgressSink;
  Status write(bool isOut, std::string_view data);
  Status flush(bool isOut);
  void changed();  // under mu_: starts the drawer on first use
  State snapshotLocked() const;
  void publish(const State& state);  // to the host, outside mu_
  void drawLoop();
  void eraseLocked();
  size_t width() const;

  int fd_ = -1;
  RunControl* control_ = nullptr;
  Sink* out_ = nullptr;
  Sink* err_ = nullptr;
  ProgressSink outSink_{*this, true};
  ProgressSink errSink_{*this, false};

  std::mutex mu_;
  std::condition_variable wake_;
  std::thread drawer_;
  bool started_ = false;
  bool stopping_ = false;
  bool shown_ = false;
  // The last byte written on that stream was not a line feed: drawing now would break the line.
  bool outMidLine_ = false;
  bool errMidLine_ = false;
  State state_;
  std::chrono::steady_clock::time_point bytesStart_;
  std::string drawn_;
};

// Reads through another source and reports the bytes read so far to a progress line.
class ProgressSource : public Source {
 public:
  // total < 0 when the size is not known in advance.
  ProgressSource(Source& in, Progress& progress, int64_t total)
      : in_(in), progress_(progress), total_(total) {}
  Result<size_t> Read(char* buf, size_t n) override;

 private:
  Source& in_;
  Progress& progress_;
  int64_t total_;
  int64_t done_ = 0;
};

// The size of a regular file open on fd, or -1 for anything else (a pipe, a device).
int64_t RegularFileSize(int fd);

}  // namespace brindle::cli
