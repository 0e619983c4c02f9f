// Two-way synchronisation of calendars against a real CalDAV server (a private Radicale): discovery,
// local changes reaching the remote calendar and remote ones coming back, deletions both ways, a
// change on both sides (the remote side wins, the local version stays in the audit log), and a
// wrong password that is reported and changes nothing; what a peer may not make the server do
// (follow its addresses elsewhere, have its pages quoted, reach private addresses); and a round
// trip through two servers of different makes (Radicale, Xandikos).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "api/harness.hpp"
#include "api/radicale_peer.hpp"
#include "api/xandikos_peer.hpp"

namespace keldra::test {
namespace {

// Every calendar and event permission. It is granted to the owner of the suite and to the owners
// of the standalone servers further down.
const std::vector<std::string> kEditor = {
    "calendar.event.read",      "calendar.event.create",    "calendar.event.update",   "calendar.event.delete",
    "calendar.calendar.create", "calendar.calendar.update", "calendar.calendar.delete"};

class CalendarSync : public SharedServer<CalendarSync> {
 public:
  // Runs here are the tests' own: the periodic job never looks during the suite.
  static void SetUpTestSuite() {
    if (postgres_wanted() && !postgres_available()) return;
    // The peers listen on loopback, which only an administrator's setting lets the server reach.
    server = new TestServer(
        TestServer::Options{{{"KELDRA_SCHEDULER_SECONDS", "86400"}, {"KELDRA_PEER_PRIVATE_HOSTS", "true"}}});
    // One Radicale process serves the whole suite. Tests keep apart by making calendars with their
    // own names or paths.
    peer = new RadicalePeer();
    owner = server->user_with("sync-owner", kEditor);
  }
  // The peer is deleted and nulled before the base class tears the server down.
  static void TearDownTestSuite() {
    delete peer;
    peer = nullptr;
    SharedServer<CalendarSync>::TearDownTestSuite();
  }

 protected:
  void SetUp() override {
    SharedServer<CalendarSync>::SetUp();
    // A missing radicale binary skips the test; a binary that is installed but did not start fails
    // it, with the peer's log attached.
    if (!RadicalePeer::installed())
      GTEST_SKIP() << RadicalePeer::kBinary << " is missing: install the radicale package (scripts/install-deps)";
    ASSERT_TRUE(peer && peer->running()) << "Radicale did not start: " << (peer ? peer->log() : "");
  }

  static json::object connection(const std::string& url, const std::string& password = "") {
    // The body of a discovery request. An empty password argument means the peer's real password,
    // and a null calendar_id means no stored calendar lends its password.
    return {{"mode", "CALDAV"},
            {"url", url},
            {"user", peer->options().user},
            {"password", password.empty() ? peer->options().password : password},
            {"calendar_id", nullptr}};
  }
  // A new remote calendar made through the server, and a local calendar synchronised with it.
  static std::pair<std::int64_t, std::string> synced_calendar(const std::string& name,
                                                              const std::string& password = "") {
    json::object request = connection(peer->url());
    request["name"] = name;
    request["color"] = "#0d9488";
    auto made = server->post("/calendar/caldav/create", request, owner);
    EXPECT_EQ(made.status, 201) << made.body;
    std::string url(made.json().at("url").as_string());
    auto cal = server->post("/calendar/calendars",
                            {{"name", name},
                             {"sync_mode", "CALDAV"},
                             {"caldav_url", url},
                             {"caldav_user", peer->options().user},
                             {"caldav_password", password.empty() ? peer->options().password : password}},
                            owner);
    EXPECT_EQ(cal.status, 201) << cal.body;
    return {cal.json().at("id").as_int64(), url};
  }
  // Expects 200 even when the peer refused. In that case the failure is listed in the reply's
  // "errors" array, and the counters come back zero.
  static json::object sync(std::int64_t calendar) {
    auto r = server->post("/calendar/calendars/" + std::to_string(calendar) + "/sync", json::object{}, owner);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().as_object();
  }
  static json::object calendar(std::int64_t id) {
    return server->get("/calendar/calendars/" + std::to_string(id), owner).json().as_object();
  }
  static std::int64_t count(const json::object& result, const char* key) { return result.at(key).as_int64(); }
  // Titles of the calendar's events (series and single events) in the first months of 2031.
  static std::vector<std::string> titles(std::int64_t calendar) {
    auto r = server->get(
        "/calendar/events?from=2031-01-01T00:00:00Z&to=2031-04-01T00:00:00Z&calendar_ids=" + std::to_string(calendar),
        owner);
    EXPECT_EQ(r.status, 200) << r.body;
    std::set<std::string> seen;
    json::value list = r.json();
    for (const auto& o : list.as_array()) seen.insert(std::string(o.at("title").as_string()));
    return {seen.begin(), seen.end()};
  }
  // Reads the stored iCalendar straight from the peer, without going through the server.
  static std::string remote_file(const std::string& href) { return peer->request("GET", href).body; }
  // Replaces only the first match. If the text is absent, the test fails and the text comes back
  // unchanged.
  static std::string replaced(std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from << " not in " << text;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  }

