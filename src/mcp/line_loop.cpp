// The server's session: the reading thread takes standard input a chunk at a time and handles
// each complete line at once (answers, pings, cancellations), except tool calls, which it queues
// for the call thread; that one runs them one at a time, in the order they came, and answers
// each unless it was cancelled. Both write whole lines through one lock, so lines never mix.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/progress.h"
#include "cli/run_control.h"
#include "cli/strings.h"
#include "data/json.h"
#include "mcp/json_rpc.h"
#include "mcp/server.h"

namespace brindle::mcp {

using cli::JValue;
using data::JsonNode;

namespace {

// How often a call tells its progress at most: often enough to show it is alive, rarely enough
// that a client reading its notifications never falls behind.
constexpr std::chrono::milliseconds kProgressNoticeInterval{250};
// The progress message is the progress line a terminal would show, at this width.
constexpr size_t kProgressMessageWidth = 160;
// Tool calls that may wait behind the running one; reading stops while this many wait. Each
// waiting call holds its whole message in memory, and an assistant that waits for its answers
// never comes near it, while a script that pipes a thousand calls in still gets every answer.
constexpr size_t kMaxWaitingCalls = 256;

}  // namespace

class Server::Session {
 public:
  explicit Session(Server& server) : server_(server) {}
  int Run();

 private:
  struct Pending {
    Message message;
    ToolCall call;
  };

  void handle(std::string_view line);
  void cancel(const Message& m);
  void callLoop();
  void runOne(Pending& p);
  void progress(const std::string& token, const cli::Progress::State& s,
                std::chrono::steady_clock::time_point& last);
  // Writes one line and its newline, then flushes; under mu_. A failure is said once and ends
  // the session.
  void writeLocked(const std::string& line);
  void write(const std::string& line) {
    std::lock_guard<std::mutex> lock(mu_);
    writeLocked(line);
  }

  Server& server_;
  std::mutex mu_;  // everything below, and standard output
  std::condition_variable wake_;
  std::deque<std::unique_ptr<Pending>> queue_;
  bool inputEnded_ = false;
  bool failed_ = false;
  std::string failure_;
  bool threaded_ = false;
  std::string runningID_;  // the call running now, "" when none
  cli::RunControl* running_ = nullptr;
  bool runningCancelled_ = false;
};

void Server::Session::writeLocked(const std::string& line) {
  if (failed_) return;
  auto st = server_.io_.out->Write(line + "\n");
  if (st) st = server_.io_.out->Flush();
  if (st) return;
  failed_ = true;
  failure_ = st.error().message();  // said once both threads are done, so the lines never mix
  if (running_ != nullptr) running_->Stop();
  wake_.notify_all();
}

void Server::Session::cancel(const Message& m) {
  const JsonNode* id = Member(m.params, "requestId");
  if (id == nullptr || id->IsNull()) return;
  std::string raw = Compact(*id);
  std::lock_guard<std::mutex> lock(mu_);
  // A call still waiting is dropped; the running one is asked to stop, and its answer is never
  // sent. A cancellation that comes after the answer changes nothing.
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if ((*it)->message.rawID == raw) {
      queue_.erase(it);
      return;
    }
  }
  if (!runningID_.empty() && runningID_ == raw) {
    runningCancelled_ = true;
    if (running_ != nullptr) running_->Stop();
  }
}

void Server::Session::progress(const std::string& token, const cli::Progress::State& s,
                               std::chrono::steady_clock::time_point& last) {
  auto now = std::chrono::steady_clock::now();
  if (now - last < kProgressNoticeInterval) return;
  // Inputs done of all of them; else bytes done of the total; else files found so far.
  long long done = 0;
  long long total = -1;
  if (s.total > 1) {
    done = s.number - 1;
    total = s.total;
  } else if (s.done >= 0) {
    done = s.done;
    total = s.bytesTotal;
  } else if (s.files >= 0) {
    done = s.files;
  } else {
    return;  // nothing counted yet
  }
  JValue params = JValue::Object();
  params.Set("progressToken", JValue::Raw(token)).Set("progress", done);
  if (total > 0) params.Set("total", total);
  std::string message = cli::Progress::Render(s, kProgressMessageWidth);
  if (!message.empty()) params.Set("message", message);
  std::string line = NotificationLine("notifications/progress", params);
  std::lock_guard<std::mutex> lock(mu_);
  if (runningCancelled_) return;
  last = now;
  writeLocked(line);
}

