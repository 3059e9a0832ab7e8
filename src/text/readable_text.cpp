#include "text/readable_text.h"

#include <cstring>
#include <memory>

#include "cli/format.h"
#include "cli/input_stream.h"
#include "cli/run.h"
#include "cli/strings.h"
#include "content/detect.h"
#include "text/document_text.h"

namespace brindle::text {

namespace {

bool isZip(std::string_view h) {
  return h.size() >= 4 && h[0] == 'P' && h[1] == 'K' &&
         ((h[2] == 3 && h[3] == 4) || (h[2] == 5 && h[3] == 6) || (h[2] == 7 && h[3] == 8));
}

std::string shownName(const std::string& name) { return name == "-" ? "standard input" : name; }

cli::Status notText(const std::string& name, std::string_view kind) {
  return cli::Errorf("%s is not text (%s)", shownName(name).c_str(), std::string(kind).c_str());
}

}  // namespace

void Utf16Decoder::unit(char16_t u, std::string& out) {
  if (high_ != 0) {
    if (u >= 0xDC00 && u <= 0xDFFF) {
      cli::AppendRune(out, 0x10000 + ((static_cast<char32_t>(high_) - 0xD800) << 10) + (u - 0xDC00));
      high_ = 0;
      return;
    }
    cli::AppendRune(out, 0xFFFD);
    high_ = 0;
  }
  if (u >= 0xD800 && u <= 0xDBFF) {
    high_ = u;
  } else if (u >= 0xDC00 && u <= 0xDFFF) {
    cli::AppendRune(out, 0xFFFD);
  } else {
    cli::AppendRune(out, u);
  }
}

void Utf16Decoder::Feed(std::string_view bytes, std::string& out) {
  auto b = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size(), i = 0;
  auto join = [&](unsigned char first, unsigned char second) {
    return static_cast<char16_t>(big_ ? (first << 8) | second : (second << 8) | first);
  };
  if (haveByte_ && n > 0) {
    unit(join(byte_, b[0]), out);
    haveByte_ = false;
    i = 1;
  }
  for (; i + 1 < n; i += 2) unit(join(b[i], b[i + 1]), out);
  if (i < n) {
    byte_ = b[i];
    haveByte_ = true;
  }
}

void Utf16Decoder::Finish(std::string& out) {
  if (high_ != 0 || haveByte_) cli::AppendRune(out, 0xFFFD);
  high_ = 0;
  haveByte_ = false;
}

cli::Status ReadableText(cli::Ctx& ctx, const std::string& name,
                         const std::function<cli::Status(std::string_view)>& emit) {
  auto opened = cli::Input::Open(ctx, name);
  if (!opened) return cli::Fail(opened.error());
  cli::Input& in = **opened;
  std::string head(content::kHeadSize, '\0');
  auto got = in.ReadFull(head.data(), head.size());
  if (!got) return cli::Fail(got.error());
  head.resize(*got);
  if (head.empty()) return {};

  // What the bytes are. A named regular file is read at any offset; anything else only forwards,
  // so a document coming through a pipe is read whole first.
  std::unique_ptr<content::ReaderAt> reader;
  std::string whole;
  int64_t size = in.size();
  if (in.fd() >= 0 && size >= 0) {
    reader = std::make_unique<content::FdReaderAt>(in.fd());
  } else {
    whole = head;
    if (isZip(head) && head.size() == content::kHeadSize) {
      std::string block(cli::kInputBlock, '\0');
      for (;;) {
        auto n = in.Read(block.data(), block.size());
        if (!n) return cli::Fail(n.error());
        if (*n == 0) break;
        if (whole.size() + *n > kMaxPipedDocument) {
          return cli::Errorf("%s: a document through a pipe may be %zu MB at most; name the file instead",
                             shownName(name).c_str(), kMaxPipedDocument >> 20);
        }
        whole.append(block.data(), *n);
      }
    }
    reader = std::make_unique<content::StringReaderAt>(whole);
    size = static_cast<int64_t>(whole.size());
  }
  content::Kind kind = content::Detect(*reader, size, head);

  if (IsDocumentKind(kind.name)) {
    auto st = DocumentText(*reader, size, kind.name, emit);
    if (!st) return cli::Errorf("%s: %s", shownName(name).c_str(), st.error().message().c_str());
    return {};
  }
  if (!kind.text) return notText(name, kind.name.empty() ? kBinaryData : std::string_view(kind.name));

  const bool utf16 = head.size() >= 2 &&
                     ((head[0] == '\xFF' && head[1] == '\xFE') || (head[0] == '\xFE' && head[1] == '\xFF'));
  if (utf16) {
    Utf16Decoder dec(head[0] == '\xFE');
    std::string out;
    dec.Feed(std::string_view(head).substr(2), out);
    if (auto st = emit(out); !st) return st;
    auto st = cli::ForEachBlock(in, [&](std::string_view block) -> cli::Status {
      out.clear();
      dec.Feed(block, out);
      return emit(out);
    });
    if (!st) return st;
    out.clear();
    dec.Finish(out);
    return out.empty() ? cli::Status{} : emit(out);
  }
  // UTF-8 (or nearly): NUL bytes past the head still make the input binary.
  if (auto st = emit(head); !st) return st;
  return cli::ForEachBlock(in, [&](std::string_view block) -> cli::Status {
    if (std::memchr(block.data(), 0, block.size()) != nullptr) return notText(name, kBinaryData);
    return emit(block);
  });
}

}  // namespace brindle::text
