#include "core/log.hpp"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "core/clock.hpp"

namespace keldra::log {
namespace {

// Lines are collected in memory and written by one thread, so that a busy server does not make
// a system call per request while holding a lock. Warnings and errors are written at once.
class Writer {
 public:
  Writer() : thread_([this] { run(); }) {}
  ~Writer() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
    flush_locked();
  }
  void add(std::string line, bool urgent) {
    std::unique_lock lock(mutex_);
    buffer_ += line;
    if (urgent || buffer_.size() >= kFlushBytes) flush_locked();
  }

 private:
  static constexpr std::size_t kFlushBytes = 64 * 1024;
  static constexpr auto kFlushInterval = std::chrono::milliseconds(100);

  void run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      wake_.wait_for(lock, kFlushInterval);
      flush_locked();
    }
  }
  void flush_locked() {
    if (buffer_.empty()) return;
    std::fwrite(buffer_.data(), 1, buffer_.size(), stderr);
    std::fflush(stderr);
    buffer_.clear();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::string buffer_;
  bool stop_ = false;
  std::thread thread_;
};

Writer& writer() {
  static Writer w;
  return w;
}

void write(std::string_view level, std::string_view message, bool urgent) {
  std::string line;
  line.reserve(message.size() + 40);
  line += now_utc_iso();
  line += ' ';
  line += level;
  line += ' ';
  line += message;
  line += '\n';
  writer().add(std::move(line), urgent);
}

}  // namespace

void info(std::string_view m) { write("INFO", m, false); }
void warn(std::string_view m) { write("WARN", m, true); }
void error(std::string_view m) { write("ERROR", m, true); }

}  // namespace keldra::log