  static inline RadicalePeer* peer = nullptr;
  static inline std::string owner;
};

TEST_F(CalendarSync, DiscoveryListsTheAccountsCalendars) {
  auto [id, url] = synced_calendar("Cantieri");
  // A list of tasks only: listed, but not for events.
  std::string tasks = peer->url() + "/" + peer->options().user + "/attivita/";
  // A collection that supports only VTODO. Discovery must list it but mark it as not able to hold
  // events.
  auto mk =
      peer->request("MKCALENDAR", tasks,
                    "<?xml version=\"1.0\"?><c:mkcalendar xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">"
                    "<d:set><d:prop><d:displayname>Attività</d:displayname><c:supported-calendar-component-set>"
                    "<c:comp name=\"VTODO\"/></c:supported-calendar-component-set></d:prop></d:set></c:mkcalendar>",
                    {"Content-Type: application/xml"});
  ASSERT_EQ(mk.status, 201) << mk.body;

  // Given the account root, discovery walks down to every calendar of the account.
  auto found = server->post("/calendar/caldav/discover", connection(peer->url()), owner);
  ASSERT_EQ(found.status, 200) << found.body;
  std::map<std::string, json::object> by_name;
  json::value list = found.json();
  for (const auto& c : list.as_array()) by_name[std::string(c.at("name").as_string())] = c.as_object();
  ASSERT_TRUE(by_name.count("Cantieri")) << found.body;
  EXPECT_EQ(by_name["Cantieri"].at("url").as_string(), url);
  // The colour given at creation comes back from the peer through discovery.
  EXPECT_EQ(by_name["Cantieri"].at("color"), "#0d9488");
  EXPECT_EQ(by_name["Cantieri"].at("supports_events"), true);
  ASSERT_TRUE(by_name.count("Attività")) << found.body;
  EXPECT_EQ(by_name["Attività"].at("supports_events"), false);

  // The address of one calendar lists that calendar.
  auto one = server->post("/calendar/caldav/discover", connection(url), owner);
  ASSERT_EQ(one.status, 200) << one.body;
  EXPECT_EQ(one.json().as_array().size(), 1u);

  // The stored password serves the calendar being edited; it is never read back.
  json::object stored = connection(peer->url());
  stored["password"] = "";
  stored["calendar_id"] = id;
  EXPECT_EQ(server->post("/calendar/caldav/discover", stored, owner).status, 200);
  json::object c = calendar(id);
  EXPECT_EQ(c.at("password_set"), true);
  EXPECT_FALSE(c.contains("caldav_password"));
  // The stored column does not contain the password as plain text.
  auto sealed = server->sql("SELECT caldav_password FROM calendar_calendar WHERE id = ?", {id});
  EXPECT_EQ(sealed.first().text(0).find(peer->options().password), std::string::npos);

  struct Bad {
    json::object body;
    int status;
  };
  json::object ftp = connection("ftp://127.0.0.1/");
  json::object wrong = connection(peer->url(), "not-the-password");
  // An ftp address is refused as input (400) without contacting anything. A wrong password reaches
  // the peer and comes back as 502.
  for (const auto& [body, status] : std::vector<Bad>{{ftp, 400}, {wrong, 502}}) {
    auto r = server->post("/calendar/caldav/discover", body, owner);
    EXPECT_EQ(r.status, status) << r.body;
  }
  auto refused = server->post("/calendar/caldav/discover", wrong, owner);
  EXPECT_NE(refused.body.find("(401)"), std::string::npos) << refused.body;
  // The status, never the peer's page.
  EXPECT_EQ(refused.body.find("Access to the requested resource forbidden"), std::string::npos) << refused.body;
  // The process log never holds the peer's password.
  EXPECT_EQ(server->log().find(peer->options().password), std::string::npos);
}

TEST_F(CalendarSync, ChangesTravelBothWays) {
  auto [id, url] = synced_calendar("Officina condivisa");
  // A weekly series at 09:00 in Rome with one occurrence left out, and an all-day event.
  auto series = server->post("/calendar/events",
                             {{"calendar_id", id},
                              {"title", "Riunione settimanale"},
                              {"start_at", "2031-01-06T08:00:00Z"},
                              {"end_at", "2031-01-06T09:00:00Z"},
                              {"time_zone", "Europe/Rome"},
                              {"rrule", "FREQ=WEEKLY;BYDAY=MO;COUNT=8"}},
                             owner);
  ASSERT_EQ(series.status, 201) << series.body;
  std::int64_t series_id = series.json().at("event").at("id").as_int64();
  // Leaves out the occurrence of 13 January, the second Monday.
  ASSERT_EQ(server
                ->post("/calendar/events/" + std::to_string(series_id) + "/exclude",
                       {{"occurrence_start", "2031-01-13T08:00:00Z"}}, owner)
                .status,
            200);
  // An all-day event whose end is exclusive: it covers 3 and 4 February, which is why the exported
  // DTEND is 20310205.
  auto holiday = server->post("/calendar/events",
                              {{"calendar_id", id},
                               {"title", "Chiusura"},
                               {"all_day", true},
                               {"start_at", "2031-02-03T00:00:00Z"},
                               {"end_at", "2031-02-05T00:00:00Z"}},
                              owner);
  ASSERT_EQ(holiday.status, 201) << holiday.body;
  std::int64_t holiday_id = holiday.json().at("event").at("id").as_int64();
  // Two pending changes, one for each event: the exclusion did not add a third.
  EXPECT_EQ(calendar(id).at("pending_changes"), 2);

  // Created here: it appears there, as iCalendar that keeps the rule, the exclusion, the zone and the dates.
  json::object first = sync(id);
  EXPECT_EQ(count(first, "pushed"), 2) << json::serialize(first);
  EXPECT_TRUE(first.at("errors").as_array().empty()) << json::serialize(first);
  json::object after = calendar(id);
  EXPECT_EQ(after.at("pending_changes"), 0);
  EXPECT_EQ(after.at("last_sync_status"), "OK");
  EXPECT_FALSE(after.at("last_sync_at").is_null());
  // Each member is a pair of href and etag. After the push there are exactly the two files.
  auto files = peer->members(url);
  ASSERT_EQ(files.size(), 2u);
  std::string series_href, holiday_href;
  for (const auto& [href, etag] : files) {
    std::string text = remote_file(href);
    (text.find("Riunione settimanale") != std::string::npos ? series_href : holiday_href) = href;
    if (text.find("Riunione") == std::string::npos) continue;
    // The rule comes back with COUNT before BYDAY. Start and exclusion are given in local Rome
    // time, 090000, with the zone's definition included.
    for (const char* part : {"RRULE:FREQ=WEEKLY;COUNT=8;BYDAY=MO", "DTSTART;TZID=Europe/Rome:20310106T090000",
                             "EXDATE;TZID=Europe/Rome:20310113T090000", "BEGIN:VTIMEZONE"})
      EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
  }
  EXPECT_NE(remote_file(holiday_href).find("DTSTART;VALUE=DATE:20310203"), std::string::npos);
  EXPECT_NE(remote_file(holiday_href).find("DTEND;VALUE=DATE:20310205"), std::string::npos);
  // Nothing changed: nothing travels.
  json::object quiet = sync(id);
  EXPECT_EQ(count(quiet, "pulled") + count(quiet, "pushed"), 0) << json::serialize(quiet);

  // Edited there: it changes here.
  std::string text = remote_file(series_href);
  auto put =
      peer->request("PUT", series_href, replaced(text, "SUMMARY:Riunione settimanale", "SUMMARY:Riunione spostata"),
                    {"Content-Type: text/calendar"});
  ASSERT_TRUE(put.status == 201 || put.status == 204) << put.status << put.body;
  // Made there: it arrives here, with its own zone and its alarm.
  std::string remote_only = url + "telefono-1.ics";
  // Written as another client would write it: 15:00 in Rome is 14:00Z, and the alarm fires 30
  // minutes before the start.
  auto made = peer->request("PUT", remote_only,
                            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Telefono//IT\r\nBEGIN:VEVENT\r\n"
                            "UID:telefono-1@example.org\r\nDTSTAMP:20301201T000000Z\r\n"
                            "DTSTART;TZID=Europe/Rome:20310310T150000\r\nDTEND;TZID=Europe/Rome:20310310T160000\r\n"
                            "SUMMARY:Dal telefono\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\n"
                            "TRIGGER:-PT30M\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
                            {"Content-Type: text/calendar"});
  ASSERT_EQ(made.status, 201) << made.body;
  json::object second = sync(id);
  // Two pulled: the renamed series and the new file. No conflict, since nothing changed locally in
  // between.
  EXPECT_EQ(count(second, "pulled"), 2) << json::serialize(second);
  EXPECT_EQ(count(second, "conflicts"), 0);
  EXPECT_EQ(titles(id), (std::vector<std::string>{"Chiusura", "Dal telefono", "Riunione spostata"}));
  auto edited = server->get("/calendar/events/" + std::to_string(series_id), owner).json();
  // The remote edit keeps the rule in its exported order. The event is marked clean and known to
  // the peer.
  EXPECT_EQ(edited.at("event").at("rrule"), "FREQ=WEEKLY;COUNT=8;BYDAY=MO");
  EXPECT_EQ(edited.at("event").at("dirty"), false);
  EXPECT_EQ(edited.at("synced"), true);
  // Between 6 and 21 January the Mondays are the 6th, the 13th and the 20th; with the 13th
  // excluded, two remain.
  auto occurrences =
      server
          ->get("/calendar/events?from=2031-01-06T00:00:00Z&to=2031-01-21T00:00:00Z&calendar_ids=" + std::to_string(id),
                owner)
          .json();
  ASSERT_EQ(occurrences.as_array().size(), 2u);  // the 13th stays left out
  EXPECT_EQ(occurrences.at(1).at("start_at"), "2031-01-20T08:00:00.000Z");
  auto phone =
      server
          ->get("/calendar/events?from=2031-03-10T00:00:00Z&to=2031-03-11T00:00:00Z&calendar_ids=" + std::to_string(id),
                owner)
          .json();
  ASSERT_EQ(phone.as_array().size(), 1u);
  // The remote event's 15:00 Rome time is stored as 14:00Z, and its alarm becomes a 30-minute
  // reminder.
  EXPECT_EQ(phone.at(0).at("start_at"), "2031-03-10T14:00:00.000Z");
  auto phone_detail =
      server->get("/calendar/events/" + std::to_string(phone.at(0).at("event_id").as_int64()), owner).json();
  EXPECT_EQ(phone_detail.at("event").at("reminder_minutes"), 30);

  // Deleted there: it goes here; deleted here: it goes there.
  ASSERT_EQ(peer->request("DELETE", remote_only).status / 100, 2);
  ASSERT_EQ(server->del("/calendar/events/" + std::to_string(holiday_id), owner).status, 204);
  json::object third = sync(id);
  // One deletion travels each way in a single run.
  EXPECT_EQ(count(third, "deleted_local"), 1) << json::serialize(third);
  EXPECT_EQ(count(third, "deleted_remote"), 1) << json::serialize(third);
  EXPECT_EQ(titles(id), (std::vector<std::string>{"Riunione spostata"}));
  EXPECT_EQ(peer->members(url).size(), 1u);
  // The locally deleted event's file is gone from the peer.
  EXPECT_EQ(peer->request("GET", holiday_href).status, 404);
}

TEST_F(CalendarSync, AChangeOnBothSidesGoesToTheRemoteOneAndTheLocalOneIsKept) {
  auto [id, url] = synced_calendar("Conflitti");
  auto made = server->post("/calendar/events",
                           {{"calendar_id", id},
                            {"title", "Sopralluogo"},
                            {"start_at", "2031-02-10T09:00:00Z"},
                            {"end_at", "2031-02-10T10:00:00Z"}},
                           owner);
  ASSERT_EQ(made.status, 201) << made.body;
  std::int64_t event_id = made.json().at("event").at("id").as_int64();
  // The first push gives the event its remote file, so that both sides can then change it.
  ASSERT_EQ(count(sync(id), "pushed"), 1);
  auto files = peer->members(url);
  ASSERT_EQ(files.size(), 1u);

  // A local edit, made with the version read at creation as the update requires.
  auto local = server->put(
      "/calendar/events/" + std::to_string(event_id),
      {{"title", "Sopralluogo (versione locale)"}, {"version", made.json().at("event").at("version")}}, owner);
  ASSERT_EQ(local.status, 200) << local.body;
  std::string text = remote_file(files[0].first);
  ASSERT_EQ(peer->request("PUT", files[0].first, replaced(text, "SUMMARY:Sopralluogo", "SUMMARY:Sopralluogo (remoto)"),
                          {"Content-Type: text/calendar"})
                    .status /
                100,
            2);

  // Both sides changed: the remote version wins, nothing is pushed, and no change stays pending.
  json::object result = sync(id);
  EXPECT_EQ(count(result, "conflicts"), 1) << json::serialize(result);
  EXPECT_EQ(count(result, "pushed"), 0);
  EXPECT_EQ(titles(id), (std::vector<std::string>{"Sopralluogo (remoto)"}));
  EXPECT_EQ(calendar(id).at("pending_changes"), 0);
  EXPECT_NE(remote_file(files[0].first).find("SUMMARY:Sopralluogo (remoto)"), std::string::npos);
  // The losing local title is kept in the audit log's changes under a SYNC_CONFLICT entry.
  auto kept = server->sql(
      "SELECT changes FROM audit_log WHERE model = 'Event' AND object_id = ? AND operation = 'SYNC_CONFLICT'",
      {event_id});
  ASSERT_EQ(kept.rows.size(), 1u);
  EXPECT_NE(kept.first().text(0).find("Sopralluogo (versione locale)"), std::string::npos) << kept.first().text(0);

  // Changed here, deleted there: the deletion wins, the local version stays in the audit log.
  auto again = server->get("/calendar/events/" + std::to_string(event_id), owner).json();
  ASSERT_EQ(server
                ->put("/calendar/events/" + std::to_string(event_id),
                      {{"title", "Ultima modifica locale"}, {"version", again.at("event").at("version")}}, owner)
                .status,
            200);
  ASSERT_EQ(peer->request("DELETE", files[0].first).status / 100, 2);
  // A local change against a remote deletion: the event is deleted here and counted as a conflict.
  // Its last local state goes into the DELETE entry.
  json::object gone = sync(id);
  EXPECT_EQ(count(gone, "deleted_local"), 1) << json::serialize(gone);
  EXPECT_EQ(count(gone, "conflicts"), 1);
  EXPECT_TRUE(titles(id).empty());
  auto deleted = server->sql(
      "SELECT changes FROM audit_log WHERE model = 'Event' AND object_id = ? AND operation = 'DELETE'", {event_id});
  ASSERT_EQ(deleted.rows.size(), 1u);
  EXPECT_NE(deleted.first().text(0).find("Ultima modifica locale"), std::string::npos);

  // Deleted here, changed there: the remote version comes back.
  auto test = server->post("/calendar/events",
                           {{"calendar_id", id},
                            {"title", "Collaudo"},
                            {"start_at", "2031-02-12T09:00:00Z"},
                            {"end_at", "2031-02-12T10:00:00Z"}},
                           owner);
  ASSERT_EQ(test.status, 201) << test.body;
  ASSERT_EQ(count(sync(id), "pushed"), 1);
  auto test_files = peer->members(url);
  ASSERT_EQ(test_files.size(), 1u);
  // Deleted here after its push, while the next PUT changes the same file on the peer.
  ASSERT_EQ(
      server->del("/calendar/events/" + std::to_string(test.json().at("event").at("id").as_int64()), owner).status,
      204);
  ASSERT_EQ(peer->request("PUT", test_files[0].first,
                          replaced(remote_file(test_files[0].first), "SUMMARY:Collaudo", "SUMMARY:Collaudo (remoto)"),
                          {"Content-Type: text/calendar"})
                    .status /
                100,
            2);
  // The remote change wins over the local deletion. The event comes back, and the remote file is
  // not deleted.
  json::object back = sync(id);
  EXPECT_EQ(count(back, "conflicts"), 1) << json::serialize(back);
  EXPECT_EQ(count(back, "deleted_remote"), 0);
  EXPECT_EQ(titles(id), (std::vector<std::string>{"Collaudo (remoto)"}));
  EXPECT_EQ(peer->members(url).size(), 1u);
  // Once settled, a further run finds no conflict.
  EXPECT_EQ(count(sync(id), "conflicts"), 0);
}

TEST_F(CalendarSync, AWrongPasswordIsReportedAndTouchesNothing) {
  auto [id, url] = synced_calendar("Password sbagliata", "not-the-password");
  auto made = server->post("/calendar/events",
                           {{"calendar_id", id},
                            {"title", "Resta qui"},
                            {"start_at", "2031-03-03T09:00:00Z"},
                            {"end_at", "2031-03-03T10:00:00Z"}},
                           owner);
  ASSERT_EQ(made.status, 201) << made.body;
  // The run answers 200 but lists one error, and it moves nothing in either direction.
  json::object result = sync(id);
  ASSERT_EQ(result.at("errors").as_array().size(), 1u) << json::serialize(result);
  EXPECT_EQ(count(result, "pushed") + count(result, "pulled") + count(result, "deleted_local"), 0);
  json::object c = calendar(id);
  EXPECT_EQ(c.at("last_sync_status"), "ERROR");
  std::string error(c.at("last_sync_error").as_string());
  // The error gives the peer's status code, not the text of its error page.
  EXPECT_NE(error.find("401"), std::string::npos) << error;
  EXPECT_EQ(error.find("Access to the requested resource forbidden"), std::string::npos) << error;
  // The unsent event stays pending and local, the remote calendar stays empty, and the wrong
  // password is not logged.
  EXPECT_EQ(c.at("pending_changes"), 1);
  EXPECT_EQ(titles(id), (std::vector<std::string>{"Resta qui"}));
  EXPECT_TRUE(peer->members(url).empty());
  EXPECT_EQ(server->log().find("not-the-password"), std::string::npos);
}

TEST_F(CalendarSync, SettingsAreCheckedAndOthersCannotSyncACalendar) {
  auto [id, url] = synced_calendar("Impostazioni");
  auto current = calendar(id);
  struct Case {
    json::object body;
    const char* field;
  };
  // The cases are an unknown mode, a non-http address, and a new host without a new password, so
  // the stored one would travel there. The last is the NEXTCLOUD mode with an empty user.
  std::vector<Case> cases = {
      {{{"name", "X"}, {"sync_mode", "EXCHANGE"}, {"version", current.at("version")}}, "sync_mode"},
      {{{"name", "X"}, {"caldav_url", "file:///etc/passwd"}, {"version", current.at("version")}}, "caldav_url"},
      // Another server: the stored password does not go there.
      {{{"name", "X"}, {"caldav_url", "http://127.0.0.2:9/cal/"}, {"version", current.at("version")}},
       "caldav_password"},
      // The archive's account, but the archive keeps its files on this server's disk.
      {{{"name", "X"}, {"sync_mode", "NEXTCLOUD"}, {"caldav_user", ""}, {"version", current.at("version")}},
       "caldav_user"},
  };
  for (const auto& [body, field] : cases) {
    auto r = server->put("/calendar/calendars/" + std::to_string(id), body, owner);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_NE(r.body.find(field), std::string::npos) << r.body;
  }
  // An unchanged version shows that no refused update was written, even in part.
  EXPECT_EQ(calendar(id).at("version"), current.at("version"));
  EXPECT_EQ(calendar(id).at("caldav_url").as_string(), url);

  // Reading events and editing calendars are not enough to start a run; the owner's wider set is.
  std::string reader = server->user_with("sync-reader", {"calendar.event.read", "calendar.calendar.update"});
  EXPECT_EQ(server->post("/calendar/calendars/" + std::to_string(id) + "/sync", json::object{}, reader).status, 403);
  std::string nobody = server->user_with("sync-nobody", {"calendar.event.read"});
  EXPECT_EQ(server->post("/calendar/calendars/" + std::to_string(id) + "/sync", json::object{}, nobody).status, 403);
  // A calendar with no synchronisation mode cannot be synchronised: 400.
  auto plain = server->post("/calendar/calendars", {{"name", "Solo qui"}}, owner);
  EXPECT_EQ(server
                ->post("/calendar/calendars/" + std::to_string(plain.json().at("id").as_int64()) + "/sync",
                       json::object{}, owner)
                .status,
            400);

  // Back to NONE: the account and its password are forgotten.
  auto none = server->put("/calendar/calendars/" + std::to_string(id),
                          {{"name", "Impostazioni"}, {"sync_mode", "NONE"}, {"version", current.at("version")}}, owner);
  ASSERT_EQ(none.status, 200) << none.body;
  EXPECT_EQ(none.json().at("password_set"), false);
  EXPECT_EQ(none.json().at("caldav_url"), "");
}

TEST_F(CalendarSync, ACalendarThatStartsSynchronisingSendsItsSeriesWithTheirChangedOccurrences) {
  auto local = server->post("/calendar/calendars", {{"name", "Prima solo qui"}}, owner);
  ASSERT_EQ(local.status, 201) << local.body;
  std::int64_t id = local.json().at("id").as_int64();
  auto series = server->post("/calendar/events",
                             {{"calendar_id", id},
                              {"title", "Turno"},
                              {"start_at", "2031-01-07T07:00:00Z"},
                              {"end_at", "2031-01-07T08:00:00Z"},
                              {"time_zone", "Europe/Rome"},
                              {"rrule", "FREQ=DAILY;COUNT=5"}},
                             owner);
  ASSERT_EQ(series.status, 201) << series.body;
  json::value e = series.json().at("event");
  // With "this" scope, only the 8 January occurrence moves, from 07:00Z to 10:00Z; the series
  // itself stays as it was.
  auto moved = server->put("/calendar/events/" + std::to_string(e.at("id").as_int64()),
                           {{"scope", "this"},
                            {"occurrence_start", "2031-01-08T07:00:00Z"},
                            {"start_at", "2031-01-08T10:00:00Z"},
                            {"end_at", "2031-01-08T11:00:00Z"},
                            {"version", e.at("version")}},
                           owner);
  ASSERT_EQ(moved.status, 200) << moved.body;
  // A calendar that is only local keeps no pending changes.
  EXPECT_EQ(calendar(id).at("pending_changes"), 0);  // nothing to send while it stays here

  std::string url = peer->url() + "/" + peer->options().user + "/destinazione/";
  ASSERT_EQ(peer->request("MKCALENDAR", url).status, 201);
  auto start = server->put("/calendar/calendars/" + std::to_string(id),
                           {{"name", "Prima solo qui"},
                            {"sync_mode", "CALDAV"},
                            {"caldav_url", url},
                            {"caldav_user", peer->options().user},
                            {"caldav_password", peer->options().password},
                            {"version", local.json().at("version")}},
                           owner);
  ASSERT_EQ(start.status, 200) << start.body;
  // The series and its moved occurrence count as one change, since they travel as one file.
  EXPECT_EQ(start.json().at("pending_changes"), 1);  // one series, one file
  EXPECT_EQ(count(sync(id), "pushed"), 1);
  auto files = peer->members(url);
  ASSERT_EQ(files.size(), 1u);
  std::string text = remote_file(files[0].first);
  // The occurrence is named by its original start, 07:00Z or 08:00 in Rome. Its new start, 10:00Z,
  // is 11:00 in Rome.
  EXPECT_NE(text.find("RECURRENCE-ID;TZID=Europe/Rome:20310108T080000"), std::string::npos) << text;
  EXPECT_NE(text.find("DTSTART;TZID=Europe/Rome:20310108T110000"), std::string::npos) << text;
  EXPECT_EQ(calendar(id).at("pending_changes"), 0);
}

// A peer that takes the connection and never answers holds its own calendar's run, nothing else.
TEST_F(CalendarSync, ASilentPeerBlocksNeitherRequestsNorOtherCalendars) {
  // Port 0 in sin_port lets the kernel pick a free port; getsockname then reads back which one it
  // picked.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  std::string silent = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/anna/cal/";
  // The calendar is made without waiting for the listener: nothing has been accepted yet, and
  // creation still returns 201.
  auto stuck = server->post("/calendar/calendars",
                            {{"name", "Server muto"},
                             {"sync_mode", "CALDAV"},
                             {"caldav_url", silent},
                             {"caldav_user", "anna"},
                             {"caldav_password", "x"}},
                            owner);
  ASSERT_EQ(stuck.status, 201) << stuck.body;
  std::int64_t stuck_id = stuck.json().at("id").as_int64();
  auto [other, url] = synced_calendar("Server che risponde");

  Reply held;
  // The run goes in a thread of its own because it blocks until the listener hangs up.
  std::thread waiting(
      [&] { held = server->post("/calendar/calendars/" + std::to_string(stuck_id) + "/sync", json::object{}, owner); });
  // accept returns once the run has connected. From then on the run waits for an answer that never
  // comes.
  int connection = ::accept(listener, nullptr, nullptr);  // the run is now waiting for an answer
  ASSERT_GE(connection, 0);
  // While the run waits, the calendar list and a full run of the other calendar must both finish
  // within 10 seconds.
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(server->get("/calendar/calendars", owner).status, 200);
  EXPECT_EQ(sync(other).at("errors").as_array().size(), 0u);
  EXPECT_EQ(calendar(other).at("last_sync_status"), "OK");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  // A second run of the same calendar is refused while the first lasts.
  EXPECT_EQ(server->post("/calendar/calendars/" + std::to_string(stuck_id) + "/sync", json::object{}, owner).status,
            409);
  ::close(connection);  // the peer hangs up without a word
  // Once the peer hangs up, the blocked run ends and the thread can be joined.
  waiting.join();
  ::close(listener);
  // The run still answers 200, with the failure in its one error and the calendar marked ERROR.
  ASSERT_EQ(held.status, 200) << held.body;
  EXPECT_EQ(held.json().at("errors").as_array().size(), 1u) << held.body;
  EXPECT_EQ(calendar(stuck_id).at("last_sync_status"), "ERROR");
}

// A loopback listener that answers every request with the same reply, as a hostile or misconfigured
// peer would; `requests` counts what reached it.
class CannedPeer {
 public:
  // Listens on a kernel-chosen loopback port, then serves from its own thread until it is
  // destroyed.
  explicit CannedPeer(std::string reply) : reply_(std::move(reply)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 8);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // serve checks stop_ between 50 ms polls, so the join waits at most about that long before the
  // socket is closed.
  ~CannedPeer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Counts accepted connections. Each one gets one reply and is then closed.
  int requests() const { return requests_; }

