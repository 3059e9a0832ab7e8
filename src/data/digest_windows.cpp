// Digests through Windows's own hashing functions (CNG), for the Windows build.
#include "data/digest.h"

// windows.h first: the other Win32 headers use its types.
#include <windows.h>

#include <bcrypt.h>

#include <cstdlib>

namespace brindle::data {

namespace {

// The algorithm providers, opened once for the process and never closed.
BCRYPT_ALG_HANDLE provider(DigestKind kind) {
  static BCRYPT_ALG_HANDLE handles[4] = {};
  static const wchar_t* const names[4] = {BCRYPT_MD5_ALGORITHM, BCRYPT_SHA1_ALGORITHM,
                                          BCRYPT_SHA256_ALGORITHM, BCRYPT_SHA512_ALGORITHM};
  int i = static_cast<int>(kind);
  if (handles[i] == nullptr) {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (BCryptOpenAlgorithmProvider(&h, names[i], nullptr, 0) != 0) return nullptr;
    handles[i] = h;
  }
  return handles[i];
}

size_t digestSize(DigestKind kind) {
  switch (kind) {
    case DigestKind::kMd5:
      return 16;
    case DigestKind::kSha1:
      return 20;
    case DigestKind::kSha256:
      return 32;
    case DigestKind::kSha512:
      return 64;
  }
  // Reached just for a value outside the enum.
  return 0;
}

}  // namespace

Digest::Digest(DigestKind kind) : kind_(kind) { start(); }

Digest::~Digest() {
  if (hash_ != nullptr) BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(hash_));
}

// Ownership of the hash object moves over. Clearing the source keeps its destructor from
// destroying the same object twice; the source must not be fed afterwards.
Digest::Digest(Digest&& other) noexcept : kind_(other.kind_), hash_(other.hash_) { other.hash_ = nullptr; }

void Digest::start() {
  BCRYPT_HASH_HANDLE h = nullptr;
  BCRYPT_ALG_HANDLE alg = provider(kind_);
  // Without a hash object there is no way to go on that gives a right answer.
  if (alg == nullptr || BCryptCreateHash(alg, &h, nullptr, 0, nullptr, 0, 0) != 0) std::abort();
  hash_ = h;
}

void Digest::Update(const void* data, size_t size) {
  auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    // BCryptHashData takes a 32-bit length, so larger input goes in pieces of at most 1 GiB: 2.5
    // GiB becomes 1, 1 and 0.5 GiB.
    ULONG chunk = size > (1u << 30) ? (1u << 30) : static_cast<ULONG>(size);
    BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(hash_), const_cast<PUCHAR>(p), chunk, 0);
    p += chunk;
    size -= chunk;
  }
}

std::string Digest::Finish() {
  unsigned char out[64];
  size_t size = digestSize(kind_);
  // CNG expects the output length to equal the digest length, hence digestSize and not
  // sizeof(out).
  BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(hash_), out, static_cast<ULONG>(size), 0);
  // A hash object created without the reusable flag cannot take more data once finished, so it is
  // destroyed and start() makes a new one.
  BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(hash_));
  hash_ = nullptr;
  start();
  return std::string(reinterpret_cast<const char*>(out), size);
}

}  // namespace brindle::data
