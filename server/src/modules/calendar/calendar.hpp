#pragma once
// What the files of the calendar module share: who sees and manages which calendar, and the
// routes each file registers.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "db/database.hpp"
#include "modules/calendar/caldav.hpp"
#include "modules/calendar/ics.hpp"

namespace keldra {
class DemoSeed;
class RequestContext;
class Router;
struct Services;
}  // namespace keldra

namespace keldra::calendar {

inline const std::string kEventRead = "calendar.event.read";
inline const std::string kEventCreate = "calendar.event.create";
inline const std::string kEventUpdate = "calendar.event.update";
inline const std::string kEventDelete = "calendar.event.delete";
inline const std::string kCalendarCreate = "calendar.calendar.create";
inline const std::string kCalendarUpdate = "calendar.calendar.update";
inline const std::string kCalendarDelete = "calendar.calendar.delete";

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
// The owner of a calendar record (none for one made by the synchronisation's import).
std::optional<std::int64_t> owner_of(const boost::json::object& calendar);
// The path a change of a calendar or an event is announced under: a private calendar's reach its
// owner alone. An event's calendar is looked up when not given (give it once the event is gone).
std::string announced_calendar(RequestContext& ctx, std::int64_t id);
std::string announced_event(RequestContext& ctx, std::int64_t id,
                            std::optional<std::int64_t> calendar_id = std::nullopt);

// Attachments are archive documents of this entity type, which the archive itself does not list.
inline constexpr const char* kAttachmentEntity = "calendar_event";

// The detail of an event the caller reads (404 otherwise), and of one he may edit (403 when he
// only reads it).
boost::json::object event_detail(RequestContext& ctx, std::int64_t id);
boost::json::object event_for_edit(RequestContext& ctx, std::int64_t id);
// An event's attachments, and their removal with the event (files deleted once committed).
boost::json::array attachments_of(RequestContext& ctx, std::int64_t event_id);
void remove_attachments(RequestContext& ctx, std::int64_t event_id);

// A series as the synchronisation sends it (the series and the occurrences it changed), with what
// the remote side last held of it; read without the caller's visibility.
struct SeriesFile {
  std::int64_t id = 0, version = 0;
  std::string uid, title, remote_href, etag;
  std::vector<IcsEvent> events;
};
std::optional<SeriesFile> series_file(RequestContext& ctx, std::int64_t id);
// Removes a series and the occurrences it changed without asking the remote side to delete it
// (the synchronisation does so when the remote side deleted it first).
void delete_series(RequestContext& ctx, std::int64_t id);

// The archive's Nextcloud account when the documents are kept on Nextcloud (its server address,
// without the files path), and the DAV address of a Nextcloud server typed by a user.
std::optional<caldav::Account> archive_account(Services& services);
std::string nextcloud_dav(const std::string& url);
// Whether the archive's account may be used at `url`: its user's calendars on its server alone.
bool archive_lends_to(const caldav::Account& archive, const std::string& url);

void register_calendar_routes(Router& router);
void register_sync_routes(Router& router);
// Who reads calendars and events outside these routes (history_visibility.cpp).
void register_record_readers();
void register_attachment_routes(Router& router);
void register_event_routes(Router& router);
void seed_demo(DemoSeed& seed);

}  // namespace keldra::calendar
