// A small ZIP writer for tests: stored or deflated entries, optionally marked encrypted, with a
// data descriptor, or with ZIP64 records, so that the reader meets what real archivers write.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace brindle::testing {

struct ZipOptions {
  bool store = false;           // method 0 instead of deflate
  bool encryptLast = false;     // set the encryption flag on the last entry
  bool dataDescriptor = false;  // zero sizes in the local headers, a descriptor after the data
  bool zip64 = false;           // 32-bit fields at their maximum, real values in ZIP64 records
  std::string comment;          // archive comment after the end record
};

inline std::string zipLE(uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

inline std::string rawDeflate(const std::string& data) {
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()) + 16, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

inline std::string WriteZip(const std::vector<std::pair<std::string, std::string>>& entries,
                            const ZipOptions& o = {}) {
  std::string body, dir;
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& [name, content] = entries[i];
    std::string packed = o.store ? content : rawDeflate(content);
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
    uint16_t flags = 0x0800;  // names in UTF-8
    if (o.dataDescriptor) flags |= 0x0008;
    if (o.encryptLast && i + 1 == entries.size()) flags |= 0x0001;
    uint16_t method = o.store ? 0 : 8;
    uint64_t offset = body.size();
    std::string extra64 = o.zip64 ? zipLE(1, 2) + zipLE(24, 2) + zipLE(content.size(), 8) +
                                        zipLE(packed.size(), 8) + zipLE(offset, 8)
                                  : "";
    bool zeroLocal = o.dataDescriptor;
    body += zipLE(0x04034b50, 4) + zipLE(o.zip64 ? 45 : 20, 2) + zipLE(flags, 2) + zipLE(method, 2) +
            zipLE(0, 4) + zipLE(zeroLocal ? 0 : crc, 4) +
            zipLE(zeroLocal ? 0 : (o.zip64 ? 0xFFFFFFFF : packed.size()), 4) +
            zipLE(zeroLocal ? 0 : (o.zip64 ? 0xFFFFFFFF : content.size()), 4) + zipLE(name.size(), 2) +
            zipLE(0, 2) + name + packed;
    if (o.dataDescriptor) {
      body += zipLE(0x08074b50, 4) + zipLE(crc, 4) + zipLE(packed.size(), 4) + zipLE(content.size(), 4);
    }
    dir += zipLE(0x02014b50, 4) + zipLE(o.zip64 ? 45 : 20, 2) + zipLE(o.zip64 ? 45 : 20, 2) +
           zipLE(flags, 2) + zipLE(method, 2) + zipLE(0, 4) + zipLE(crc, 4) +
           zipLE(o.zip64 ? 0xFFFFFFFF : packed.size(), 4) + zipLE(o.zip64 ? 0xFFFFFFFF : content.size(), 4) +
           zipLE(name.size(), 2) + zipLE(extra64.size(), 2) + zipLE(0, 2) + zipLE(0, 2) + zipLE(0, 2) +
           zipLE(0, 4) + zipLE(o.zip64 ? 0xFFFFFFFF : offset, 4) + name + extra64;
  }
  std::string out = body + dir;
  uint64_t dirAt = body.size(), dirSize = dir.size();
  if (o.zip64) {
    uint64_t end64At = out.size();
    out += zipLE(0x06064b50, 4) + zipLE(44, 8) + zipLE(45, 2) + zipLE(45, 2) + zipLE(0, 4) + zipLE(0, 4) +
           zipLE(entries.size(), 8) + zipLE(entries.size(), 8) + zipLE(dirSize, 8) + zipLE(dirAt, 8);
    out += zipLE(0x07064b50, 4) + zipLE(0, 4) + zipLE(end64At, 8) + zipLE(1, 4);
  }
  out += zipLE(0x06054b50, 4) + zipLE(0, 2) + zipLE(0, 2) + zipLE(o.zip64 ? 0xFFFF : entries.size(), 2) +
         zipLE(o.zip64 ? 0xFFFF : entries.size(), 2) + zipLE(o.zip64 ? 0xFFFFFFFF : dirSize, 4) +
         zipLE(o.zip64 ? 0xFFFFFFFF : dirAt, 4) + zipLE(o.comment.size(), 2) + o.comment;
  return out;
}

}  // namespace brindle::testing
