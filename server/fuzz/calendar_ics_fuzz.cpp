// An iCalendar file from a remote calendar server: the synchronisation reads every event it is
// sent, so a hostile or broken peer chooses every byte. What it reads must also write back.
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
    // An end never comes before its start; an all-day event lasts at least its day.
    assert(e.end >= e.start);
    assert(!e.all_day || e.end > e.start);
  }
  if (!events.empty()) (void)keldra::calendar::to_ics(events, 0);
  return 0;
}
