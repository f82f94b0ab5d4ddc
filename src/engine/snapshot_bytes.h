// The byte form the story's build-time snapshots are written in: unsigned numbers as LEB128
// (seven bits a byte, low bits first), signed ones zigzagged into them, texts as a length and
// their bytes (in a list, as what they share with the one before and the rest of them). A
// reader never reads past its bytes: any fault makes it fail, and it stays failed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace story {

// Signed numbers as unsigned ones, small either side of zero: 0, -1, 1, -2 ... as 0, 1, 2, 3 ...
constexpr std::uint64_t zigzag(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
constexpr std::int64_t unzigzag(std::uint64_t v) {
  return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

class ByteWriter {
 public:
  void number(std::uint64_t v) {
    do {
      const auto low = static_cast<unsigned char>(v & 0x7F);
      v >>= 7;
      out_ += static_cast<char>(v ? low | 0x80 : low);
    } while (v);
  }
  void signedNumber(std::int64_t v) { number(zigzag(v)); }
  void text(std::string_view s) {
    number(s.size());
    out_ += s;
  }
  void raw(std::string_view s) { out_ += s; }
  // `bytes` bytes, high ones first: for numbers that fill their bytes (colours), which
  // seven bits a byte would scatter.
  void fixed(std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out_ += static_cast<char>(v >> (8 * i) & 0xFF);
  }
  const std::string& bytes() const { return out_; }

 private:
  std::string out_;
};

class ByteReader {
 public:
  explicit ByteReader(std::string_view in) : in_(in) {}

  // Left to the compiler: forced inline into every read of the three snapshots, it cost the web
  // module 0.35 KB gzipped, and as a call the story's start in the module is no slower
  // (0.85-0.92 ms either way, measured in node).
  std::uint64_t number() {
    std::uint64_t v = 0;
    for (int shift = 0; ok_; shift += 7) {
      if (pos_ >= in_.size() || shift > 63) return fail();
      const auto byte = static_cast<unsigned char>(in_[pos_++]);
      v |= std::uint64_t{byte & 0x7Fu} << shift;
      if (!(byte & 0x80)) return v;
    }
    return 0;
  }
  std::int64_t signedNumber() { return unzigzag(number()); }
  // A number no greater than `limit`; anything greater fails the reader and reads as 0.
  std::uint64_t upTo(std::uint64_t limit) {
    const std::uint64_t v = number();
    return v <= limit ? v : fail();
  }
  // An index into `size` things: none is valid when there are none.
  std::uint64_t below(std::uint64_t size) {
    const std::uint64_t v = number();
    return v < size ? v : fail();
  }
  // A count of items that take at least a byte each: never more than the bytes left, so that a
  // damaged count cannot ask for a huge allocation.
  std::size_t count() { return static_cast<std::size_t>(upTo(in_.size() - pos_)); }
  std::string text() {
    const std::size_t n = count();
    if (!ok_) return {};
    std::string s(in_.substr(pos_, n));
    pos_ += n;
    return s;
  }
  // Reads `expected`, written by ByteWriter::raw, and fails unless it is there.
  void expect(std::string_view expected) {
    if (!ok_ || in_.substr(pos_, expected.size()) != expected) {
      fail();
      return;
    }
    pos_ += expected.size();
  }
  bool ok() const { return ok_; }
  bool atEnd() const { return ok_ && pos_ == in_.size(); }
  // A number written by ByteWriter::fixed: `bytes` bytes, high ones first.
  std::uint64_t fixed(int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes && ok_; ++i) {
      if (pos_ >= in_.size()) return fail();
      v = v << 8 | static_cast<unsigned char>(in_[pos_++]);
    }
    return ok_ ? v : 0;
  }
  std::uint64_t fail() {
    ok_ = false;
    return 0;
  }

 private:
  std::string_view in_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// A list of texts, each as the length of what it shares with the one before and the rest of it:
// names come in families ("thirtyfourE1", "thirtyfourE2"), which leaves mostly their ends.
class TextsWriter {
 public:
  explicit TextsWriter(ByteWriter& w) : w_(w) {}
  void text(std::string_view s) {
    std::size_t shared = 0;
    while (shared < s.size() && shared < before_.size() && s[shared] == before_[shared]) ++shared;
    w_.number(shared);
    w_.text(s.substr(shared));
    before_ = s;
  }

 private:
  ByteWriter& w_;
  std::string_view before_;
};

class TextsReader {
 public:
  explicit TextsReader(ByteReader& r) : r_(r) {}
  std::string text() {
    const std::size_t shared = static_cast<std::size_t>(r_.upTo(before_.size()));
    before_.resize(shared);
    before_ += r_.text();
    return before_;
  }

 private:
  ByteReader& r_;
  std::string before_;
};

}  // namespace story
