// Where the tools' reports, maps and sheets go: every write checked to the end (a full disk, a
// closed pipe, a link to /dev/full), so that a tool never says it wrote what it did not.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace story {

// Writes all of `data` to the file descriptor; false with the reason in *why.
bool writeAllTo(int fd, std::string_view data, std::string* why);

// The whole file, made or replaced; false with "cannot write FILE: reason" in *why.
bool writeWholeFile(const std::filesystem::path& file, std::string_view data, std::string* why);

// A file written piece by piece (Cairo's streams): the first failure is kept, later pieces are
// dropped, and finish() closes the file and says whether every byte reached it.
class OutputFile {
 public:
  explicit OutputFile(const std::filesystem::path& file);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool ok() const { return error_.empty(); }
  bool write(const void* data, std::size_t size);
  // Closes the file; false with "cannot write FILE: reason" in *why.
  bool finish(std::string* why);

 private:
  std::filesystem::path file_;
  int fd_ = -1;
  std::string error_;  // the first failure's reason
};

}  // namespace story
