#pragma once
// What the files of the calendar module share: who sees and manages which calendar, and the
// routes each file registers.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "db/database.hpp"

namespace keldra {
class DemoSeed;
class RequestContext;
class Router;
}  // namespace keldra

namespace keldra::calendar {

inline const std::string kEventRead = "calendar.event.read";
inline const std::string kEventCreate = "calendar.event.create";
inline const std::string kEventUpdate = "calendar.event.update";
inline const std::string kEventDelete = "calendar.event.delete";
inline const std::string kCalendarCreate = "calendar.calendar.create";
inline const std::string kCalendarUpdate = "calendar.calendar.update";
inline const std::string kCalendarDelete = "calendar.calendar.delete";

// The column `name` of a row read with named columns.
inline const std::string& col(const db::Row& r, std::string_view name) { return r.text(r.index_of(name)); }

struct CalendarInfo {
  std::int64_t id = 0;
  std::string name;
  std::string color;
  std::string visibility;
  std::optional<std::int64_t> owner_id;
  std::string timezone;
  bool can_manage = false;
};

// SQL condition (on calendar alias `c`) for the calendars the caller sees, with its parameter.
std::string visible_condition();
// The caller's calendar `id` when he sees it; nothing otherwise (another company's, another
// person's private one).
std::optional<CalendarInfo> visible_calendar(RequestContext& ctx, std::int64_t id);
bool can_manage(RequestContext& ctx, const std::string& visibility, std::optional<std::int64_t> owner_id);

// Attachments are archive documents of this entity type, which the archive itself does not list.
inline constexpr const char* kAttachmentEntity = "calendar_event";

// The detail of an event the caller reads (404 otherwise), and of one he may edit (403 when he
// only reads it).
boost::json::object event_detail(RequestContext& ctx, std::int64_t id);
boost::json::object event_for_edit(RequestContext& ctx, std::int64_t id);
// An event's attachments, and their removal with the event (files deleted once committed).
boost::json::array attachments_of(RequestContext& ctx, std::int64_t event_id);
void remove_attachments(RequestContext& ctx, std::int64_t event_id);

void register_calendar_routes(Router& router);
void register_attachment_routes(Router& router);
void register_event_routes(Router& router);
void seed_demo(DemoSeed& seed);

}  // namespace keldra::calendar
