/*
 * Writes and reads a binary property list that holds one boolean in the keyed archive layout.
 * Encoding joins thirteen small objects, a table of their offsets and a 32-byte trailer; the value
 * changes only the last object. Decoding lets PlistReader check the header and trailer once, then
 * follows references from the top dictionary to a UID, which picks the boolean out of the $objects
 * array. A lookup that meets an unexpected kind or leaves the object area returns nothing, and the
 * decoding ends there with nothing too.
 */
#include "platform/keychain/boolean_archive.hpp"

#include <cstdint>
#include <vector>

namespace talvora::platform::keychain {

namespace {

constexpr std::string_view kMagic = "bplist00";

// Most significant byte first: 0x0102 in two bytes gives 01 02. Bits above the requested width are
// dropped.
void appendBigEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Strings shorter than 15 characters.
std::string asciiString(std::string_view s) {
  // The low half of the marker holds the length, so "root" starts with 0x54. A length of 15 there
  // would announce the long form instead.
  std::string out(1, static_cast<char>(0x50 | s.size()));
  out += s;
  return out;
}

// A reader of the few object kinds an archive of one boolean uses.
class PlistReader {
 public:
  explicit PlistReader(std::string_view bytes) : bytes_(bytes) {}

  // Must succeed before the lookups are used, as they rely on the sizes and bounds settled here.
  bool open() {
    // At least 40 bytes, so the 8-byte magic and the trailer cannot overlap.
    if (bytes_.size() < kMagic.size() + 32 || bytes_.substr(0, kMagic.size()) != kMagic) return false;
    const std::string_view trailer = bytes_.substr(bytes_.size() - 32);
    offsetSize_ = static_cast<unsigned char>(trailer[6]);
    refSize_ = static_cast<unsigned char>(trailer[7]);
    count_ = readUnsigned(trailer.substr(8, 8));
    top_ = readUnsigned(trailer.substr(16, 8));
    tableAt_ = readUnsigned(trailer.substr(24, 8));
    // Widths up to 8 fit the 64-bit reads, and requiring top_ below count_ also turns away an
    // empty table.
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 || top_ >= count_) return false;
    const std::uint64_t end = bytes_.size() - 32;
    // Dividing the space left, instead of multiplying the count, keeps a huge count from
    // overflowing; the first test keeps the subtraction from wrapping.
    return tableAt_ <= end && count_ <= (end - tableAt_) / offsetSize_;
  }

  std::uint64_t top() const { return top_; }

  // The object's marker byte and where its content starts; nothing when out of bounds.
  std::optional<std::pair<unsigned char, std::size_t>> object(std::uint64_t ref) const {
    if (ref >= count_) return std::nullopt;
    const std::uint64_t at = readUnsigned(bytes_.substr(tableAt_ + ref * offsetSize_, offsetSize_));
    // Objects lie between the magic and the offset table. Only the marker byte is covered by this
    // check, so each caller tests the length of the content itself.
    if (at < kMagic.size() || at >= tableAt_) return std::nullopt;
    return std::make_pair(static_cast<unsigned char>(bytes_[at]), static_cast<std::size_t>(at + 1));
  }

  std::optional<std::string> asciiAt(std::uint64_t ref) const {
    auto o = object(ref);
    if (!o || (o->first & 0xF0) != 0x50 || (o->first & 0x0F) == 0x0F) return std::nullopt;
    const std::size_t length = o->first & 0x0F;
    if (o->second + length > tableAt_) return std::nullopt;
    return std::string(bytes_.substr(o->second, length));
  }

  // The value of `key` in the dictionary `ref`.
  std::optional<std::uint64_t> dictValue(std::uint64_t ref, std::string_view key) const {
    auto o = object(ref);
    if (!o || (o->first & 0xF0) != 0xD0 || (o->first & 0x0F) == 0x0F) return std::nullopt;
    const std::size_t n = o->first & 0x0F;
    if (o->second + 2 * n * refSize_ > tableAt_) return std::nullopt;
    for (std::size_t i = 0; i < n; ++i) {
      // All key references come first, then the values in the same order: with four entries and
      // one-byte references, the key at position 1 has its value at position 5. A key that is not
      // a short ASCII string compares unequal and is passed over; the first match wins.
      if (asciiAt(readRef(o->second + i * refSize_)) == key) return readRef(o->second + (n + i) * refSize_);
    }
    return std::nullopt;
  }

  std::optional<std::uint64_t> arrayElement(std::uint64_t ref, std::uint64_t index) const {
    auto o = object(ref);
    if (!o || (o->first & 0xF0) != 0xA0 || (o->first & 0x0F) == 0x0F) return std::nullopt;
    const std::size_t n = o->first & 0x0F;
    if (index >= n || o->second + n * refSize_ > tableAt_) return std::nullopt;
    return readRef(o->second + index * refSize_);
  }

