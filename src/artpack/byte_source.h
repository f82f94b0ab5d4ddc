// Bytes of a pack's file as the format readers see them: a file read in place (only the pieces
// a reader asks for, so that a check of thousands of files reads their headers alone) or bytes
// already in memory (what a player decodes next).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace story {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Up to n bytes from `offset` (fewer at the end); valid until the next read.
  virtual std::string_view read(std::uint64_t offset, std::size_t n) = 0;
};

class MemoryBytes final : public ByteSource {
 public:
  explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::string_view read(std::uint64_t offset, std::size_t n) override {
    return offset >= bytes_.size() ? std::string_view() : bytes_.substr(offset, n);
  }

 private:
  std::string_view bytes_;
};

class FileBytes final : public ByteSource {
 public:
  // open() says whether the file could be opened; size() is its length then.
  explicit FileBytes(const std::filesystem::path& path);
  bool open() const { return open_; }
  std::uint64_t size() const override { return size_; }
  std::string_view read(std::uint64_t offset, std::size_t n) override;

 private:
  std::ifstream in_;
  bool open_ = false;
  std::uint64_t size_ = 0;
  std::string buffer_;
};

// Little- and big-endian numbers of n bytes at `at` of b (which holds them).
std::uint64_t littleEndian(std::string_view b, std::size_t at, std::size_t n);
std::uint64_t bigEndian(std::string_view b, std::size_t at, std::size_t n);

}  // namespace story