void Server::Session::runOne(Pending& p) {
  auto last = std::chrono::steady_clock::now() - kProgressNoticeInterval;
  cli::RunControl::Listener listener;
  if (!p.call.progressToken.empty()) {
    listener = [this, &p, &last](const cli::Progress::State& s) {
      try {
        progress(p.call.progressToken, s, last);
      } catch (const std::bad_alloc&) {
        // A notice that cannot be made is left out; the call goes on.
      }
    };
  }
  cli::RunControl control(std::move(listener));
  bool cancelled;
  {
    // The call is the running one since it left the queue (a cancellation may already have come).
    std::lock_guard<std::mutex> lock(mu_);
    runningID_ = p.message.rawID;
    running_ = &control;
    cancelled = runningCancelled_ || failed_;
  }
  std::optional<std::string> line;
  std::string failure;
  if (!cancelled) {
    // Nothing may leave here while the reading thread can still reach control through running_.
    try {
      cli::UseRunControl controlled(&control);
      line = server_.finish(p.message, server_.runCall(p.call));
    } catch (const std::bad_alloc&) {
      failure = "out of memory";  // runCall answers this itself; here the answer line failed
    } catch (...) {
      failure = "the call could not be completed";
    }
  }
  std::lock_guard<std::mutex> lock(mu_);
  cancelled = runningCancelled_;
  running_ = nullptr;
  runningID_.clear();
  runningCancelled_ = false;
  if (cancelled) return;
  if (line) {
    writeLocked(*line);
  } else if (!failure.empty() && p.message.hasID()) {
    writeLocked(Envelope(p.message.rawID, std::nullopt,
                         RPCError{-32603, "Internal error: " + failure, std::nullopt}));
  }
}

void Server::Session::callLoop() {
  for (;;) {
    std::unique_ptr<Pending> p;
    {
      std::unique_lock<std::mutex> lock(mu_);
      wake_.wait(lock, [&] { return !queue_.empty() || inputEnded_ || failed_; });
      if (failed_ || queue_.empty()) return;
      p = std::move(queue_.front());
      queue_.pop_front();
      runningID_ = p->message.rawID;
      runningCancelled_ = false;
    }
    wake_.notify_all();  // the reading thread may wait for room in the queue
    try {
      runOne(*p);
    } catch (...) {
      // Not even the line saying so could be made: the client hears nothing more of this call,
      // and the thread goes on with the next.
    }
  }
}

void Server::Session::handle(std::string_view line) {
  if (cli::TrimSpace(line).empty()) return;
  try {
    auto decoded = server_.decode(line);
    if (auto* answer = std::get_if<std::optional<std::string>>(&decoded)) {
      if (*answer) write(**answer);
      return;
    }
    auto pending = std::make_unique<Pending>();
    pending->message = std::move(std::get<Message>(decoded));
    const Message& m = pending->message;
    if (m.method == "notifications/cancelled") cancel(m);
    Routed r = server_.route(m);
    if (!r.call) {
      if (r.line) write(*r.line);
      return;
    }
    pending->call = std::move(*r.call);
    if (!threaded_) {
      runOne(*pending);
      return;
    }
    std::unique_lock<std::mutex> lock(mu_);
    wake_.wait(lock, [&] { return queue_.size() < kMaxWaitingCalls || failed_; });
    queue_.push_back(std::move(pending));
    wake_.notify_all();
  } catch (const std::bad_alloc&) {
    // A request too large to even read.
    write(Envelope("null", std::nullopt, RPCError{-32603, "Internal error: out of memory", std::nullopt}));
  }
}

int Server::Session::Run() {
  std::thread calls;
  try {
    calls = std::thread([this] { callLoop(); });
    threaded_ = true;
  } catch (const std::system_error&) {
    threaded_ = false;  // no second thread to be had: calls run on this one, as they come
  }
  int code = 0;
  std::string pending;
  std::vector<char> chunk(4096);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (failed_) break;
    }
    auto n = server_.io_.in->Read(chunk.data(), chunk.size());
    if (!n) {
      server_.note("reading standard input: " + n.error().message());
      code = 1;
      break;
    }
    if (*n == 0) {
      if (!pending.empty()) handle(pending);
      break;
    }
    std::string_view got(chunk.data(), *n);
    size_t start = 0;
    for (;;) {
      size_t nl = got.find('\n', start);
      if (nl == std::string_view::npos) {
        pending.append(got.substr(start));
        break;
      }
      if (pending.empty()) {
        handle(got.substr(start, nl - start));
      } else {
        pending.append(got.substr(start, nl - start));
        std::string whole;
        whole.swap(pending);
        handle(whole);
      }
      start = nl + 1;
    }
  }
  // The end of input: the calls already taken still run and are answered.
  {
    std::lock_guard<std::mutex> lock(mu_);
    inputEnded_ = true;
  }
  wake_.notify_all();
  if (calls.joinable()) calls.join();
  std::lock_guard<std::mutex> lock(mu_);
  if (failed_) {
    server_.note(failure_);
    return 1;
  }
  (void)server_.io_.out->Flush();
  return code;
}

int Server::Serve() {
  Session session(*this);
  return session.Run();
}

}  // namespace brindle::mcp
