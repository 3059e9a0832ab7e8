// QR symbols through libqrcodegencpp, kept behind a value type and an error result.
#include "qr/encode.h"

#include <qrcodegen/qrcodegen.hpp>

#include <exception>

#include "cli/strings.h"

namespace brindle::qr {

namespace {

// Only membership matters here. Lower-case letters are absent, so "HELLO" is encoded as
// alphanumeric and "Hello" as bytes.
constexpr std::string_view kAlphanumeric = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
// The most characters any single segment can carry: numeric mode in version 40 at level L.
constexpr size_t kLongestText = 7089;

// True for empty text too, which Encode then turns into a numeric segment without digits.
bool allDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool allAlphanumeric(std::string_view s) {
  for (char c : s) {
    if (kAlphanumeric.find(c) == std::string_view::npos) return false;
  }
  return true;
}

qrcodegen::QrCode::Ecc ecc(Level level) {
  switch (level) {
    case Level::kL:
      return qrcodegen::QrCode::Ecc::LOW;
    case Level::kM:
      return qrcodegen::QrCode::Ecc::MEDIUM;
    case Level::kQ:
      return qrcodegen::QrCode::Ecc::QUARTILE;
    case Level::kH:
      return qrcodegen::QrCode::Ecc::HIGH;
  }
  return qrcodegen::QrCode::Ecc::MEDIUM;
}

}  // namespace

cli::Result<Level> ParseLevel(std::string_view text) {
  const std::string up = cli::ToUpperASCII(text);
  if (up == "L") return Level::kL;
  if (up == "M") return Level::kM;
  if (up == "Q") return Level::kQ;
  if (up == "H") return Level::kH;
  return cli::Usagef("--level must be L, M, Q or H");
}

char LevelLetter(Level level) {
  switch (level) {
    case Level::kL:
      return 'L';
    case Level::kM:
      return 'M';
    case Level::kQ:
      return 'Q';
    case Level::kH:
      return 'H';
  }
  return '?';
}

int MaxBytes(Level level) {
  // Version 40: 3706 codewords in all; per level the error-correction blocks and the check
  // codewords of each block; 3 bytes go to the mode indicator and the 16-bit length.
  constexpr int kTotal = 3706;
  struct Row {
    int blocks, perBlock;
  };
  // Indexed by the value of Level, so the rows must keep the enum's order. For M: 3706 - 49 x 28 -
  // 3 = 2331.
  constexpr Row kRows[] = {{25, 30}, {49, 28}, {68, 30}, {81, 30}};
  const Row r = kRows[static_cast<int>(level)];
  return kTotal - r.blocks * r.perBlock - 3;
}

cli::Result<Code> Encode(std::string_view text, Level level) {
  if (text.size() > kLongestText) return cli::Errorf("text does not fit in a QR code");
  try {
    std::vector<qrcodegen::QrSegment> segs;
    const std::string s(text);
    // Digits also pass the alphanumeric test but take more bits there, so they are tried first.
    // Text with a NUL fails both tests and reaches makeBytes, so c_str() never cuts it short.
    if (allDigits(s)) {
      segs.push_back(qrcodegen::QrSegment::makeNumeric(s.c_str()));
    } else if (allAlphanumeric(s)) {
      segs.push_back(qrcodegen::QrSegment::makeAlphanumeric(s.c_str()));
    } else {
      segs.push_back(qrcodegen::QrSegment::makeBytes(std::vector<uint8_t>(s.begin(), s.end())));
    }
    // -1 lets the library pick the mask; false stops it from raising the correction level when
    // there is room, so the symbol has the level asked for. Text that does not fit throws.
    const auto q = qrcodegen::QrCode::encodeSegments(segs, ecc(level), qrcodegen::QrCode::MIN_VERSION,
                                                     qrcodegen::QrCode::MAX_VERSION, -1, false);
    Code code;
    code.size = q.getSize();
    // Rounds up to whole bytes: 21 modules take 3 bytes a row, the last 3 bits staying zero.
    code.stride = (code.size + 7) / 8;
    code.bitmap.assign(static_cast<size_t>(code.stride) * code.size, 0);
    for (int y = 0; y < code.size; ++y) {
      for (int x = 0; x < code.size; ++x) {
        if (q.getModule(x, y)) {
          // The leftmost module is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1, the
          // bit IsDark reads.
          code.bitmap[static_cast<size_t>(y) * code.stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
      }
    }
    return code;
  } catch (const std::exception& e) {
    return cli::Errorf("text does not fit in a QR code: %s", e.what());
  }
}

}  // namespace brindle::qr
