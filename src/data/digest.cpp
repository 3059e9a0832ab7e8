// The low-level digest functions are marked deprecated in OpenSSL 3 in favour of the general
// interface, whose start-up cost is what this file avoids; they remain part of its API.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "data/digest.h"

namespace brindle::data {

#ifndef _WIN32
// No member of the state_ union is set up before start() runs, so it must come before the first
// Update or Finish.
Digest::Digest(DigestKind kind) : kind_(kind) { start(); }

// kind_ selects the union member here, in Update and in Finish. The three switches must agree,
// since a context may only be used as the type it was initialised as.
void Digest::start() {
  switch (kind_) {
    case DigestKind::kMd5:
      MD5_Init(&state_.md5);
      break;
    case DigestKind::kSha1:
      SHA1_Init(&state_.sha1);
      break;
    case DigestKind::kSha256:
      SHA256_Init(&state_.sha256);
      break;
    case DigestKind::kSha512:
      SHA512_Init(&state_.sha512);
      break;
  }
}

void Digest::Update(const void* data, size_t size) {
  switch (kind_) {
    case DigestKind::kMd5:
      MD5_Update(&state_.md5, data, size);
      break;
    case DigestKind::kSha1:
      SHA1_Update(&state_.sha1, data, size);
      break;
    case DigestKind::kSha256:
      SHA256_Update(&state_.sha256, data, size);
      break;
    case DigestKind::kSha512:
      SHA512_Update(&state_.sha512, data, size);
      break;
  }
}

std::string Digest::Finish() {
  // Sized for the longest digest, SHA-512; the shorter ones fill just the front, and size records
  // how much.
  unsigned char out[SHA512_DIGEST_LENGTH];
  size_t size = 0;
  switch (kind_) {
    case DigestKind::kMd5:
      MD5_Final(out, &state_.md5);
      size = MD5_DIGEST_LENGTH;
      break;
    case DigestKind::kSha1:
      SHA1_Final(out, &state_.sha1);
      size = SHA_DIGEST_LENGTH;
      break;
    case DigestKind::kSha256:
      SHA256_Final(out, &state_.sha256);
      size = SHA256_DIGEST_LENGTH;
      break;
    case DigestKind::kSha512:
      SHA512_Final(out, &state_.sha512);
      size = SHA512_DIGEST_LENGTH;
      break;
  }
  // The final call ends the running state, so a new one is set up for the next message.
  start();
  // The length is passed because a digest may contain zero bytes.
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
