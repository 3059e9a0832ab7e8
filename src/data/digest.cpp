// The low-level digest functions are marked deprecated in OpenSSL 3 in favour of the general
// interface, whose start-up cost is what this file avoids; they remain part of its API.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "data/digest.h"

#ifndef _WIN32
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#endif

namespace brindle::data {

#ifndef _WIN32
namespace {

// The digest functions of libcrypto. Linked from its static archive in a standalone build;
// otherwise the shared library is opened by the first digest instead of at every start: mapping
// and relocating libcrypto took the loader about 1.7 ms of a 5 ms start (bench/startup.sh), and
// most runs compute no digest.
struct Crypto {
  decltype(&MD5_Init) md5Init = nullptr;
  decltype(&MD5_Update) md5Update = nullptr;
  decltype(&MD5_Final) md5Final = nullptr;
  decltype(&SHA1_Init) sha1Init = nullptr;
  decltype(&SHA1_Update) sha1Update = nullptr;
  decltype(&SHA1_Final) sha1Final = nullptr;
  decltype(&SHA256_Init) sha256Init = nullptr;
  decltype(&SHA256_Update) sha256Update = nullptr;
  decltype(&SHA256_Final) sha256Final = nullptr;
  decltype(&SHA512_Init) sha512Init = nullptr;
  decltype(&SHA512_Update) sha512Update = nullptr;
  decltype(&SHA512_Final) sha512Final = nullptr;
};

#ifdef BRINDLE_LINKED_CRYPTO
const Crypto& crypto() {
  static const Crypto c{MD5_Init,    MD5_Update,    MD5_Final,    SHA1_Init,   SHA1_Update,   SHA1_Final,
                        SHA256_Init, SHA256_Update, SHA256_Final, SHA512_Init, SHA512_Update, SHA512_Final};
  return c;
}
#else
// The library's ABI name, the one the loader would have looked up.
constexpr const char* kCryptoLibrary = "libcrypto.so.3";

template <typename F>
bool bind(void* library, const char* name, F* f) {
  *f = reinterpret_cast<F>(dlsym(library, name));
  return *f != nullptr;
}

// The package depends on the library, so its absence is a broken installation, the fault the
// loader reports when a linked library is missing: the program stops the way the loader would
// have stopped it, with its message and exit status 127. A digest has no way to fail, and
// every caller would otherwise carry an error that a working system never produces.
[[noreturn]] void missingLibrary(const char* what) {
  std::fprintf(stderr, "brindle: error while loading shared libraries: %s\n",
               what != nullptr ? what : kCryptoLibrary);
  _exit(127);
}

const Crypto& crypto() {
  static const Crypto loaded = [] {
    void* library = dlopen(kCryptoLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) missingLibrary(dlerror());
    Crypto c;
    bool ok =
        bind(library, "MD5_Init", &c.md5Init) && bind(library, "MD5_Update", &c.md5Update) &&
        bind(library, "MD5_Final", &c.md5Final) && bind(library, "SHA1_Init", &c.sha1Init) &&
        bind(library, "SHA1_Update", &c.sha1Update) && bind(library, "SHA1_Final", &c.sha1Final) &&
        bind(library, "SHA256_Init", &c.sha256Init) && bind(library, "SHA256_Update", &c.sha256Update) &&
        bind(library, "SHA256_Final", &c.sha256Final) && bind(library, "SHA512_Init", &c.sha512Init) &&
        bind(library, "SHA512_Update", &c.sha512Update) && bind(library, "SHA512_Final", &c.sha512Final);
    if (!ok) missingLibrary(dlerror());
    return c;
  }();
  return loaded;
}
#endif

}  // namespace

// No member of the state_ union is set up before start() runs, so it must come before the first
// Update or Finish.
Digest::Digest(DigestKind kind) : kind_(kind) { start(); }

void Digest::start() {
  switch (kind_) {
    case DigestKind::kMd5:
      crypto().md5Init(&state_.md5);
      break;
    case DigestKind::kSha1:
      crypto().sha1Init(&state_.sha1);
      break;
    case DigestKind::kSha256:
      crypto().sha256Init(&state_.sha256);
      break;
    case DigestKind::kSha512:
      crypto().sha512Init(&state_.sha512);
      break;
  }
}

void Digest::Update(const void* data, size_t size) {
  switch (kind_) {
    case DigestKind::kMd5:
      crypto().md5Update(&state_.md5, data, size);
      break;
    case DigestKind::kSha1:
      crypto().sha1Update(&state_.sha1, data, size);
      break;
    case DigestKind::kSha256:
      crypto().sha256Update(&state_.sha256, data, size);
      break;
    case DigestKind::kSha512:
      crypto().sha512Update(&state_.sha512, data, size);
      break;
  }
}

std::string Digest::Finish() {
  unsigned char out[SHA512_DIGEST_LENGTH];
  size_t size = 0;
  switch (kind_) {
    case DigestKind::kMd5:
      crypto().md5Final(out, &state_.md5);
      size = MD5_DIGEST_LENGTH;
      break;
    case DigestKind::kSha1:
      crypto().sha1Final(out, &state_.sha1);
      size = SHA_DIGEST_LENGTH;
      break;
    case DigestKind::kSha256:
      crypto().sha256Final(out, &state_.sha256);
      size = SHA256_DIGEST_LENGTH;
      break;
    case DigestKind::kSha512:
      crypto().sha512Final(out, &state_.sha512);
      size = SHA512_DIGEST_LENGTH;
      break;
  }
  start();
  return std::string(reinterpret_cast<const char*>(out), size);
}

#endif  // !_WIN32

std::string HexDigest(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Where char is signed, a byte such as 0xAB would be negative and index before kHex. As
    // unsigned it splits into 10 and 11, giving "ab".
    auto b = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = kHex[b >> 4];
    out[2 * i + 1] = kHex[b & 15];
  }
  return out;
}

}  // namespace brindle::data
