#include "text/b64.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include <sys/stat.h>

#include "cli/atomic_write.h"
#include "cli/file_system.h"
#include "cli/input_stream.h"
#include "cli/output_naming.h"
#include "cli/run.h"
#include "cli/run_control.h"
#include "text/commands.h"

namespace brindle::text {

namespace {

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kURL[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Two output characters for every 12-bit value, so a 3-byte group takes two lookups.
struct PairTable {
  std::array<char, 4096 * 2> c{};
  constexpr explicit PairTable(const char* alphabet) {
    for (int v = 0; v < 4096; ++v) {
      c[2 * v] = alphabet[v >> 6];
      c[2 * v + 1] = alphabet[v & 63];
    }
  }
};
constexpr PairTable kStdPairs(kStd);
constexpr PairTable kURLPairs(kURL);

constexpr uint32_t kBad = 0xFF000000u;

// Sextet values pre-shifted for each of the four positions of a group; kBad marks a character
// outside the standard alphabet (the padding sign included).
struct DecodeTables {
  std::array<uint32_t, 256> d[4]{};
  constexpr DecodeTables() {
    for (int p = 0; p < 4; ++p) {
      for (int i = 0; i < 256; ++i) d[p][i] = kBad;
      for (int v = 0; v < 64; ++v) {
        d[p][static_cast<unsigned char>(kStd[v])] = static_cast<uint32_t>(v) << (18 - 6 * p);
      }
    }
  }
};
constexpr DecodeTables kDec;

// What the decoder does with each byte before decoding: 0 keep, 1 drop (white space), or the
// replacement for the URL-safe characters.
struct CleanTable {
  std::array<char, 256> c{};
  constexpr CleanTable() {
    for (char ch : {'\t', '\n', '\v', '\f', '\r', ' '}) c[static_cast<unsigned char>(ch)] = 1;
    c[static_cast<unsigned char>('-')] = '+';
    c[static_cast<unsigned char>('_')] = '/';
  }
};
constexpr CleanTable kClean;

uint32_t group(const unsigned char* s) {
  return kDec.d[0][s[0]] | kDec.d[1][s[1]] | kDec.d[2][s[2]] | kDec.d[3][s[3]];
}

// Something that hands its result over in pieces to emit.
using Producer = std::function<cli::Status(const std::function<cli::Status(std::string_view)>& emit)>;

// Standard output, or with -o the checked output file written through a temporary file.
cli::Status writeBase64Result(cli::Ctx& ctx, const std::string& out, bool force,
                              const std::vector<std::string>& inputs, const Producer& produce) {
  if (out.empty()) {
    return produce([&](std::string_view piece) -> cli::Status {
      ctx.Print(piece);
      return ctx.OutStatus();
    });
  }
  cli::Output o{ctx.files(), out, force, inputs};
  if (auto st = o.Check(out); !st) return st;
  return o.Write(out, [&](cli::Sink& sink) {
    return produce([&](std::string_view piece) { return sink.Write(piece); });
  });
}

// Encodes the whole groups of n bytes (n a multiple of 3) into out.
void encodeGroups(const unsigned char* in, size_t n, char* out, const PairTable& pairs) {
  for (size_t i = 0; i < n; i += 3, in += 3, out += 4) {
    uint32_t v = (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
    std::memcpy(out, &pairs.c[2 * (v >> 12)], 2);
    std::memcpy(out + 2, &pairs.c[2 * (v & 0xFFF)], 2);
  }
}

// The last one or two bytes, with padding unless url.
size_t encodeTail(const unsigned char* in, size_t n, char* o, bool url) {
  const char* alphabet = url ? kURL : kStd;
  if (n == 0) return 0;
  uint32_t v = uint32_t{in[0]} << 16;
  if (n == 2) v |= uint32_t{in[1]} << 8;
  o[0] = alphabet[v >> 18];
  o[1] = alphabet[(v >> 12) & 63];
  if (n == 2) o[2] = alphabet[(v >> 6) & 63];
  if (url) return n + 1;
  if (n == 1) o[2] = '=';
  o[3] = '=';
  return 4;
}

}  // namespace

void Base64Encoder::Feed(std::string_view data, std::string& out) {
  auto in = reinterpret_cast<const unsigned char*>(data.data());
  size_t n = data.size();
  const PairTable& pairs = url_ ? kURLPairs : kStdPairs;
  if (held_ > 0) {
    while (held_ < 3 && n > 0) {
      hold_[held_++] = *in++;
      --n;
    }
    if (held_ < 3) return;
    size_t at = out.size();
    out.resize(at + 4);
    encodeGroups(hold_, 3, out.data() + at, pairs);
    held_ = 0;
  }
  size_t full = n - n % 3;
  size_t at = out.size();
  out.resize(at + full / 3 * 4);
  encodeGroups(in, full, out.data() + at, pairs);
  for (size_t i = full; i < n; ++i) hold_[held_++] = in[i];
}

void Base64Encoder::Finish(std::string& out) {
  size_t at = out.size();
  out.resize(at + 4);
  out.resize(at + encodeTail(hold_, held_, out.data() + at, url_));
  held_ = 0;
}

std::string EncodeBase64(std::string_view data, bool url) {
  Base64Encoder enc(url);
  std::string out;
  out.reserve(data.size() / 3 * 4 + 4);
  enc.Feed(data, out);
  enc.Finish(out);
  return out;
}

// One pass over each piece: groups of four clean characters decode straight away; white space,
// the URL-safe characters and padding go through a slow path that gathers the group in q_, which
// carries over from one piece to the next. After a padded group only white space may follow.
bool Base64Decoder::Feed(std::string_view text, std::string& out) {
  if (failed_) return false;
  auto s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size(), r = 0;
  size_t w = out.size();
  out.resize(w + n / 4 * 3 + 3);
  auto o = reinterpret_cast<unsigned char*>(out.data());
  auto put = [&](uint32_t v) {
    o[w] = static_cast<unsigned char>(v >> 16);
    o[w + 1] = static_cast<unsigned char>(v >> 8);
    o[w + 2] = static_cast<unsigned char>(v);
    w += 3;
  };
  auto fail = [&] {
    failed_ = true;
    out.resize(w);
    return false;
  };
  while (r < n) {
    if (padded_) {
      if (kClean.c[s[r++]] != 1) return fail();
      continue;
    }
    if (qn_ == 0) {
      while (r + 4 <= n) {
        uint32_t v = group(s + r);
        if (v & kBad) break;
        put(v);
        r += 4;
      }
      if (r >= n) break;
    }
    unsigned char c = s[r++];
    char k = kClean.c[c];
    if (k == 1) continue;
    if (k != 0) c = static_cast<unsigned char>(k);
    q_[qn_++] = c;
    if (qn_ < 4) continue;
    qn_ = 0;
    uint32_t v = group(q_);
    if (!(v & kBad)) {
      put(v);
      continue;
    }
    // A group that does not decode plainly can only be the padded last one.
    size_t got = putLast(q_, o + w);
    if (got == 0) return fail();
    w += got - 1;
    padded_ = true;
  }
  out.resize(w);
  return true;
}

bool Base64Decoder::Finish(std::string& out) {
  if (failed_) return false;
  if (padded_ || qn_ == 0) return true;
  if (qn_ == 1) return false;
  for (int i = qn_; i < 4; ++i) q_[i] = '=';
  qn_ = 0;
  size_t w = out.size();
  out.resize(w + 3);
  size_t got = putLast(q_, reinterpret_cast<unsigned char*>(out.data()) + w);
  if (got == 0) return false;
  out.resize(w + got - 1);
  return true;
}

// The last group may carry padding: "xx==" gives one byte, "xxx=" two. Returns 1 + the bytes
// written, or 0 when the group is not valid.
size_t Base64Decoder::putLast(const unsigned char* g, unsigned char* o) {
  if (g[3] != '=') {
    uint32_t v = group(g);
    if (v & kBad) return 0;
    o[0] = static_cast<unsigned char>(v >> 16);
    o[1] = static_cast<unsigned char>(v >> 8);
    o[2] = static_cast<unsigned char>(v);
    return 4;
  }
  if (g[2] == '=') {
    uint32_t v = kDec.d[0][g[0]] | kDec.d[1][g[1]];
    if (v & kBad) return 0;
    o[0] = static_cast<unsigned char>(v >> 16);
    return 2;
  }
  uint32_t v = kDec.d[0][g[0]] | kDec.d[1][g[1]] | kDec.d[2][g[2]];
  if (v & kBad) return 0;
  o[0] = static_cast<unsigned char>(v >> 16);
  o[1] = static_cast<unsigned char>(v >> 8);
  return 3;
}

cli::Result<std::string> DecodeBase64(std::string text) {
  Base64Decoder dec;
  std::string out;
  if (!dec.Feed(text, out) || !dec.Finish(out)) return cli::Errorf("input is not valid base64");
  return out;
}

namespace {

// The sum of the sizes of the inputs when all are regular files, else -1.
int64_t inputBytes(cli::FileSystem& fs, const std::vector<std::string>& args) {
  if (args.empty()) return -1;
  int64_t total = 0;
  for (const std::string& name : args) {
    struct stat st {};
    if (name == "-" || fs.Stat(name, &st, true) != 0 || !S_ISREG(st.st_mode)) return -1;
    total += static_cast<int64_t>(st.st_size);
  }
  return total;
}

// Decoded bytes are held back up to this much, so that a text that turns out not to be base64
// writes nothing; past it they stream, and an error found later leaves what came before it
// written (with -o the half-written file is removed, so nothing is left there either).
constexpr size_t kDecodeHoldBack = size_t{16} << 20;

cli::Status notBase64() { return cli::Errorf("input is not valid base64"); }

// Encodes or decodes the inputs a block at a time into emit; the progress line counts the input
// bytes read.
cli::Status convertStream(cli::Ctx& ctx, const std::vector<std::string>& args, bool decode, bool url,
                          const std::function<cli::Status(std::string_view)>& emit) {
  const int64_t total = inputBytes(ctx.files(), args);
  ctx.progress().Task(args.size() == 1 && args[0] != "-" ? args[0] : decode ? "decoding" : "encoding");
  bool holdBack = decode;
  Base64Encoder enc(url);
  Base64Decoder dec;
  std::string buf, held;
  int64_t done = 0;
  auto pass = [&]() -> cli::Status {
    if (holdBack) {
      held += buf;
      if (held.size() < kDecodeHoldBack) return {};
      holdBack = false;
      auto st = emit(held);
      held = std::string();
      return st;
    }
    return buf.empty() ? cli::Status{} : emit(buf);
  };
  auto st = cli::ForEachBlock(ctx, args, [&](std::string_view block) -> cli::Status {
    buf.clear();
    if (decode) {
      if (!dec.Feed(block, buf)) return notBase64();
    } else {
      enc.Feed(block, buf);
    }
    done += static_cast<int64_t>(block.size());
    ctx.progress().Bytes(done, total);
    return pass();
  });
  if (!st) return st;
  buf.clear();
  if (decode) {
    if (!dec.Finish(buf)) return notBase64();
  } else {
    enc.Finish(buf);
    buf += '\n';
  }
  if (auto st2 = pass(); !st2) return st2;
  return held.empty() ? cli::Status{} : emit(held);
}

}  // namespace

namespace {

constexpr std::string_view kExamples[] = {"brindle b64 notes.txt", "brindle b64 -d token.txt",
                                          "echo 'hello' | brindle b64 --url"};
constexpr cli::ToolArgument kToolArgs[] = {
    {.name = "files",
     .kind = cli::ArgKind::kFile,
     .multi = true,
     .required = true,
     .desc = "the files to encode or decode; or give the text itself in text"},
};

}  // namespace

constinit const cli::Command kBase64EncodeDecode = {
    .name = "base64-encode-decode",
    .alias = "b64",
    .group = cli::Group::kTextData,
    .summary = "Encode text as base64 or decode it back",
    .usage = "[flags] [file...]",
    .examples = kExamples,
    .glob = true,
    .setup = [](cli::Flags& f) -> cli::RunFunc {
      bool* decode = f.Bool("d,decode", "decode base64 instead of encoding");
      bool* url = f.Bool("url", "use the URL-safe alphabet: - and _ for + and /, and no padding");
      std::string* out = f.Out("write the result to this `file` instead of stdout");
      bool* force = f.Force();
      return [decode, url, out, force](cli::Ctx& ctx, std::vector<std::string> args) -> cli::Status {
        if (auto st = cli::CheckInputs(ctx.files(), args); !st) return st;
        return writeBase64Result(ctx, *out, *force, args, [&](const auto& emit) {
          return convertStream(ctx, args, *decode, *url, emit);
        });
      };
    },
    .tool = {.readOnly = true, .idempotent = true, .args = kToolArgs, .takesText = true},
};

}  // namespace brindle::text
