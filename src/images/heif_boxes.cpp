#include "images/heif_boxes.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "cli/coding.h"

namespace brindle::images {

namespace {

constexpr const char* kCutShort = "HEIF box is cut short";
constexpr const char* kBadSize = "HEIF box has an impossible size";
constexpr const char* kBadItems = "HEIF item table is damaged";
// A photo has a handful of boxes at each level, and a grid picture a few hundred tiles; the caps
// keep a file made of nothing but empty boxes or items from costing much more than its size.
constexpr size_t kMaxBoxesInOne = size_t{1} << 16;
constexpr size_t kMaxItems = size_t{1} << 16;
constexpr size_t kMaxExtents = size_t{1} << 20;

// Reads big-endian fields from data[at, end); once a read would pass end, ok is false and every
// later read gives 0.
class Cursor {
 public:
  Cursor(std::string_view data, int64_t at, int64_t end) : d_(data), at_(at), end_(end) {}
  bool ok() const { return ok_; }
  int64_t at() const { return at_; }
  uint64_t Read(int bytes) {
    if (!ok_ || bytes < 0 || end_ - at_ < bytes) {
      ok_ = false;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) v = v << 8 | uint8_t(d_[size_t(at_ + i)]);
    at_ += bytes;
    return v;
  }
  // A NUL-terminated string; the terminator is consumed, a missing one at the end is forgiven.
  std::string Text() {
    if (!ok_) return "";
    std::string s;
    while (at_ < end_ && d_[size_t(at_)] != '\0') s.push_back(d_[size_t(at_++)]);
    if (at_ < end_) at_++;
    return s;
  }
  void Skip(int64_t n) {
    if (!ok_ || end_ - at_ < n)
      ok_ = false;
    else
      at_ += n;
  }

