/*
 * Tests EventHub: publish turns a path into a server-sent "changed" event for the subscribers of
 * one company id and calls their wake callback, while take drains the queue and returns an empty
 * string when nothing waits. A subscriber that falls past kMaxQueued gets one resync event in
 * place of its backlog.
 */
#include <gtest/gtest.h>

#include "core/events.hpp"

namespace keldra {
namespace {

TEST(EventHub, DeliversToTheSameCompanyOnlyAndWakesTheReader) {
  EventHub hub;
  auto a = hub.subscribe(1);
  auto b = hub.subscribe(2);
  int wakes = 0;
  a->on_wake([&] { ++wakes; });
  hub.publish(1, "/api/asset/ums/3");
  EXPECT_EQ(a->take(), "event: changed\ndata: {\"path\":\"/api/asset/ums/3\"}\n\n");
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(b->take(), "");
  EXPECT_EQ(a->take(), "");
}

TEST(EventHub, AReaderThatFallsBehindGetsOneResyncInsteadOfItsQueue) {
  EventHub hub;
  auto slow = hub.subscribe(1);
  for (std::size_t i = 0; i < EventHub::kMaxQueued + 10; ++i) hub.publish(1, "/api/asset/ums/" + std::to_string(i));
  EXPECT_EQ(slow->take(), "event: resync\ndata: {}\n\n");
  hub.publish(1, "/api/asset/ums/1");
  EXPECT_NE(slow->take().find("event: changed"), std::string::npos);
}

TEST(EventHub, ShutdownClosesStreamsAndForgetsEndedOnes) {
  EventHub hub;
  auto s = hub.subscribe(1);
  { auto gone = hub.subscribe(1); }
  EXPECT_EQ(hub.subscribers(), 1u);
  hub.shutdown();
  EXPECT_TRUE(s->closed());
}

}  // namespace
}  // namespace keldra
