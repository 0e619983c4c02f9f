/*
 * Each subscriber keeps a mutex-guarded queue of ready server-sent-event frames, and the hub keeps
 * weak pointers to subscribers per company. A stream the transport lets go of therefore simply
 * expires, and it is swept on the next subscribe or publish for its company. Publishing, resync,
 * recheck and shutdown all copy the live subscribers under the hub lock and act on them after
 * releasing it. Every subscriber method copies the wake callback under its own lock and calls it
 * only after releasing that lock.
 */
#include "core/events.hpp"

#include <algorithm>
#include <atomic>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <charconv>
#include <deque>

namespace keldra {

class EventHub::Subscriber final : public EventStream {
 public:
  explicit Subscriber(StreamReader reader) : reader_(std::move(reader)) {}

  std::string take() override {
    std::lock_guard lock(mutex_);
    std::string out;
    // While resync_ is set the queue stays empty, so the output is either the single resync frame
    // or the queued events. Taking clears the flag, so later events are queued again.
    if (resync_) {
      out = "event: resync\ndata: {}\n\n";
      resync_ = false;
    }
    for (auto& e : queue_) out += e;
    queue_.clear();
    return out;
  }
  bool closed() const override {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  void on_wake(std::function<void()> wake) override {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
  }
  // Marks the stream closed so later pushes are dropped, and forgets the wake callback so the
  // ended connection is never woken.
  void detach() override {
    std::lock_guard lock(mutex_);
    closed_ = true;
    wake_ = nullptr;
    queue_.clear();
  }

  bool recheck() override {
    // A reader with no still_signed_in check always stays open. A failed check closes the stream,
    // which also wakes the transport.
    if (!reader_.still_signed_in || reader_.still_signed_in()) return true;
    close();
    return false;
  }
  // exchange reads and clears the wish in one step, so each request is reported once.
  bool recheck_asked() override { return recheck_asked_.exchange(false); }
  void ask_recheck() {
    recheck_asked_ = true;
    std::function<void()> wake;
    {
      std::lock_guard lock(mutex_);
      wake = wake_;
    }
    if (wake) wake();
  }
  // A reader without may_read sees every path.
  bool may_read(const std::string& path) const { return !reader_.may_read || reader_.may_read(path); }

  void push(std::string text) {
    std::function<void()> wake;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      // With 512 events already waiting, the 513th clears them all and sets resync_. Until the
      // next take(), further events are dropped, since the resync reloads everything anyway.
      if (queue_.size() >= kMaxQueued) {
        queue_.clear();
        resync_ = true;
      } else if (!resync_) {
        queue_.push_back(std::move(text));
      }
      wake = wake_;
    }
    if (wake) wake();
  }
  void resync() {
    std::function<void()> wake;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      queue_.clear();
      resync_ = true;
      wake = wake_;
    }
    if (wake) wake();
  }
  void close() {
    std::function<void()> wake;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      wake = wake_;
    }
    if (wake) wake();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> queue_;
  bool resync_ = false;
  bool closed_ = false;
  std::function<void()> wake_;
  std::atomic<bool> recheck_asked_{false};
  const StreamReader reader_;
};

std::shared_ptr<EventStream> EventHub::subscribe(std::int64_t company_id, StreamReader reader) {
  auto sub = std::make_shared<Subscriber>(std::move(reader));
  std::lock_guard lock(mutex_);
  // A stream opened after shutdown is still registered but is returned already closed.
  if (stopped_) sub->close();
  auto& list = by_company_[company_id];
  // The hub holds only weak pointers, so the stream lives as long as the caller's shared_ptr.
  // Expired entries are swept here and in publish.
  std::erase_if(list, [](const auto& w) { return w.expired(); });
  list.push_back(sub);
  return sub;
}

// Appends the audience as a fragment: user 7 with permission "x" turns "/api/a/1" into
// "/api/a/1#for=7&or=x", which split_audience reads back.
std::string with_audience(std::string path, const Audience& audience) {
  path += "#for=" + std::to_string(audience.user_id);
  if (!audience.also_permission.empty()) path += "&or=" + audience.also_permission;
  return path;
}

std::pair<std::string_view, std::optional<Audience>> split_audience(std::string_view path) {
  auto hash = path.find('#');
  if (hash == std::string_view::npos) return {path, std::nullopt};
  std::string_view bare = path.substr(0, hash), rest = path.substr(hash + 1);
  // Malformed marks hide the change from everyone rather than show it to all.
  Audience a{-1, {}};
  if (rest.substr(0, 4) == "for=") {
    rest.remove_prefix(4);
    auto amp = rest.find('&');
    std::string_view id = rest.substr(0, amp);
    std::int64_t v = 0;
    // The id counts only when every character belongs to the parsed number; otherwise user_id
    // stays -1.
    if (!id.empty() && std::from_chars(id.data(), id.data() + id.size(), v).ptr == id.data() + id.size()) a.user_id = v;
    if (amp != std::string_view::npos && rest.substr(amp + 1, 3) == "or=") a.also_permission = rest.substr(amp + 4);
  }
  return {bare, a};
}

void EventHub::publish(std::int64_t company_id, const std::string& path) {
  boost::json::object data;
  // Subscribers receive only the bare path with the audience mark stripped, while may_read below
  // is asked with the whole text.
  data["path"] = split_audience(path).first;
  std::string text = "event: changed\ndata: " + boost::json::serialize(data) + "\n\n";
  std::vector<std::shared_ptr<Subscriber>> targets;
  {
    std::lock_guard lock(mutex_);
    auto it = by_company_.find(company_id);
    if (it == by_company_.end()) return;
    auto& list = it->second;
    std::erase_if(list, [](const auto& w) { return w.expired(); });
    targets.reserve(list.size());
    for (auto& w : list)
      if (auto s = w.lock()) targets.push_back(std::move(s));
  }
  // Runs after the hub lock is released, so may_read callbacks and wakes run without it.
  for (auto& s : targets)
    if (s->may_read(path)) s->push(text);
}

void EventHub::resync_all() {
  std::vector<std::shared_ptr<Subscriber>> all;
  {
    std::lock_guard lock(mutex_);
    for (auto& [company, list] : by_company_)
      for (auto& w : list)
        if (auto s = w.lock()) all.push_back(std::move(s));
  }
  for (auto& s : all) s->resync();
}

void EventHub::recheck_all() {
  std::vector<std::shared_ptr<Subscriber>> all;
  {
    std::lock_guard lock(mutex_);
    for (auto& [company, list] : by_company_)
      for (auto& w : list)
        if (auto s = w.lock()) all.push_back(std::move(s));
  }
  for (auto& s : all) s->ask_recheck();
}

void EventHub::shutdown() {
  std::vector<std::shared_ptr<Subscriber>> all;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    for (auto& [company, list] : by_company_)
      for (auto& w : list)
        if (auto s = w.lock()) all.push_back(std::move(s));
  }
  for (auto& s : all) s->close();
}

// Counts live streams without sweeping the expired entries.
std::size_t EventHub::subscribers() {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (auto& [company, list] : by_company_)
    n += std::count_if(list.begin(), list.end(), [](const auto& w) { return !w.expired(); });
  return n;
}

}  // namespace keldra
