#pragma once
// A request body kept on disk instead of in memory (uploads). The file has no name from the moment
// it is created, so it disappears with its last handle whatever happens to the request or the
// process: nothing is ever left behind in the folder.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace keldra::http {

class BodyFile {
 public:
  // Throws std::system_error when the folder cannot take a file.
  static std::shared_ptr<BodyFile> create(const std::string& dir);
  ~BodyFile();
  BodyFile(const BodyFile&) = delete;
  BodyFile& operator=(const BodyFile&) = delete;

  // False when the bytes could not all be written (a full disk).
  bool append(const char* data, std::size_t size);
  std::uint64_t size() const { return size_; }
  // The whole content, mapped read-only on first use: its pages come from the file, not the heap.
  std::string_view view() const;

 private:
  explicit BodyFile(int fd) : fd_(fd) {}
  int fd_;
  std::uint64_t size_ = 0;
  mutable void* map_ = nullptr;
  mutable std::size_t mapped_ = 0;
};

}  // namespace keldra::http
