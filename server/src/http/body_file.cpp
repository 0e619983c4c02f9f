/*
 * Writes a request body to a temporary file that has no directory entry. Partial or interrupted
 * writes are retried, and the whole content is mapped read-only when first viewed.
 */
#include "http/body_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace keldra::http {

std::shared_ptr<BodyFile> BodyFile::create(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // These errors mean the file system or kernel does not support O_TMPFILE.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: a named one, unlinked at once.
    std::string path = dir + "/keldra-body-XXXXXX";
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(path.c_str());
  }
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "temporary file in " + dir);
  return std::shared_ptr<BodyFile>(new BodyFile(fd));
}

BodyFile::~BodyFile() {
  if (map_) ::munmap(map_, mapped_);
  ::close(fd_);
}

bool BodyFile::append(const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure, so the loop cannot spin forever.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    size_ += static_cast<std::uint64_t>(n);
  }
  return true;
}

std::string_view BodyFile::view() const {
  // mmap rejects a zero length, so an empty body returns an empty view without mapping.
  if (size_ == 0) return {};
  if (!map_) {
    void* p = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) throw std::system_error(errno, std::generic_category(), "mapping a request body");
    map_ = p;
    mapped_ = size_;
  }
  return {static_cast<const char*>(map_), mapped_};
}

}  // namespace keldra::http
