#pragma once
// Counts failed sign-in and code attempts per user and per address in a sliding window, so that
// guessing a password or a one-time code is slowed to a handful of tries per quarter of an hour.
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace keldra {

class AttemptThrottle {
 public:
  static constexpr int kMaxPerUser = 5;
  static constexpr int kMaxPerAddress = 20;
  static constexpr std::chrono::minutes kWindow{15};
  // Keys tracked at most; beyond this the oldest are forgotten (memory stays bounded under a flood).
  static constexpr std::size_t kMaxKeys = 100000;

  // Seconds until a new attempt is allowed, 0 when allowed now.
  int wait_seconds(const std::string& user, const std::string& address);
  void failure(const std::string& user, const std::string& address);
  void success(const std::string& user);

 private:
  using Clock = std::chrono::steady_clock;
  int wait_locked(const std::string& key, int max, Clock::time_point now);
  void add_locked(const std::string& key, Clock::time_point now);
  std::mutex mutex_;
  std::unordered_map<std::string, std::deque<Clock::time_point>> failures_;
};

}  // namespace keldra
