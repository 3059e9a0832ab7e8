#include "text/b64.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "cli/atomic_write.h"
#include "cli/output_naming.h"
#include "cli/run.h"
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
  cli::Output o{out, force, inputs};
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

// Encodes data as pieces of about a megabyte followed by a line feed, so that a large input never
// needs a second buffer of its size.
cli::Status encodeStream(std::string_view data, bool url,
                         const std::function<cli::Status(std::string_view)>& emit) {
  constexpr size_t kChunk = 3 << 18;  // input bytes per piece: 768 KiB in, 1 MiB out
  const PairTable& pairs = url ? kURLPairs : kStdPairs;
  std::string buf(kChunk / 3 * 4 + 8, '\0');
  auto in = reinterpret_cast<const unsigned char*>(data.data());
  size_t full = data.size() - data.size() % 3;
  size_t done = 0;
  for (;;) {
    size_t n = std::min(kChunk, full - done);
    encodeGroups(in + done, n, buf.data(), pairs);
    size_t len = n / 3 * 4;
    done += n;
    if (done == full) {
      len += encodeTail(in + full, data.size() - full, buf.data() + len, url);
      buf[len++] = '\n';
      return emit(std::string_view(buf.data(), len));
    }
    if (auto st = emit(std::string_view(buf.data(), len)); !st) return st;
  }
}

}  // namespace

std::string EncodeBase64(std::string_view data, bool url) {
  size_t full = data.size() - data.size() % 3;
  size_t tail = data.size() - full;
  std::string out(full / 3 * 4 + 4, '\0');
  auto in = reinterpret_cast<const unsigned char*>(data.data());
  encodeGroups(in, full, out.data(), url ? kURLPairs : kStdPairs);
  size_t len = full / 3 * 4;
  len += encodeTail(in + full, tail, out.data() + len, url);
  out.resize(len);
  return out;
}

cli::Result<std::string> DecodeBase64(std::string text) {
  auto invalid = [] { return cli::Errorf("input is not valid base64"); };

  // One pass, in place: groups of four clean characters decode straight away; white space, the
  // URL-safe characters and padding go through a slow path that gathers the group in q. Every
  // group becomes at most three bytes, so the write position w never passes the read position r.
  auto s = reinterpret_cast<unsigned char*>(text.data());
  size_t n = text.size(), r = 0, w = 0;
  unsigned char q[4];
  int qn = 0;
  auto put = [&](uint32_t v) {
    s[w] = static_cast<unsigned char>(v >> 16);
    s[w + 1] = static_cast<unsigned char>(v >> 8);
    s[w + 2] = static_cast<unsigned char>(v);
    w += 3;
  };
  // The last group may carry padding: "xx==" gives one byte, "xxx=" two.
  auto putLast = [&](const unsigned char* g) -> bool {
    if (g[3] != '=') {
      uint32_t v = group(g);
      if (v & kBad) return false;
      put(v);
    } else if (g[2] == '=') {
      uint32_t v = kDec.d[0][g[0]] | kDec.d[1][g[1]];
      if (v & kBad) return false;
      s[w++] = static_cast<unsigned char>(v >> 16);
    } else {
      uint32_t v = kDec.d[0][g[0]] | kDec.d[1][g[1]] | kDec.d[2][g[2]];
      if (v & kBad) return false;
      s[w++] = static_cast<unsigned char>(v >> 16);
      s[w++] = static_cast<unsigned char>(v >> 8);
    }
    return true;
  };

  while (r < n) {
    if (qn == 0) {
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
    q[qn++] = c;
    if (qn < 4) continue;
    qn = 0;
    uint32_t v = group(q);
    if (!(v & kBad)) {
      put(v);
      continue;
    }
    // A group that does not decode plainly can only be the padded last one.
    for (; r < n; ++r) {
      if (kClean.c[s[r]] != 1) return invalid();
    }
    if (!putLast(q)) return invalid();
  }
  if (qn == 1) return invalid();
  if (qn > 1) {
    for (int i = qn; i < 4; ++i) q[i] = '=';
    if (!putLast(q)) return invalid();
  }
  text.resize(w);
  return text;
}

namespace {

constexpr std::string_view kExamples[] = {"brindle b64 notes.txt", "brindle b64 -d token.txt",
                                          "echo 'hello' | brindle b64 --url"};
constexpr cli::ToolArgument kToolArgs[] = {
    {.name = "files",
     .kind = cli::ArgKind::kFile,
     .multi = true,
     .required = true,
     .desc = "the files to encode or decode (this server has no standard input)"},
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
        auto data = ctx.ReadAll(args);
        if (!data) return cli::Fail(data.error());
        if (*decode) {
          auto dec = DecodeBase64(std::move(*data));
          if (!dec) return cli::Fail(dec.error());
          return writeBase64Result(ctx, *out, *force, args, [&](const auto& emit) { return emit(*dec); });
        }
        // Progress counts the encoded bytes written of the encoded length (line feed included).
        const int64_t n = static_cast<int64_t>(data->size()), tail = n % 3;
        const int64_t total = n / 3 * 4 + (tail == 0 ? 0 : *url ? tail + 1 : 4) + 1;
        ctx.progress().Task(args.size() == 1 && args[0] != "-" ? args[0] : "encoding");
        return writeBase64Result(ctx, *out, *force, args, [&](const auto& emit) {
          int64_t done = 0;
          return encodeStream(*data, *url, [&](std::string_view piece) {
            done += static_cast<int64_t>(piece.size());
            ctx.progress().Bytes(done, total);
            return emit(piece);
          });
        });
      };
    },
    .tool = {.readOnly = true, .idempotent = true, .args = kToolArgs},
};

}  // namespace brindle::text
