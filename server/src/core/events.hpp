#pragma once
// Fan-out of change announcements to the event streams of one company. Each stream has a bounded
// queue; a stream that falls behind loses its queue and gets a single `resync` instead.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/audience.hpp"
#include "core/event_stream.hpp"

namespace keldra {

// Who reads a stream, as the events module knows it: whether a changed path is theirs to see
// (asked on the publishing thread) and whether their session still holds (asked at keep-alives).
struct StreamReader {
  std::function<bool(const std::string& path)> may_read;
  std::function<bool()> still_signed_in;
};

class EventHub {
 public:
  // Events queued per stream before it is considered behind.
  static constexpr std::size_t kMaxQueued = 512;

  std::shared_ptr<EventStream> subscribe(std::int64_t company_id, StreamReader reader = {});
  // `path` is the API path of the changed resource, e.g. "/api/asset/ums/3", perhaps with its
  // audience (`with_audience`); readers are asked with the whole text.
  void publish(std::int64_t company_id, const std::string& path);
  // Every stream is told to reload all it shows: changes may have been missed.
  void resync_all();
  // Every stream re-checks its session now: some sessions were ended.
  void recheck_all();
  void shutdown();
  std::size_t subscribers();

 private:
  class Subscriber;
  std::mutex mutex_;
  std::unordered_map<std::int64_t, std::vector<std::weak_ptr<Subscriber>>> by_company_;
  bool stopped_ = false;
};

}  // namespace keldra
