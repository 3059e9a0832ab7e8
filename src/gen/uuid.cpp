// uuid-generator: version 4 and version 7 UUIDs, one per line.
#include "gen/uuid.h"

#include <chrono>

#include "cli/run.h"
#include "gen/commands.h"

namespace brindle::gen {

namespace {

// Unix milliseconds from the system clock, which can be set back while the program runs;
// V7Maker::Next handles that.
int64_t wallClockMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A hyphenated line is 37 bytes, so 110 lines (4070 bytes) fit and the 111th forces a write.
constexpr size_t kOutBuffer = 4096;

}  // namespace

cli::Result<UUID> NewVersion4(RandGen& rng) {
  UUID u;
  if (auto st = rng.Fill(u.data(), u.size()); !st) return cli::Fail(st.error());
  // The top four bits become the version and the low four stay random: 0xAB turns into 0x4B.
  u[6] = (u[6] & 0x0F) | 0x40;
  // The top two bits become binary 10, so this byte's first hex digit is 8, 9, a or b.
  u[8] = (u[8] & 0x3F) | 0x80;
  return u;
}

// An empty clock selects the system one. The maker keeps a reference to rng, so rng must outlive
// it.
V7Maker::V7Maker(RandGen& rng, std::function<int64_t()> clock)
    : rng_(rng), clock_(clock ? std::move(clock) : std::function<int64_t()>(wallClockMillis)) {}

cli::Result<UUID> V7Maker::Next() {
  const int64_t now = clock_();
  if (last_ < 0) {
    // The first counter is random in 0 to 4095. last_ is set only after the draw succeeds, so a
    // failed first call leaves the maker unstarted.
    auto seed = rng_.Intn(4096);
    if (!seed) return cli::Fail(seed.error());
    counter_ = *seed;
    last_ = now;
  } else if (now > last_) {
    // Restarting at 0 keeps the order, because the larger timestamp sits in front of the counter.
    counter_ = 0;
    last_ = now;
  } else {
    // Same millisecond or a clock that stepped back: count on, and once the 12 bits are used
    // up run one millisecond ahead of the clock.
    if (++counter_ > 4095) {
      // From timestamp 1000 and counter 4095 the next value is 1001 and 0; a clock that then reads
      // 1001 is not later, so counting goes on.
      counter_ = 0;
      ++last_;
    }
  }
  UUID u;
  const auto ts = static_cast<uint64_t>(last_);
  // Writes the low 48 bits, highest byte first, so comparing bytes or hex text compares times.
  for (int i = 0; i < 6; ++i) u[i] = static_cast<uint8_t>(ts >> (8 * (5 - i)));
  // This must come before bytes 6 and 7 are set, since it fills them too.
  if (auto st = rng_.Fill(u.data() + 6, 10); !st) return cli::Fail(st.error());
  // Counter 0xABC gives bytes 0x7A and 0xBC.
  u[6] = static_cast<uint8_t>(0x70 | (counter_ >> 8));
  u[7] = static_cast<uint8_t>(counter_ & 0xFF);
  u[8] = (u[8] & 0x3F) | 0x80;
  return u;
}

std::string FormatUUID(const UUID& u, bool hyphens, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) out += '-';
    out += digits[u[i] >> 4];
    out += digits[u[i] & 0x0F];
  }
  return out;
}

namespace {

constexpr std::string_view kExamples[] = {"brindle uuid", "brindle uuid --v7 --count 5",
                                          "brindle uuid --count 6 --upper --no-hyphens"};

}  // namespace

constinit const cli::Command kUUIDGenerator = {
    .name = "uuid-generator",
    .alias = "uuid",
    .group = cli::Group::kGenerators,
    .summary = "Make random UUIDs, or version 7 for sorting",
    .usage = "[flags]",
    .examples = kExamples,
    .setup = [](cli::Flags& f) -> cli::RunFunc {
      bool* v7 = f.Bool("v7", "version 7: ordered by the time it was made, instead of random");
      int64_t* count = f.Int("count", 1, "how many to make, `1-100000`");
      f.Range(1, 100000, "--count must be from 1 to 100000");
      bool* upper = f.Bool("upper", "write the hex digits in capitals");
      bool* noHyphens = f.Bool("no-hyphens", "write the 32 hex digits with no hyphens");
      return [=](cli::Ctx& ctx, std::vector<std::string> args) -> cli::Status {
        if (!args.empty()) {
          return cli::Usagef("%s takes no files or other arguments", ctx.command().c_str());
        }
        if (*count < 1 || *count > 100000) return cli::Usagef("--count must be from 1 to 100000");
        RandGen rng(ctx.random());
        V7Maker maker(rng);
        cli::Sink& out = ctx.Stdout();
        std::string buf;
        buf.reserve(kOutBuffer);
        auto flush = [&]() -> cli::Status {
          if (!buf.empty()) {
            if (auto st = out.Write(buf); !st) return cli::Fail(cli::PathErr(st.error()));
            buf.clear();
          }
          if (auto st = out.Flush(); !st) return cli::Fail(cli::PathErr(st.error()));
          return {};
        };
        for (int64_t i = 0; i < *count; ++i) {
          auto u = *v7 ? maker.Next() : NewVersion4(rng);
          if (!u) {
            if (auto st = flush(); !st) return st;
            return cli::Fail(RandErr(u.error()));
          }
          std::string line = FormatUUID(*u, !*noHyphens, *upper);
          line += '\n';
          if (buf.size() + line.size() > kOutBuffer) {
            if (auto st = out.Write(buf); !st) return cli::Fail(cli::PathErr(st.error()));
            buf.clear();
          }
          buf += line;
        }
        return flush();
      };
    },
    .tool = {.readOnly = true},
};

}  // namespace brindle::gen