  std::optional<std::uint64_t> uidAt(std::uint64_t ref) const {
    auto o = object(ref);
    if (!o || (o->first & 0xF0) != 0x80) return std::nullopt;
    // The low half holds the length less one, so the bytes 80 01 are a one-byte UID of 1.
    const std::size_t length = (o->first & 0x0F) + 1u;
    if (o->second + length > tableAt_) return std::nullopt;
    return readUnsigned(bytes_.substr(o->second, length));
  }

  std::optional<bool> booleanAt(std::uint64_t ref) const {
    auto o = object(ref);
    if (!o) return std::nullopt;
    if (o->first == 0x08) return false;
    if (o->first == 0x09) return true;
    // An integer 0 or 1 is accepted as a boolean too. The low half is the power of two of its
    // width: 0x10 has one byte, 0x13 eight. Other integers give nothing.
    if ((o->first & 0xF0) == 0x10 && (o->first & 0x0F) <= 3) {
      const std::size_t length = std::size_t{1} << (o->first & 0x0F);
      if (o->second + length > tableAt_) return std::nullopt;
      const auto v = readUnsigned(bytes_.substr(o->second, length));
      if (v <= 1) return v == 1;
    }
    return std::nullopt;
  }

 private:
  // Big-endian: the bytes 01 00 read as 256.
  static std::uint64_t readUnsigned(std::string_view b) {
    std::uint64_t v = 0;
    for (char c : b) v = (v << 8) | static_cast<unsigned char>(c);
    return v;
  }
  std::uint64_t readRef(std::size_t at) const { return readUnsigned(bytes_.substr(at, refSize_)); }

  std::string_view bytes_;
  unsigned offsetSize_ = 0, refSize_ = 0;
  std::uint64_t count_ = 0, top_ = 0, tableAt_ = 0;
};

}  // namespace

// The references inside these objects are positions in this list, so inserting or reordering
// entries means renumbering them. Explicit lengths keep the zero byte of object 5 in its string.
std::string encodeBooleanArchive(bool value) {
  // Objects by reference number; every reference fits one byte.
  const std::vector<std::string> objects = {
      std::string("\xD4\x01\x02\x03\x04\x05\x06\x07\x08", 9),  // 0: the top dictionary
      asciiString("$version"),                                 // 1
      asciiString("$archiver"),                                // 2
      asciiString("$top"),                                     // 3
      asciiString("$objects"),                                 // 4
      std::string("\x12\x00\x01\x86\xA0", 5),                  // 5: 100000
      std::string("\x5F\x10\x0F", 3) + "NSKeyedArchiver",      // 6: 15 characters, long form
      std::string("\xD1\x09\x0A", 3),                          // 7: {"root": UID 1}
      std::string("\xA2\x0B\x0C", 3),                          // 8: ["$null", the boolean]
      asciiString("root"),                                     // 9
      std::string("\x80\x01", 2),                              // 10: UID 1
      asciiString("$null"),                                    // 11
      std::string(1, value ? '\x09' : '\x08'),                 // 12
  };
  std::string out(kMagic);
  std::vector<std::uint64_t> offsets;
  for (const auto& o : objects) {
    // Offsets count from the start of the output, magic included: object 0 is at 8 and object 1 at
    // 17.
    offsets.push_back(out.size());
    out += o;
  }
  const std::uint64_t tableAt = out.size();
  // One byte per offset is enough, as the last object starts at 92.
  for (auto offset : offsets) appendBigEndian(out, offset, 1);
  // Six zero bytes put the two sizes at trailer positions 6 and 7, where open() reads them.
  out.append(6, '\0');
  out.push_back('\x01');  // offset size
  out.push_back('\x01');  // reference size
  appendBigEndian(out, objects.size(), 8);
  appendBigEndian(out, 0, 8);  // the top object
  appendBigEndian(out, tableAt, 8);
  return out;
}

std::optional<bool> decodeBooleanArchive(std::string_view bytes) {
  PlistReader reader(bytes);
  if (!reader.open()) return std::nullopt;
  // The archiver entry only has to be present; its text is not compared.
  const auto archiver = reader.dictValue(reader.top(), "$archiver");
  const auto topDict = reader.dictValue(reader.top(), "$top");
  const auto objects = reader.dictValue(reader.top(), "$objects");
  if (!archiver || !topDict || !objects) return std::nullopt;
  const auto root = reader.dictValue(*topDict, "root");
  if (!root) return std::nullopt;
  const auto index = reader.uidAt(*root);
  if (!index) return std::nullopt;
  // In an archive written above, $top leads to object 7, root to object 10 and its UID 1 to the
  // second element of object 8, which is object 12, the boolean.
  const auto element = reader.arrayElement(*objects, *index);
  if (!element) return std::nullopt;
  return reader.booleanAt(*element);
}

}  // namespace talvora::platform::keychain