 private:
  std::string_view d_;
  int64_t at_, end_;
  bool ok_ = true;
};

void put(std::string& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; i--) out.push_back(char(v >> (8 * i)));
}

// The header of a box around payloadSize bytes, with a 64-bit size when it needs one.
std::string boxHeader(std::string_view type, uint64_t payloadSize) {
  std::string out;
  if (payloadSize + 8 > 0xFFFFFFFFu) {
    put(out, 1, 4);
    out.append(type);
    put(out, payloadSize + 16, 8);
  } else {
    put(out, payloadSize + 8, 4);
    out.append(type);
  }
  return out;
}

std::string box(std::string_view type, std::string_view payload) {
  return boxHeader(type, payload.size()).append(payload);
}

// drop is sorted, so that a file of many items costs no more than a few steps an item.
bool dropped(const std::vector<uint32_t>& drop, uint32_t id) {
  return std::binary_search(drop.begin(), drop.end(), id);
}

cli::Status readItems(std::string_view data, const Box& iinf, HeifLayout& out) {
  Cursor c(data, iinf.PayloadOff(), iinf.end);
  const uint8_t version = uint8_t(c.Read(1));
  c.Skip(3);
  const uint64_t count = c.Read(version == 0 ? 2 : 4);
  if (!c.ok()) return cli::Errorf("%s", kBadItems);
  if (count > kMaxItems) return cli::Errorf("HEIF has more than %zu items", kMaxItems);
  auto entries = ReadBoxes(data, c.at(), iinf.end, false);
  if (!entries) return cli::Fail(entries.error());
  for (const Box& b : *entries) {
    if (!b.Is("infe")) continue;
    Cursor e(data, b.PayloadOff(), b.end);
    const uint8_t v = uint8_t(e.Read(1));
    e.Skip(3);
    HeifItem item;
    item.id = uint32_t(e.Read(v == 3 ? 4 : 2));
    e.Skip(2);  // protection index
    if (v >= 2) {
      const uint64_t t = e.Read(4);
      for (int i = 0; i < 4; i++) item.type[size_t(i)] = char(t >> (24 - 8 * i));
      (void)e.Text();  // name
      if (item.Type() == "mime") item.contentType = e.Text();
    } else {
      (void)e.Text();  // name
      item.contentType = e.Text();
    }
    if (!e.ok()) return cli::Errorf("%s", kBadItems);
    if (out.items.size() == kMaxItems) return cli::Errorf("HEIF has more than %zu items", kMaxItems);
    out.items.push_back(std::move(item));
  }
  return {};
}

cli::Status readLocations(std::string_view data, const Box& iloc, HeifLayout& out) {
  Cursor c(data, iloc.PayloadOff(), iloc.end);
  const uint8_t version = uint8_t(c.Read(1));
  c.Skip(3);
  const uint8_t sizes = uint8_t(c.Read(1)), sizes2 = uint8_t(c.Read(1));
  const int offsetSize = sizes >> 4, lengthSize = sizes & 15, baseSize = sizes2 >> 4;
  const int indexSize = version >= 1 ? sizes2 & 15 : 0;
  for (int s : {offsetSize, lengthSize, baseSize, indexSize}) {
    if (s != 0 && s != 4 && s != 8) return cli::Errorf("%s", kBadItems);
  }
  if (version > 2) return cli::Errorf("%s", kBadItems);
  out.ilocVersion = version;
  out.indexSize = uint8_t(indexSize);
  const uint64_t count = c.Read(version < 2 ? 2 : 4);
  if (!c.ok()) return cli::Errorf("%s", kBadItems);
  if (count > kMaxItems) return cli::Errorf("HEIF has more than %zu items", kMaxItems);
  size_t extents = 0;
  out.locations.reserve(size_t(count));
  for (uint64_t i = 0; i < count; i++) {
    HeifLocation loc;
    loc.id = uint32_t(c.Read(version < 2 ? 2 : 4));
    if (version >= 1) loc.method = uint8_t(c.Read(2) & 15);
    loc.dataRef = uint16_t(c.Read(2));
    const uint64_t base = c.Read(baseSize);
    const uint64_t n = c.Read(2);
    if (!c.ok()) return cli::Errorf("%s", kBadItems);
    extents += size_t(n);
    if (extents > kMaxExtents) return cli::Errorf("HEIF has more than %zu item extents", kMaxExtents);
    for (uint64_t k = 0; k < n; k++) {
      HeifLocation::Extent e;
      e.index = c.Read(indexSize);
      const uint64_t off = c.Read(offsetSize);
      e.offset = base + off;
      if (e.offset < base) return cli::Errorf("%s", kBadItems);
      e.length = c.Read(lengthSize);
      loc.extents.push_back(e);
    }
    if (!c.ok() || loc.method > 2) return cli::Errorf("%s", kBadItems);
    out.locations.push_back(std::move(loc));
  }
  return {};
}

// The payloads of the media data boxes, in file order, for finding the one that holds an extent.
class MediaBoxes {
 public:
  explicit MediaBoxes(const HeifLayout& layout) {
    for (const Box& b : layout.top) {
      if (b.Is("mdat")) spans_.push_back({uint64_t(b.PayloadOff()), uint64_t(b.end)});
    }
  }
  // The end of the payload that holds [off, off + len), or nothing.
  std::optional<uint64_t> EndOf(uint64_t off, uint64_t len) const {
    auto it =
        std::upper_bound(spans_.begin(), spans_.end(), off,
                         [](uint64_t v, const std::pair<uint64_t, uint64_t>& s) { return v < s.first; });
    if (it == spans_.begin()) return std::nullopt;
    --it;  // the last payload that starts at or before off
    if (off <= it->second && len <= it->second - off) return it->second;
    return std::nullopt;
  }

