#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "db/database.hpp"

namespace keldra::db {

// One write transaction of this process at a time; the others wait their turn, for a while.
class WriteGate {
 public:
  bool enter(std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    if (!free_.wait_for(lock, patience, [this] { return !busy_; })) return false;
    busy_ = true;
    return true;
  }
  void leave() {
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
    }
    free_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  bool busy_ = false;
};

// Messages between the connections of this process: a SQLite database belongs to one process.
// A message sent inside a write transaction is delivered right after its commit, while the write
// lock is still held, so in commit order; one sent outside a transaction is delivered at once.
class LocalChannels {
 public:
  using Receiver = std::function<void(std::string)>;
  std::uint64_t add(std::string channel, Receiver receiver) {
    std::lock_guard lock(mutex_);
    receivers_.push_back({++last_, std::move(channel), std::make_shared<Receiver>(std::move(receiver))});
    return last_;
  }
  void remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    std::erase_if(receivers_, [id](const Entry& e) { return e.id == id; });
  }
  void deliver(const std::string& channel, const std::string& payload) {
    std::vector<std::shared_ptr<Receiver>> to;
    {
      std::lock_guard lock(mutex_);
      for (const auto& e : receivers_)
        if (e.channel == channel) to.push_back(e.receiver);
    }
    for (const auto& r : to) {
      try {
        (*r)(payload);
      } catch (...) {
        // A receiver's fault must not undo or fail the commit that sent the message.
      }
    }
  }

 private:
  struct Entry {
    std::uint64_t id;
    std::string channel;
    std::shared_ptr<Receiver> receiver;
  };
  std::mutex mutex_;
  std::vector<Entry> receivers_;
  std::uint64_t last_ = 0;
};

class SqliteDatabase final : public Database {
 public:
  explicit SqliteDatabase(std::string path)
      : path_(std::move(path)), writers_(std::make_shared<WriteGate>()), channels_(std::make_shared<LocalChannels>()) {}
  Dialect dialect() const override { return Dialect::kSqlite; }
  std::unique_ptr<Listener> listen(const std::string& channel, std::function<void(std::string)> on_message,
                                   std::function<void()> on_gap) override;

 protected:
  std::unique_ptr<Connection> connect() override;

 private:
  std::string path_;
  // Write transactions of this process queue here rather than in SQLite's busy handler, which
  // polls with sleeps of up to 100 ms: with a sync at every commit that polling, not the disk,
  // would set the pace of concurrent writers.
  std::shared_ptr<WriteGate> writers_;
  std::shared_ptr<LocalChannels> channels_;
};

}  // namespace keldra::db