  // Wraps the given properties in a 207 reply with one response for "/" and an exact
  // Content-Length. Connection: close makes each exchange a single request.
  static std::string multistatus(const std::string& props) {
    std::string body =
        "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">"
        "<d:response><d:href>/</d:href><d:propstat><d:prop>" +
        props + "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>";
    return "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 50 ms timeout lets the loop notice stop_ even when no client ever connects.
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      ++requests_;
      std::string in;
      char buf[4096];
      // The request head and as much body as it announces (the replies ignore it).
      for (;;) {
        pollfd q{c, POLLIN, 0};
        // If the client is silent for a second, the loop stops reading and replies with whatever
        // has arrived.
        if (::poll(&q, 1, 1000) <= 0) break;
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        in.append(buf, static_cast<std::size_t>(n));
        auto head = in.find("\r\n\r\n");
        if (head == std::string::npos) continue;
        // The header is matched with exactly this spelling; 16 is the length of "Content-Length:
        // ", so the number starts right after it.
        auto length = in.find("Content-Length: ");
        std::size_t want = length == std::string::npos ? 0 : std::stoul(in.substr(length + 16));
        // The body starts 4 bytes past the "\r\n\r\n" found, and it is complete once the announced
        // length is in.
        if (in.size() >= head + 4 + want) break;
      }
      (void)!::write(c, reply_.data(), reply_.size());
      ::close(c);
    }
  }
  std::string reply_;
  int fd_ = -1;
  unsigned short port_ = 0;
  std::thread thread_;
  // stop_ and requests_ are atomic because the test thread and the serving thread both reach them.
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
};

TEST_F(CalendarSync, APeerCannotSendTheServerElsewhereNorHaveItsPagesQuoted) {
  // Another server, which the credentials must never reach.
  CannedPeer elsewhere(CannedPeer::multistatus("<c:calendar-home-set><d:href>/home/</d:href></c:calendar-home-set>"));
  for (const std::string& props :
       {"<d:current-user-principal><d:href>" + elsewhere.url() + "/principal/</d:href></d:current-user-principal>",
        "<c:calendar-home-set><d:href>" + elsewhere.url() + "/home/</d:href></c:calendar-home-set>"}) {
    // Each peer points either its principal or its calendar home at the other server. Discovery
    // must refuse with 502, saying that the address leads to another server.
    CannedPeer peer(CannedPeer::multistatus(props));
    auto r = server->post("/calendar/caldav/discover", connection(peer.url()), owner);
    EXPECT_EQ(r.status, 502) << r.body;
    EXPECT_NE(r.body.find("altro server"), std::string::npos) << r.body;
  }
  // Not one request reached the other server, so the credentials were never sent there.
  EXPECT_EQ(elsewhere.requests(), 0);

  // Whatever page the address reaches, its text stays there: the status alone is told.
  const std::string secret = "ARCHIVIO-INTERNO-pagina-riservata";
  CannedPeer internal("HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: " +
                      std::to_string(secret.size()) + "\r\nConnection: close\r\n\r\n" + secret);
  // The page answers 404 with text of its own. The reply gives the status but none of that text.
  auto r = server->post("/calendar/caldav/discover", connection(internal.url() + "/admin/"), owner);
  EXPECT_EQ(r.status, 502) << r.body;
  EXPECT_NE(r.body.find("404"), std::string::npos) << r.body;
  EXPECT_EQ(r.body.find("ARCHIVIO-INTERNO"), std::string::npos) << r.body;
}

// Without the administrator's setting a calendar server may not sit on this machine or its network.
TEST(CalendarSyncPeers, PrivateAddressesAreRefusedUnlessAllowed) {
  KELDRA_SKIP_WITHOUT_DATABASE();
  // Unlike the suite's server, this one lacks KELDRA_PEER_PRIVATE_HOSTS, so private addresses are
  // refused.
  TestServer server(TestServer::Options{{{"KELDRA_SCHEDULER_SECONDS", "86400"}}});
  std::string owner = server.user_with("private-owner", kEditor);
  CannedPeer peer(CannedPeer::multistatus("<d:displayname>x</d:displayname>"));
  // A live loopback listener, the name localhost, a 10.x address, IPv6 loopback and a link-local
  // address. Each one is refused, and the reply names the setting that would allow it.
  for (const std::string& url : {peer.url() + "/", std::string("http://localhost:9/"), std::string("http://10.0.0.1/"),
                                 std::string("http://[::1]:9/"), std::string("http://169.254.169.254/latest/")}) {
    auto r = server.post("/calendar/caldav/discover",
                         {{"mode", "CALDAV"}, {"url", url}, {"user", "anna"}, {"password", "x"}}, owner);
    EXPECT_EQ(r.status, 502) << url << " " << r.body;
    EXPECT_NE(r.body.find("KELDRA_PEER_PRIVATE_HOSTS"), std::string::npos) << r.body;
  }
  // Even the live listener saw no request, so the refusal comes before any connection.
  EXPECT_EQ(peer.requests(), 0);
}

// What another calendar program or server does with a file: changes it, keeps beside it a task.
// Attendees known here by name alone (an external person, a user without e-mail) survive the
// remote change, and the task neither stops the run nor keeps its sync token from being saved.
struct RemoteCalendar {
  std::string url, user, password;
  // Lets round_trip talk to either kind of peer the same way: method, address or path, and body.
  std::function<http_client::Reply(const std::string& method, const std::string& url, const std::string& body)> call;
};

void round_trip(TestServer& server, const std::string& owner, const RemoteCalendar& remote, const std::string& name,
                const std::string& user) {
  // A user with read access only, whose e-mail is then cleared, so that attendee is an internal
  // user known by id alone.
  std::string plain = server.user_with(user, {"calendar.event.read"});
  std::int64_t plain_id = server.get("/auth/me", plain).json().at("id").as_int64();
  server.sql("UPDATE users SET email = '' WHERE id = ?", {plain_id});
  auto cal = server.post("/calendar/calendars",
                         {{"name", name},
                          {"sync_mode", "CALDAV"},
                          {"caldav_url", remote.url},
                          {"caldav_user", remote.user},
                          {"caldav_password", remote.password}},
                         owner);
  ASSERT_EQ(cal.status, 201) << cal.body;
  std::int64_t id = cal.json().at("id").as_int64();
  std::string path = "/calendar/calendars/" + std::to_string(id);
  auto made =
      server.post("/calendar/events",
                  {{"calendar_id", id},
                   {"title", "Sopralluogo"},
                   {"start_at", "2031-06-03T07:00:00Z"},
                   {"end_at", "2031-06-03T08:00:00Z"},
                   {"attendees", json::array{json::object{{"user_id", plain_id}}, json::object{{"name", "Geom. Verdi"}},
                                             json::object{{"name", "Rossi"}, {"email", "rossi@example.org"}}}}},
                  owner);
  ASSERT_EQ(made.status, 201) << made.body;
  std::int64_t event_id = made.json().at("event").at("id").as_int64();
  auto sync = [&] {
    auto r = server.post(path + "/sync", json::object{}, owner);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().as_object();
  };
  json::object first = sync();
  ASSERT_EQ(first.at("pushed"), 1) << json::serialize(first);

  // The href of the event's file is read from the database, since the API does not return it here.
  auto href = server.sql("SELECT remote_href FROM calendar_event WHERE id = ?", {event_id}).first().text(0);
  auto file = remote.call("GET", href, {});
  ASSERT_EQ(file.status, 200) << file.body;
  std::string text = file.body;
  auto at = text.find("SUMMARY:Sopralluogo");
  ASSERT_NE(at, std::string::npos) << text;
  // 19 is the length of "SUMMARY:Sopralluogo": 8 for "SUMMARY:" and 11 for the name.
  text.replace(at, 19, "SUMMARY:Sopralluogo spostato");
  auto changed = remote.call("PUT", href, text);
  ASSERT_EQ(changed.status / 100, 2) << changed.status << " " << changed.body;
  // A task placed beside the event in the same collection, as a phone might do.
  auto task = remote.call("PUT", remote.url + "compito-1.ics",
                          "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Telefono//IT\r\nBEGIN:VTODO\r\n"
                          "UID:compito-1@example.org\r\nDTSTAMP:20310101T000000Z\r\nSUMMARY:Comprare viti\r\n"
                          "END:VTODO\r\nEND:VCALENDAR\r\n");
  ASSERT_EQ(task.status / 100, 2) << task.status << " " << task.body;

  json::object second = sync();
  // Only the changed event is pulled: the task is not counted, no error arises, and the sync token
  // is saved.
  EXPECT_EQ(second.at("pulled"), 1) << json::serialize(second);
  EXPECT_TRUE(second.at("errors").as_array().empty()) << json::serialize(second);
  json::value c = server.get(path, owner).json();
  EXPECT_EQ(c.at("last_sync_status"), "OK") << json::serialize(c);
  EXPECT_NE(server.sql("SELECT sync_token FROM calendar_calendar WHERE id = ?", {id}).first().text(0), "");
  json::value detail = server.get("/calendar/events/" + std::to_string(event_id), owner).json();
  EXPECT_EQ(detail.at("event").at("title"), "Sopralluogo spostato");
  std::map<std::string, json::value> attendees;
  // Attendees keyed by name. All three must survive the remote edit, even though the peer's file
  // may not carry them all alike.
  for (const auto& a : detail.at("attendees").as_array()) attendees[std::string(a.at("name").as_string())] = a;
  ASSERT_EQ(attendees.size(), 3u) << json::serialize(detail);
  EXPECT_TRUE(attendees.count("Geom. Verdi")) << json::serialize(detail);
  EXPECT_EQ(attendees["Rossi"].at("email"), "rossi@example.org");
  bool internal_kept = false;
  // The internal attendee keeps its link to the user, by user_id.
  for (const auto& [n, a] : attendees) internal_kept = internal_kept || a.at("user_id") == plain_id;
  EXPECT_TRUE(internal_kept) << json::serialize(detail);
  // Nothing more to do: the task is not read again as a change.
  json::object third = sync();
  // A third run pulls nothing, so the task was not taken as a new change.
  EXPECT_EQ(third.at("pulled"), 0) << json::serialize(third);
  EXPECT_TRUE(third.at("errors").as_array().empty()) << json::serialize(third);
}

TEST_F(CalendarSync, NameOnlyAttendeesAndRemoteTasksSurviveARoundTripThroughRadicale) {
  std::string url = peer->url() + "/" + peer->options().user + "/giro/";
  // A collection made just for this round trip, so the other tests' files do not show up in it.
  ASSERT_EQ(peer->request("MKCALENDAR", url).status, 201);
  RemoteCalendar remote{url, peer->options().user, peer->options().password,
                        [](const std::string& method, const std::string& to, const std::string& body) {
                          // The lambda captures nothing: peer is a static member of the fixture,
                          // so it is reachable directly.
                          return peer->request(method, to, body, {"Content-Type: text/calendar"});
                        }};
  round_trip(*server, owner, remote, "Giro Radicale", "giro-radicale");
}

TEST_F(CalendarSync, NameOnlyAttendeesAndRemoteTasksSurviveARoundTripThroughXandikos) {
  if (!XandikosPeer::installed())
    GTEST_SKIP() << XandikosPeer::kBinary << " is missing: install the xandikos package (scripts/install-deps)";
  XandikosPeer xandikos;
  ASSERT_TRUE(xandikos.running()) << "Xandikos did not start: " << xandikos.log();
  // Xandikos is reached without the server's login step here, so the password given is never
  // checked.
  RemoteCalendar remote{xandikos.calendar(), "anna", "not-checked",
                        [&](const std::string& method, const std::string& to, const std::string& body) {
                          // The peer returns hrefs that are paths, so any address not starting
                          // with "http" gets the peer's base prepended.
                          http_client::Call call{.method = method,
                                                 .url = to.rfind("http", 0) == 0 ? to : xandikos.url() + to,
                                                 .headers = {"Content-Type: text/calendar"}};
                          // A body is set only when one is given, so GET requests go without one.
                          if (!body.empty()) call.body = body;
                          return http_client::perform(call);
                        }};
  round_trip(*server, owner, remote, "Giro Xandikos", "giro-xandikos");
}

// The periodic job synchronises a calendar whose time has come, with no one asking.
TEST(CalendarSyncJob, TheSchedulerSynchronisesDueCalendars) {
  KELDRA_SKIP_WITHOUT_DATABASE();
  if (!RadicalePeer::installed())
    GTEST_SKIP() << RadicalePeer::kBinary << " is missing: install the radicale package (scripts/install-deps)";
  RadicalePeer peer;
  ASSERT_TRUE(peer.running()) << peer.log();
  // A one-second scheduler period on a server of its own, so the periodic job does run in this
  // test.
  TestServer server(TestServer::Options{{{"KELDRA_SCHEDULER_SECONDS", "1"}, {"KELDRA_PEER_PRIVATE_HOSTS", "true"}}});
  std::string owner = server.user_with("job-owner", kEditor);
  std::string url = peer.url() + "/" + peer.options().user + "/periodico/";
  ASSERT_EQ(peer.request("MKCALENDAR", url).status, 201);
  auto cal = server.post("/calendar/calendars",
                         {{"name", "Periodico"},
                          {"sync_mode", "CALDAV"},
                          {"caldav_url", url},
                          {"caldav_user", peer.options().user},
                          {"caldav_password", peer.options().password},
                          {"sync_interval_minutes", 1}},
                         owner);
  ASSERT_EQ(cal.status, 201) << cal.body;
  std::int64_t id = cal.json().at("id").as_int64();
  ASSERT_EQ(server
                .post("/calendar/events",
                      {{"calendar_id", id},
                       {"title", "Senza chiedere"},
                       {"start_at", "2031-05-05T09:00:00Z"},
                       {"end_at", "2031-05-05T10:00:00Z"}},
                      owner)
                .status,
            201);
  // Declared outside the loop so the last state read can be reported if the wait runs out.
  json::value c;
  // Generous for sanitizer builds; a normal run is done in a second or two.
  for (int i = 0; i < 300; ++i) {
    c = server.get("/calendar/calendars/" + std::to_string(id), owner).json();
    if (c.at("pending_changes") == 0 && c.at("last_sync_status") == "OK") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(c.at("last_sync_status"), "OK") << json::serialize(c);
  EXPECT_EQ(c.at("pending_changes"), 0);
  // The event reached the peer with no one calling sync.
  EXPECT_EQ(peer.members(url).size(), 1u);
}

}  // namespace
}  // namespace keldra::test
