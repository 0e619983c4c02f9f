// An iCalendar file from a remote calendar server: the synchronisation reads every event it is
// sent, so a hostile or broken peer chooses every byte. What it reads must also write back, as
// lines that nothing it read can break (no bare line feed inside a line), and read again the same.
#include <cassert>
#include <cstdint>
#include <string>

#include "modules/calendar/ics.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  auto events = keldra::calendar::parse_ics(input, "Europe/Rome");
  assert(events.size() <= keldra::calendar::kMaxIcsEvents);
  for (const auto& e : events) {
    assert(!e.uid.empty());
    // What iCalendar writes as it stands never carries a line break.
    assert(!keldra::calendar::has_control(e.url));
    for (const auto& a : e.attendees) assert(!keldra::calendar::has_control(a.email + a.name));
    // An end never comes before its start; an all-day event lasts at least its day.
    assert(e.end >= e.start);
    assert(!e.all_day || e.end > e.start);
  }
  if (events.empty()) return 0;
  std::string written = keldra::calendar::to_ics(events, 0);
  for (std::size_t at = 0; at < written.size();) {
    std::size_t end = written.find("\r\n", at);
    if (end == std::string::npos) end = written.size();
    assert(written.find_first_of("\r\n", at) >= end);
    at = end + 2;
  }
  auto again = keldra::calendar::parse_ics(written, "Europe/Rome");
  assert(again.size() == events.size());
  for (std::size_t i = 0; i < events.size(); ++i) assert(again[i].attendees.size() == events[i].attendees.size());
  return 0;
}