 private:
  std::vector<std::pair<uint64_t, uint64_t>> spans_;  // top-level boxes never overlap
};

// Byte ranges copied into a new box, merged where they overlap, with each old offset's new place.
class Ranges {
 public:
  void Add(uint64_t off, uint64_t len) { spans_.push_back({off, off + len, 0}); }
  // Sorts and merges; the new offsets count from 0.
  void Settle() {
    std::sort(spans_.begin(), spans_.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    std::vector<Span> merged;
    for (const Span& s : spans_) {
      if (!merged.empty() && s.begin <= merged.back().end) {
        merged.back().end = std::max(merged.back().end, s.end);
      } else {
        merged.push_back(s);
      }
    }
    uint64_t at = 0;
    for (Span& s : merged) {
      s.to = at;
      at += s.end - s.begin;
    }
    spans_ = std::move(merged);
    total_ = at;
  }
  uint64_t Total() const { return total_; }
  uint64_t Map(uint64_t off) const {
    auto it = std::upper_bound(spans_.begin(), spans_.end(), off,
                               [](uint64_t v, const Span& s) { return v < s.begin; });
    --it;  // every mapped offset lies in a span that was added
    return it->to + (off - it->begin);
  }
  void CopyTo(std::string& out, std::string_view data, uint64_t base) const {
    for (const Span& s : spans_) out.append(data.substr(size_t(base + s.begin), size_t(s.end - s.begin)));
  }

 private:
  struct Span {
    uint64_t begin, end, to;
  };
  std::vector<Span> spans_;
  uint64_t total_ = 0;
};

std::string rebuildIinf(std::string_view data, const Box& iinf, const std::vector<uint32_t>& drop) {
  std::string_view p = iinf.Payload(data);
  const uint8_t version = uint8_t(p[0]);
  const int countSize = version == 0 ? 2 : 4;
  std::string body(p.substr(0, 4));
  std::string entries;
  uint64_t count = 0;
  auto boxes = ReadBoxes(data, iinf.PayloadOff() + 4 + countSize, iinf.end, false);
  if (!boxes) return std::string(data.substr(size_t(iinf.off), size_t(iinf.end - iinf.off)));
  for (const Box& b : *boxes) {
    if (b.Is("infe")) {
      Cursor e(data, b.PayloadOff(), b.end);
      const uint8_t v = uint8_t(e.Read(1));
      e.Skip(3);
      if (dropped(drop, uint32_t(e.Read(v == 3 ? 4 : 2)))) continue;
      count++;
    }
    entries.append(data.substr(size_t(b.off), size_t(b.end - b.off)));
  }
  put(body, count, countSize);
  return box("iinf", body + entries);
}

std::string rebuildIref(std::string_view data, const Box& iref, const std::vector<uint32_t>& drop) {
  std::string_view p = iref.Payload(data);
  const int idSize = p.size() >= 1 && p[0] != 0 ? 4 : 2;
  std::string body(p.substr(0, 4));
  auto refs = ReadBoxes(data, iref.PayloadOff() + 4, iref.end, false);
  if (!refs) return "";
  for (const Box& r : *refs) {
    Cursor c(data, r.PayloadOff(), r.end);
    const uint32_t from = uint32_t(c.Read(idSize));
    const uint64_t n = c.Read(2);
    std::vector<uint32_t> to;
    for (uint64_t i = 0; i < n && c.ok(); i++) {
      const uint32_t id = uint32_t(c.Read(idSize));
      if (!dropped(drop, id)) to.push_back(id);
    }
    if (!c.ok() || dropped(drop, from) || to.empty()) continue;
    std::string ref;
    put(ref, from, idSize);
    put(ref, to.size(), 2);
    for (uint32_t id : to) put(ref, id, idSize);
    body += box(r.Type(), ref);
  }
  return box("iref", body);
}

std::string rebuildIpma(std::string_view data, const Box& ipma, const std::vector<uint32_t>& drop) {
  Cursor c(data, ipma.PayloadOff(), ipma.end);
  const uint8_t version = uint8_t(c.Read(1));
  const uint32_t flags = uint32_t(c.Read(3));
  const uint64_t count = c.Read(4);
  std::string entries;
  uint64_t kept = 0;
  for (uint64_t i = 0; i < count && c.ok(); i++) {
    const int64_t start = c.at();
    const uint32_t id = uint32_t(c.Read(version < 1 ? 2 : 4));
    const uint64_t n = c.Read(1);
    c.Skip(int64_t(n) * ((flags & 1) ? 2 : 1));
    if (!c.ok()) break;
    if (dropped(drop, id)) continue;
    kept++;
    entries.append(data.substr(size_t(start), size_t(c.at() - start)));
  }
  std::string body;
  put(body, version, 1);
  put(body, flags, 3);
  put(body, kept, 4);
  return box("ipma", body + entries);
}

std::string rebuildIprp(std::string_view data, const Box& iprp, const std::vector<uint32_t>& drop) {
  auto kids = ReadBoxes(data, iprp.PayloadOff(), iprp.end, false);
  if (!kids) return std::string(data.substr(size_t(iprp.off), size_t(iprp.end - iprp.off)));
  std::string body;
  for (const Box& k : *kids) {
    body += k.Is("ipma") ? rebuildIpma(data, k, drop)
                         : std::string(data.substr(size_t(k.off), size_t(k.end - k.off)));
  }
  return box("iprp", body);
}

// The new iloc box: version 1 (2 for 32-bit item numbers), no base offsets, extents written with
// their final offsets.
std::string rebuildIloc(const HeifLayout& layout, const std::vector<uint32_t>& drop, int offsetSize,
                        int lengthSize, uint64_t mdatStart, const MediaBoxes& boxes, const Ranges& media,
                        const Ranges& idat, uint64_t idatEnd) {
  bool wide = false;
  for (const HeifLocation& loc : layout.locations) wide = wide || loc.id > 0xFFFF;
  const uint8_t version = wide ? 2 : 1;
  const int indexSize = layout.indexSize;
  std::string body;
  put(body, version, 1);
  put(body, 0, 3);
  put(body, uint64_t(offsetSize) << 4 | uint64_t(lengthSize), 1);
  put(body, uint64_t(indexSize), 1);  // no base offsets
  uint64_t count = 0;
  for (const HeifLocation& loc : layout.locations) count += dropped(drop, loc.id) ? 0 : 1;
  put(body, count, version < 2 ? 2 : 4);
  for (const HeifLocation& loc : layout.locations) {
    if (dropped(drop, loc.id)) continue;
    put(body, loc.id, version < 2 ? 2 : 4);
    put(body, loc.method, 2);
    put(body, loc.dataRef, 2);
    put(body, loc.extents.size(), 2);
    for (const HeifLocation::Extent& e : loc.extents) {
      uint64_t off = e.offset, len = e.length;
      if (loc.dataRef == 0 && loc.method == 0) {
        if (len == 0) len = *boxes.EndOf(off, 0) - off;
        off = mdatStart + media.Map(off);
      } else if (loc.dataRef == 0 && loc.method == 1) {
        if (len == 0) len = idatEnd - off;
        off = idat.Map(off);
      }
      put(body, e.index, indexSize);
      put(body, off, offsetSize);
      put(body, len, lengthSize);
    }
  }
  return box("iloc", body);
}

}  // namespace

bool IsIsoMedia(std::string_view data) { return data.size() >= 12 && data.substr(4, 4) == "ftyp"; }

std::vector<std::string> HeifBrands(std::string_view data) {
  std::vector<std::string> out;
  if (!IsIsoMedia(data)) return out;
  const uint64_t size = cli::DecodeBE32(data, 0);
  const size_t end = size_t(std::min<uint64_t>(size, data.size()));
  if (end >= 12) out.emplace_back(data.substr(8, 4));
  for (size_t at = 16; at + 4 <= end; at += 4) out.emplace_back(data.substr(at, 4));
  return out;
}

cli::Result<std::vector<Box>> ReadBoxes(std::string_view data, int64_t begin, int64_t end, bool toEnd) {
  std::vector<Box> out;
  int64_t at = begin;
  while (at < end) {
    if (end - at < 8) return cli::Errorf("%s", kCutShort);
    if (out.size() == kMaxBoxesInOne)
      return cli::Errorf("HEIF has more than %zu boxes in one box", kMaxBoxesInOne);
    Box b;
    b.off = at;
    std::memcpy(b.type.data(), data.data() + at + 4, 4);
    uint64_t size = cli::DecodeBE32(data, size_t(at));
    b.hdr = 8;
    if (size == 1) {
      if (end - at < 16) return cli::Errorf("%s", kCutShort);
      size = uint64_t(cli::DecodeBE32(data, size_t(at + 8))) << 32 | cli::DecodeBE32(data, size_t(at + 12));
      b.hdr = 16;
    } else if (size == 0) {
      if (!toEnd) return cli::Errorf("%s", kBadSize);
      size = uint64_t(end - at);
    }
    if (b.Is("uuid")) b.hdr += 16;
    if (size < uint64_t(b.hdr)) return cli::Errorf("%s", kBadSize);
    if (size > uint64_t(end - at)) return cli::Errorf("%s", kCutShort);
    b.end = at + int64_t(size);
    out.push_back(b);
    at = b.end;
  }
  return out;
}

cli::Result<HeifLayout> ReadHEIF(std::string_view data) {
  HeifLayout out;
  auto top = ReadBoxes(data, 0, int64_t(data.size()), true);
  if (!top) return cli::Fail(top.error());
  out.top = std::move(*top);
  bool found = false;
  for (size_t i = 0; i < out.top.size(); i++) {
    if (out.top[i].Is("meta")) {
      if (found) return cli::Errorf("HEIF has two meta boxes");
      out.meta = i;
      found = true;
    }
  }
  if (!found) return cli::Errorf("HEIF has no meta box");
  const Box& meta = out.top[out.meta];
  if (meta.end - meta.PayloadOff() < 4) return cli::Errorf("%s", kCutShort);
  auto kids = ReadBoxes(data, meta.PayloadOff() + 4, meta.end, false);
  if (!kids) return cli::Fail(kids.error());
  out.metaBoxes = std::move(*kids);
  for (const Box& b : out.metaBoxes) {
    if (b.Is("iinf")) {
      if (auto st = readItems(data, b, out); !st) return cli::Fail(st.error());
    } else if (b.Is("iloc")) {
      if (auto st = readLocations(data, b, out); !st) return cli::Fail(st.error());
    } else if (b.Is("pitm")) {
      Cursor c(data, b.PayloadOff(), b.end);
      const uint8_t v = uint8_t(c.Read(1));
      c.Skip(3);
      out.primary = uint32_t(c.Read(v == 0 ? 2 : 4));
      if (!c.ok()) return cli::Errorf("%s", kBadItems);
    } else if (b.Is("idat")) {
      out.idat = b;
    } else if (b.Is("iref")) {
      // Checked here so that the cleaner can rely on it.
      auto refs = ReadBoxes(data, b.PayloadOff() + 4, b.end, false);
      if (b.end - b.PayloadOff() < 4 || !refs) return cli::Errorf("%s", kBadItems);
    } else if (b.Is("iprp")) {
      auto props = ReadBoxes(data, b.PayloadOff(), b.end, false);
      if (!props) return cli::Fail(props.error());
      for (const Box& p : *props) {
        if (p.Is("ipma") && p.end - p.PayloadOff() < 8) return cli::Errorf("%s", kBadItems);
      }
    }
  }
  return out;
}

std::optional<std::string> HeifItemBytes(std::string_view data, const HeifLayout& layout, uint32_t id,
                                         size_t limit) {
  for (const HeifLocation& loc : layout.locations) {
    if (loc.id != id) continue;
    if (loc.dataRef != 0 || loc.method > 1 || (loc.method == 1 && !layout.idat)) return std::nullopt;
    std::string out;
    for (const HeifLocation::Extent& e : loc.extents) {
      uint64_t begin = e.offset, end;
      if (loc.method == 1) {
        const uint64_t idatSize = uint64_t(layout.idat->end - layout.idat->PayloadOff());
        if (begin > idatSize) return std::nullopt;
        end = e.length == 0 ? idatSize : begin + e.length;
        if (end < begin || end > idatSize) return std::nullopt;
        begin += uint64_t(layout.idat->PayloadOff());
        end += uint64_t(layout.idat->PayloadOff());
      } else {
        if (begin > data.size()) return std::nullopt;
        end = e.length == 0 ? data.size() : begin + e.length;
        if (end < begin || end > data.size()) return std::nullopt;
      }
      if (end - begin > limit - out.size()) return std::nullopt;
      out.append(data.substr(size_t(begin), size_t(end - begin)));
    }
    return out;
  }
  return std::nullopt;
}

cli::Result<std::string> CleanHEIF(std::string_view data, const HeifLayout& layout,
                                   const std::vector<uint32_t>& items) {
  std::vector<uint32_t> drop = items;
  std::sort(drop.begin(), drop.end());
  const MediaBoxes boxes(layout);
  if (dropped(drop, layout.primary)) return cli::Errorf("HEIF primary item is metadata");
  const uint64_t idatSize = layout.idat ? uint64_t(layout.idat->end - layout.idat->PayloadOff()) : 0;
  Ranges media, idat;
  uint64_t longest = 0;
  for (const HeifLocation& loc : layout.locations) {
    if (dropped(drop, loc.id) || loc.dataRef != 0 || loc.method == 2) continue;
    for (const HeifLocation::Extent& e : loc.extents) {
      if (loc.method == 0) {
        const auto end = boxes.EndOf(e.offset, e.length);
        if (!end) return cli::Errorf("HEIF item %u lies outside the media data", loc.id);
        const uint64_t len = e.length == 0 ? *end - e.offset : e.length;
        media.Add(e.offset, len);
        longest = std::max(longest, len);
      } else {
        if (!layout.idat || e.offset > idatSize || e.length > idatSize - e.offset) {
          return cli::Errorf("HEIF item %u lies outside its item data", loc.id);
        }
        idat.Add(e.offset, e.length == 0 ? idatSize - e.offset : e.length);
      }
    }
  }
  media.Settle();
  idat.Settle();
  // Four-byte fields hold every offset and length of a file below 4 GB.
  const int offsetSize = data.size() > 0xF0000000u ? 8 : 4;
  const int lengthSize = longest > 0xFFFFFFFFu ? 8 : 4;

  std::string newIdat;
  if (layout.idat) {
    idat.CopyTo(newIdat, data, uint64_t(layout.idat->PayloadOff()));
    newIdat = box("idat", newIdat);
  }
  auto buildMeta = [&](uint64_t mdatStart) {
    const Box& meta = layout.top[layout.meta];
    std::string body(data.substr(size_t(meta.PayloadOff()), 4));
    for (const Box& b : layout.metaBoxes) {
      if (b.Is("iinf")) {
        body += rebuildIinf(data, b, drop);
      } else if (b.Is("iloc")) {
        body += rebuildIloc(layout, drop, offsetSize, lengthSize, mdatStart, boxes, media, idat, idatSize);
      } else if (b.Is("iref")) {
        body += rebuildIref(data, b, drop);
      } else if (b.Is("iprp")) {
        body += rebuildIprp(data, b, drop);
      } else if (b.Is("idat")) {
        body += newIdat;
      } else {
        body.append(data.substr(size_t(b.off), size_t(b.end - b.off)));
      }
    }
    return box("meta", body);
  };

  // The whole file but the media data: ftyp and meta as they come, and where the first mdat was,
  // only its header. Built once to learn where the media data start (offsets never change the
  // meta box's size), then again with the real offsets.
  auto layoutWith = [&](uint64_t mdatStart, uint64_t* mdatPayload) {
    std::string out;
    bool mdatDone = false;
    for (size_t i = 0; i < layout.top.size(); i++) {
      const Box& b = layout.top[i];
      if (i == layout.meta) {
        out += buildMeta(mdatStart);
      } else if (b.Is("ftyp")) {
        out.append(data.substr(size_t(b.off), size_t(b.end - b.off)));
      } else if (b.Is("mdat") && !mdatDone) {
        mdatDone = true;
        out += boxHeader("mdat", media.Total());
        *mdatPayload = out.size();
      }
    }
    return out;
  };
  uint64_t mdatPayload = 0;
  (void)layoutWith(0, &mdatPayload);
  std::string head = layoutWith(mdatPayload, &mdatPayload);
  std::string out;
  out.reserve(head.size() + size_t(media.Total()));
  out.append(head.substr(0, size_t(mdatPayload)));
  if (mdatPayload > 0) media.CopyTo(out, data, 0);
  out.append(head.substr(size_t(mdatPayload)));
  return out;
}

}  // namespace brindle::images
