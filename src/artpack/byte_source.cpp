// Reading a file in place: a seek and a read per piece asked for.
#include "artpack/byte_source.h"

namespace story {

FileBytes::FileBytes(const std::filesystem::path& path) : in_(path, std::ios::binary) {
  if (!in_) return;
  in_.seekg(0, std::ios::end);
  const std::streamoff end = in_.tellg();
  if (end < 0) return;
  size_ = static_cast<std::uint64_t>(end);
  open_ = true;
}

std::string_view FileBytes::read(std::uint64_t offset, std::size_t n) {
  if (!open_ || offset >= size_) return {};
  if (n > size_ - offset) n = static_cast<std::size_t>(size_ - offset);
  buffer_.resize(n);
  in_.clear();
  in_.seekg(static_cast<std::streamoff>(offset));
  in_.read(buffer_.data(), static_cast<std::streamsize>(n));
  buffer_.resize(static_cast<std::size_t>(in_.gcount()));
  return buffer_;
}

std::uint64_t littleEndian(std::string_view b, std::size_t at, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = n; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

std::uint64_t bigEndian(std::string_view b, std::size_t at, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

}  // namespace story
