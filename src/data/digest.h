// Message digests (MD5, SHA-1, SHA-256, SHA-512) over bytes fed in pieces, and their hexadecimal
// form: the one home of hashing for the checksum command, the split parts' checksum and the
// duplicate finder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#ifndef _WIN32
#include <openssl/md5.h>
#include <openssl/sha.h>
#endif

namespace brindle::data {

enum class DigestKind { kMd5, kSha1, kSha256, kSha512 };

// One running digest. On Linux it calls OpenSSL's one-algorithm functions, which reach the same
// processor-specific code as its general digest interface but link only the hashing itself:
// the general interface brings its provider machinery, a configuration file read on first use
// and some 16,000 load-time relocations into every start of the program, whatever it runs.
// On Windows it uses the system's own hashing (CNG), which needs no library at all.
class Digest {
 public:
  explicit Digest(DigestKind kind);
#ifdef _WIN32
  ~Digest();
  Digest(Digest&& other) noexcept;
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;
#endif

  void Update(const void* data, size_t size);
  // The digest's bytes; the object starts over afterwards.
  std::string Finish();

  DigestKind kind() const { return kind_; }

 private:
  void start();

  DigestKind kind_;
#ifdef _WIN32
  void* hash_ = nullptr;  // the CNG hash object; null when it could not be made
#else
  union {
    MD5_CTX md5;
    SHA_CTX sha1;
    SHA256_CTX sha256;
    SHA512_CTX sha512;
  } state_;
#endif
};

// Lower-case hexadecimal, two digits per byte.
std::string HexDigest(std::string_view bytes);

}  // namespace brindle::data
