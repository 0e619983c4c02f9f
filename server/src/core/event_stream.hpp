#pragma once
// A long-lived reply (server-sent events). The transport drains `take()` and waits for `on_wake`
// between bursts; the producer side lives in the event hub.
#include <functional>
#include <string>

namespace keldra {

class EventStream {
 public:
  virtual ~EventStream() = default;
  virtual std::string take() = 0;  // pending text, empty when nothing is queued
  virtual bool closed() const = 0;
  virtual void on_wake(std::function<void()> wake) = 0;
  virtual void detach() = 0;  // the connection has ended
  // Called at every keep-alive: false ends the stream (its session is over).
  virtual bool recheck() = 0;
  // Whether a re-check is wanted now rather than at the next keep-alive (sessions were ended);
  // asking clears the wish.
  virtual bool recheck_asked() = 0;
};

}  // namespace keldra
