/*
 * Keeps a deque of failure times per key ("u:" plus the user, "a:" plus the address), all under
 * one mutex. wait_seconds drops entries older than the window and blocks a key once it holds its
 * maximum; failure records under both keys, and success clears only the user key.
 */
#include "core/throttle.hpp"

#include <algorithm>

namespace keldra {

int AttemptThrottle::wait_locked(const std::string& key, int max, Clock::time_point now) {
  auto it = failures_.find(key);
  if (it == failures_.end()) return 0;
  auto& q = it->second;
  while (!q.empty() && now - q.front() >= kWindow) q.pop_front();
  if (q.empty()) {
    failures_.erase(it);
    return 0;
  }
  if (static_cast<int>(q.size()) < max) return 0;
  auto wait = std::chrono::duration_cast<std::chrono::seconds>(q.front() + kWindow - now).count();
  // Waits until the oldest failure leaves the window, at least 1 second, so that truncation never
  // reports 0 while blocked.
  return static_cast<int>(std::max<long long>(1, wait));
}

void AttemptThrottle::add_locked(const std::string& key, Clock::time_point now) {
  if (failures_.size() >= kMaxKeys && !failures_.count(key)) {
    // Evicts the key whose most recent failure is the oldest.
    auto oldest = std::min_element(failures_.begin(), failures_.end(), [](const auto& a, const auto& b) {
      return a.second.back() < b.second.back();
    });
    failures_.erase(oldest);
  }
  auto& q = failures_[key];
  q.push_back(now);
  while (q.size() > static_cast<std::size_t>(kMaxPerAddress)) q.pop_front();
}

int AttemptThrottle::wait_seconds(const std::string& user, const std::string& address) {
  std::lock_guard lock(mutex_);
  auto now = Clock::now();
  return std::max(wait_locked("u:" + user, kMaxPerUser, now), wait_locked("a:" + address, kMaxPerAddress, now));
}

void AttemptThrottle::failure(const std::string& user, const std::string& address) {
  std::lock_guard lock(mutex_);
  auto now = Clock::now();
  add_locked("u:" + user, now);
  add_locked("a:" + address, now);
}

void AttemptThrottle::success(const std::string& user) {
  std::lock_guard lock(mutex_);
  failures_.erase("u:" + user);
}

}  // namespace keldra
