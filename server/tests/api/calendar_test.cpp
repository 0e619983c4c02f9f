// The calendar over HTTP: who sees and manages which calendar, private calendars and their
// invited people, the caps on expansion, and the edits of a series (one occurrence, it and the
// following ones, all of it), with refusals that change nothing.
#include <algorithm>
#include <filesystem>

#include "api/harness.hpp"

namespace keldra::test {
namespace {

// Grants only reading events; used for the reader and the guest, whose refusals and 404s below
// show what reading alone does not open.
const std::vector<std::string> kReader = {"calendar.event.read"};
// Every event permission plus creating, updating and deleting calendars. The owner gets it, and so
// does the user of the other company, so that user's refusals come from the company boundary and
// not from missing rights.
const std::vector<std::string> kEditor = {
    "calendar.event.read",      "calendar.event.create",    "calendar.event.update",   "calendar.event.delete",
    "calendar.calendar.create", "calendar.calendar.update", "calendar.calendar.delete"};

// Fixture whose static users and calendars are shared by every test in it. Each test puts its
// events in its own date range, so an agenda check in one test does not pick up events another
// test left on the same calendars.
class Calendar : public SharedServer<Calendar> {
 public:
  // Makes four users whose permission sets differ, and takes the superuser's token. It then has
  // the owner create two calendars: one with no visibility given, which the other users of the
  // company see, and one marked PRIVATE.
  static void prepare() {
    owner = server->user_with("cal-owner", kEditor);
    creator = server->user_with("cal-creator", {"calendar.event.read", "calendar.event.create"});
    reader = server->user_with("cal-reader", kReader);
    guest = server->user_with("cal-guest", kReader);
    admin = server->admin_token();
    company_cal = made(server->post("/calendar/calendars", {{"name", "Officina"}}, owner));
    private_cal = made(server->post("/calendar/calendars", {{"name", "Mio"}, {"visibility", "PRIVATE"}}, owner));
  }

 protected:
  // Checks for 201 and returns the new record's id. Event replies put the record under "event"
  // while calendar replies carry "id" at the top level, so the lookup tries "event" first. EXPECT
  // rather than ASSERT lets a failed creation go on to the lookup and fail there.
  static std::int64_t made(const Reply& r) {
    EXPECT_EQ(r.status, 201) << r.body;
    json::value v = r.json();
    return v.as_object().contains("event") ? v.at("event").at("id").as_int64() : v.at("id").as_int64();
  }
  // Enrolls the token's user in TOTP. It posts a code computed from the secret the setup call
  // returns, and the confirm reply is not checked. It returns the same token so it can wrap a
  // user_with call in one expression.
  static std::string enrolled(const std::string& token) {
    auto setup = server->post("/auth/totp/setup", json::object{}, token);
    server->post("/auth/totp/confirm", {{"code", totp_now(std::string(setup.json().at("secret").as_string()))}}, token);
    return token;
  }
  // A plain event body. The rule defaults to an empty string, which the server takes as a one-off
  // event; passing a rule makes a series.
  static json::object timed(std::int64_t calendar, const char* title, const char* start, const char* end,
                            const char* rule = "") {
    return {{"calendar_id", calendar}, {"title", title}, {"start_at", start}, {"end_at", end}, {"rrule", rule}};
  }
  // Occurrence starts of the range, with the title each shows.
  static std::vector<std::string> agenda(const std::string& token, const char* from, const char* to,
                                         const std::string& extra = {}) {
    // extra is appended as is, so callers must begin it with "&", for example "&q=apertura".
    auto r = server->get(std::string("/calendar/events?from=") + from + "&to=" + to + extra, token);
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<std::string> out;
    json::value list = r.json();
    // substr(0, 16) keeps date, hour and minute. "2026-06-01T08:00:00.000Z" becomes
    // "2026-06-01T08:00", so expectations compare starts to the minute and in UTC.
    for (const auto& o : list.as_array())
      out.push_back(std::string(o.at("start_at").as_string()).substr(0, 16) + " " +
                    std::string(o.at("title").as_string()));
    return out;
  }
  // Returns the whole reply. The record sits under "event", and computed fields such as can_edit,
  // calendar_name and attendees sit beside it at the top level.
  static json::object event(std::int64_t id, const std::string& token) {
    auto r = server->get("/calendar/events/" + std::to_string(id), token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().as_object();
  }

  // Tokens filled by prepare and read by every test.
  static inline std::string owner, creator, reader, guest, admin;
  // Ids of the owner's two calendars, zero until prepare runs.
  static inline std::int64_t company_cal = 0, private_cal = 0;
};

TEST_F(Calendar, WhoManagesWhichCalendar) {
  // Only reading events plus the operational administrator flag. Its can_manage below therefore
  // comes from that role, not from a permission.
  std::string operational = enrolled(server->user_with("cal-operational", kReader, {"--admin-operational"}));
  struct Row {
    const char* who;
    std::string token;
    // A company value of true or false means the calendar was listed with that can_manage.
    bool company, own_private;  // can_manage of the company calendar; whether the private one is listed
  };
  // Neither the superuser nor the operational administrator has the private calendar listed,
  // though both can manage the shared one. Holding event.create alone is enough for can_manage.
  const Row rows[] = {{"superuser", admin, true, false},
                      {"operational administrator", operational, true, false},
                      {"owner", owner, true, true},
                      {"holder of calendar.event.create", creator, true, false},
                      {"reader", reader, false, false}};
  for (const auto& row : rows) {
    json::value list = server->get("/calendar/calendars", row.token).json();
    // Stays empty if the shared calendar is missing from the list, so a user who cannot see it at
    // all fails the row instead of passing as false.
    std::optional<bool> company;
    bool sees_private = false;
    for (const auto& c : list.as_array()) {
      if (c.at("id").as_int64() == company_cal) company = c.at("can_manage").as_bool();
      if (c.at("id").as_int64() == private_cal) sees_private = true;
    }
    EXPECT_EQ(company, std::optional<bool>(row.company)) << row.who;
    EXPECT_EQ(sees_private, row.own_private) << row.who;
  }
  // Managing is what the server enforces, not only what it tells.
  auto for_reader = timed(company_cal, "Non mio", "2026-05-04T08:00:00Z", "2026-05-04T09:00:00Z");
  // The same two users as the table rows: the reader is refused and the holder of event.create
  // succeeds, as their can_manage said.
  EXPECT_EQ(server->post("/calendar/events", for_reader, reader).status, 403);
  EXPECT_EQ(server->post("/calendar/events", for_reader, creator).status, 201);
  // The refusal comes before any version check, so version 1 need not match the calendar's real
  // version.
  EXPECT_EQ(
      server->put("/calendar/calendars/" + std::to_string(company_cal), {{"name", "X"}, {"version", 1}}, reader).status,
      403);
}

TEST_F(Calendar, PrivateCalendarsAreInvisibleExceptToTheirInvitedPeople) {
  // The guest's user id, used to invite him as a linked attendee.
  std::int64_t guest_id = server->get("/auth/me", guest).json().at("id").as_int64();
  json::object body = timed(private_cal, "Visita riservata", "2026-06-01T08:00:00Z", "2026-06-01T09:00:00Z");
  // One attendee linked to a user and one known only by name and email, to check both kinds in the
  // reply.
  body["attendees"] = json::array{json::object{{"user_id", guest_id}},
                                  json::object{{"name", "Dott. Neri"}, {"email", "neri@example.org"}}};
  // The event the guest is invited to; the next one has no attendees, so only the owner may see
  // it.
  std::int64_t invited = made(server->post("/calendar/events", body, owner));
  std::int64_t hidden = made(server->post(
      "/calendar/events", timed(private_cal, "Solo mio", "2026-06-01T10:00:00Z", "2026-06-01T11:00:00Z"), owner));
  std::string cal = "/calendar/calendars/" + std::to_string(private_cal);
  // Each of them gets 404, not 403, even the guest invited to another event of the same calendar,
  // so the reply never shows that the calendar or event exists.
  for (const std::string& other : {reader, guest, admin}) {
    EXPECT_EQ(server->get(cal, other).status, 404);
    EXPECT_EQ(server->get("/calendar/events/" + std::to_string(hidden), other).status, 404);
  }
  // Not even a superuser reaches another person's private calendar.
  EXPECT_EQ(server->put("/calendar/events/" + std::to_string(hidden), {{"title", "x"}, {"version", 1}}, admin).status,
            404);
  EXPECT_EQ(server->del(cal, admin).status, 404);
  // The invited user reads his event (attendees and all) but edits nothing, and sees only it.
  json::object seen = event(invited, guest);
  // Being invited grants reading only: can_edit is false for the guest.
  EXPECT_EQ(seen.at("can_edit"), false);
  EXPECT_EQ(seen.at("calendar_name"), "Mio");
  ASSERT_EQ(seen.at("attendees").as_array().size(), 2u);
  // Attendees keep the order they were sent in, and a linked user's answer starts as NEEDS-ACTION.
  EXPECT_EQ(seen.at("attendees").at(0).at("status"), "NEEDS-ACTION");
  // The external attendee has a null user_id.
  EXPECT_EQ(seen.at("attendees").at(1).at("user_id"), nullptr);
  EXPECT_EQ(agenda(guest, "2026-06-01T00:00:00Z", "2026-06-02T00:00:00Z"),
            (std::vector<std::string>{"2026-06-01T08:00 Visita riservata"}));
  // The reader holds calendar.event.read but sees nothing of the private calendar in the agenda.
  EXPECT_EQ(agenda(reader, "2026-06-01T00:00:00Z", "2026-06-02T00:00:00Z"), std::vector<std::string>{});
  // The owner sees both events of the day, invited and not.
  EXPECT_EQ(agenda(owner, "2026-06-01T00:00:00Z", "2026-06-02T00:00:00Z").size(), 2u);
}

TEST_F(Calendar, ExpansionIsCappedWithAClearMessage) {
  // An open-ended hourly series: with no COUNT or UNTIL, every range after its start is full of
  // occurrences.
  std::int64_t hourly = made(
      server->post("/calendar/events",
                   timed(company_cal, "Ronda", "2027-01-01T00:00:00Z", "2027-01-01T00:10:00Z", "FREQ=HOURLY"), owner));
  // From 2027-01-01 to 2028-02-06 is 365 + 31 + 5 = 401 days, one past the 400-day limit the
  // message names, so the range is refused before anything is expanded.
  auto too_long = server->get("/calendar/events?from=2027-01-01T00:00:00Z&to=2028-02-06T00:00:00Z", owner);
  EXPECT_EQ(too_long.status, 400);
  EXPECT_NE(too_long.json().at("message").as_string().find("400 giorni"), std::string::npos);
  // From 2027-01-01 to 2027-10-01 is 273 days, within the day limit, but the hourly series gives
  // 273 × 24 = 6552 occurrences, and the refusal names that cause instead.
  auto too_many = server->get("/calendar/events?from=2027-01-01T00:00:00Z&to=2027-10-01T00:00:00Z", owner);
  EXPECT_EQ(too_many.status, 400);
  EXPECT_EQ(too_many.error(), "too_many_occurrences");
  // Within the cap a short page says how many occurrences the range holds.
  auto page = server->get("/calendar/events?from=2027-01-01T00:00:00Z&to=2027-01-02T00:00:00Z&limit=3", owner);
  EXPECT_EQ(page.json().as_array().size(), 3u);
  EXPECT_EQ(page.headers["x-total-count"], "24");
  // A range whose end comes before its start is refused, and so is one without from.
  EXPECT_EQ(server->get("/calendar/events?from=2027-01-02T00:00:00Z&to=2027-01-01T00:00:00Z", owner).status, 400);
  EXPECT_EQ(server->get("/calendar/events?to=2027-01-01T00:00:00Z", owner).status, 400);
  // Deleting the series matters: left open-ended on the shared calendar, it would put hourly
  // occurrences into the February–April 2027 agendas of the series test.
  EXPECT_EQ(server->del("/calendar/events/" + std::to_string(hourly), owner).status, 204);
}

TEST_F(Calendar, BadEventsAreRefusedAndChangeNothing) {
  // Each body breaks exactly one rule: empty title, end before start, unknown frequency, minutely
  // frequency, start without a zone offset, all-day start not at midnight, unknown time zone,
  // malformed attendee email, calendar not found.
  const json::object bad[] = {
      timed(company_cal, "", "2026-07-01T08:00:00Z", "2026-07-01T09:00:00Z"),
      timed(company_cal, "Rovescio", "2026-07-01T09:00:00Z", "2026-07-01T08:00:00Z"),
      timed(company_cal, "Regola", "2026-07-01T08:00:00Z", "2026-07-01T09:00:00Z", "FREQ=SOMETIMES"),
      timed(company_cal, "Ogni minuto", "2026-07-01T08:00:00Z", "2026-07-01T09:00:00Z", "FREQ=MINUTELY"),
      timed(company_cal, "Ora locale", "2026-07-01T08:00", "2026-07-01T09:00:00Z"),
      {{"calendar_id", company_cal},
       {"title", "Mezza giornata"},
       {"all_day", true},
       {"start_at", "2026-07-01T12:00:00Z"},
       {"end_at", "2026-07-02T00:00:00Z"}},
      {{"calendar_id", company_cal},
       {"title", "Fuso"},
       {"start_at", "2026-07-01T08:00:00Z"},
       {"end_at", "2026-07-01T09:00:00Z"},
       {"time_zone", "Mars/Olympus"}},
      {{"calendar_id", company_cal},
       {"title", "Ospite"},
       {"start_at", "2026-07-01T08:00:00Z"},
       {"end_at", "2026-07-01T09:00:00Z"},
       {"attendees", json::array{json::object{{"email", "non un indirizzo"}}}}},
      timed(999999, "Altrove", "2026-07-01T08:00:00Z", "2026-07-01T09:00:00Z"),
  };
  // The serialized body is printed on failure to show which rule was not enforced.
  for (const auto& body : bad)
    EXPECT_EQ(server->post("/calendar/events", body, owner).status, 400) << json::serialize(body);
  // The day is empty, so none of the refused bodies left a partial event behind.
  EXPECT_EQ(agenda(owner, "2026-07-01T00:00:00Z", "2026-07-02T00:00:00Z"), std::vector<std::string>{});

  // Another company's calendar and events are not found.
  std::string out;
  // The CLI's first output line is the new company's id, passed on to user_with as --company-id.
  ASSERT_EQ(server->cli({"company", "add", "Calendari Altrui S.r.l."}, "", &out), 0) << out;
  // Full editor rights, but in the other company.
  std::string stranger = server->user_with("cal-stranger", kEditor, {"--company-id", out.substr(0, out.find('\n'))});
  std::int64_t ours = made(server->post(
      "/calendar/events", timed(company_cal, "Nostro", "2026-07-02T08:00:00Z", "2026-07-02T09:00:00Z"), owner));
  // Reading, fetching and deleting across companies all answer 404, as for a record that does not
  // exist.
  EXPECT_EQ(server->get("/calendar/calendars/" + std::to_string(company_cal), stranger).status, 404);
  EXPECT_EQ(server->get("/calendar/events/" + std::to_string(ours), stranger).status, 404);
  EXPECT_EQ(server->del("/calendar/events/" + std::to_string(ours), stranger).status, 404);
  // Creating on our calendar gives 400, not 404: the calendar_id in the body is refused as an
  // invalid field.
  EXPECT_EQ(server
                ->post("/calendar/events",
                       timed(company_cal, "Intruso", "2026-07-02T08:00:00Z", "2026-07-02T09:00:00Z"), stranger)
                .status,
            400);
  // The stranger's agenda for the day with our event is empty.
  EXPECT_EQ(agenda(stranger, "2026-07-02T00:00:00Z", "2026-07-03T00:00:00Z"), std::vector<std::string>{});
  // Without the read permission nothing of the calendar answers.
  std::string nobody = server->user_with("cal-nobody", {});
  // Without calendar.event.read even listing calendars or events is refused with 403.
  EXPECT_EQ(server->get("/calendar/calendars", nobody).status, 403);
  EXPECT_EQ(server->get("/calendar/events?from=2026-07-02T00:00:00Z&to=2026-07-03T00:00:00Z", nobody).status, 403);
}

// Addresses, links and names travel in the .ics as they stand: a line break there would write a
// property of its own (another ATTENDEE whom a scheduling server would mail, an ATTACH, a VALARM).
TEST_F(Calendar, LineBreaksInAddressesAndLinksAreRefusedAndNeverWritten) {
  // Wraps one attendee in an otherwise valid body, so each case below fails only on that attendee.
  auto with_attendee = [](json::object attendee) {
    json::object body = timed(company_cal, "Iniezione", "2026-08-03T08:00:00Z", "2026-08-03T09:00:00Z");
    body["attendees"] = json::array{std::move(attendee)};
    return body;
  };
  json::object bad_url = timed(company_cal, "Iniezione", "2026-08-03T08:00:00Z", "2026-08-03T09:00:00Z");
  // A carriage return and line feed in the link, followed by text shaped like another property.
  bad_url["url"] = "https://example.org/\r\nATTACH:https://evil.example/x";
  struct Case {
    json::object body;
    const char* field;
  };
  // Five attendee cases: a line break in the email, a line break in the name, a ";" parameter
  // glued to the email, a doubled "@", an empty domain. The last case is the link. Each names the
  // field the refusal must point to.
  const Case cases[] = {
      {with_attendee({{"name", "Rossi"}, {"email", "rossi@example.org\r\nATTENDEE:mailto:capo@example.org"}}),
       "attendees"},
      {with_attendee({{"name", "Rossi\r\nEND:VEVENT"}, {"email", "rossi@example.org"}}), "attendees"},
      {with_attendee({{"name", "Rossi"}, {"email", "rossi@example.org;RSVP=TRUE"}}), "attendees"},
      {with_attendee({{"email", "due@@example.org"}}), "attendees"},
      {with_attendee({{"email", "rossi@"}}), "attendees"},
      {bad_url, "url"},
  };
  for (const auto& [body, field] : cases) {
    auto r = server->post("/calendar/events", body, owner);
    EXPECT_EQ(r.status, 400) << json::serialize(body);
    // details.field tells the client which input to fix, here "attendees" or "url".
    EXPECT_EQ(r.json().at("details").at("field"), field) << r.body;
  }
  // None of the refused bodies was stored.
  EXPECT_EQ(agenda(owner, "2026-08-03T00:00:00Z", "2026-08-04T00:00:00Z"), std::vector<std::string>{});

  // Values stored before these checks (or written past them) still leave the export clean, and an
  // attendee known by name alone goes with its name.
  json::object body = timed(company_cal, "Vecchi dati", "2026-08-04T08:00:00Z", "2026-08-04T09:00:00Z");
  body["url"] = "https://example.org/verbale";
  body["attendees"] = json::array{json::object{{"name", "Rossi"}, {"email", "rossi@example.org"}},
                                  json::object{{"name", "Ing. Bianchi; \"capo\""}}};
  std::int64_t id = made(server->post("/calendar/events", body, owner));
  // Puts a line break followed by an extra ATTENDEE line into one stored email.
  server->sql("UPDATE calendar_attendee SET email = ? WHERE event_id = ? AND name = 'Rossi'",
              {std::string("rossi@example.org\r\nATTENDEE:mailto:capo@example.org"), id});
  // Puts a line break, a VALARM opening and an ATTACH line into the stored link.
  server->sql("UPDATE calendar_event SET url = ? WHERE id = ?",
              {std::string("https://example.org/\r\nBEGIN:VALARM\r\nATTACH:https://evil.example/x"), id});
  auto ics = server->get("/calendar/events/" + std::to_string(id) + "/ics", owner);
  ASSERT_EQ(ics.status, 200) << ics.body;
  // iCalendar folds long lines as CRLF followed by a space. Removing those three characters
  // rebuilds each logical line before the lines are checked one by one.
  std::string text = ics.body;  // long lines are folded: joined back first
  // After an erase the search restarts at the same position, since the text that moved up may
  // begin another fold.
  for (std::size_t at = text.find("\r\n "); at != std::string::npos; at = text.find("\r\n ", at)) text.erase(at, 3);
  std::vector<std::string> lines;
  // Splits on CRLF. A last line with no CRLF after it runs to the end of the text.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 2;
  }
  int attendees = 0;
  for (const auto& line : lines) {
    // A bare line feed left inside a line would also start a new property for a lenient reader.
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    // The broken link leaves no URL line at all, along with no ATTACH and no VALARM.
    EXPECT_FALSE(line.starts_with("ATTACH") || line.starts_with("BEGIN:VALARM") || line.starts_with("URL")) << ics.body;
    if (line.starts_with("ATTENDEE")) {
      ++attendees;
      // Each ATTENDEE carries its name as CN and a urn:uuid address in place of a mail address.
      EXPECT_NE(line.find("CN="), std::string::npos) << line;
      EXPECT_NE(line.find(":urn:uuid:"), std::string::npos) << line;
    }
  }
  // Two ATTENDEE lines, no more: the stored line break created no third one.
  EXPECT_EQ(attendees, 2) << ics.body;  // both by name: Rossi's broken address is left out
  // The address written after the stored line break appears nowhere in the file.
  EXPECT_EQ(ics.body.find("capo@example.org"), std::string::npos) << ics.body;
}

// A series whose rule cannot be expanded cheaply never costs the others their calendar.
TEST_F(Calendar, ASeriesFromLongAgoNeitherSlowsNorBreaksTheList) {
  // An hourly series from 1900 whose occurrences still fall in 2031.
  std::int64_t watch = made(server->post(
      "/calendar/events",
      timed(company_cal, "Ronda dal 1900", "1900-01-01T08:00:00Z", "1900-01-01T08:05:00Z", "FREQ=HOURLY"), owner));
  // A one-off event in the same day, to show the list keeps it whatever happens to the series.
  std::int64_t meeting = made(server->post(
      "/calendar/events", timed(company_cal, "Riunione", "2031-05-06T08:00:00Z", "2031-05-06T09:00:00Z"), owner));
  std::vector<std::string> day = agenda(owner, "2031-05-06T00:00:00Z", "2031-05-07T00:00:00Z");
  // 24 hourly occurrences plus the meeting make 25.
  EXPECT_EQ(day.size(), 25u);
  EXPECT_NE(std::find(day.begin(), day.end(), "2031-05-06T08:00 Riunione"), day.end());
  // The last hourly start of the day, 23:00, shows the day was expanded to its end.
  EXPECT_NE(std::find(day.begin(), day.end(), "2031-05-06T23:00 Ronda dal 1900"), day.end());

  // A rule that could only be walked from its start, step by step, is refused when saved...
  auto refused = server->post(
      "/calendar/events",
      timed(company_cal, "Ogni 5 ore", "1900-01-01T08:00:00Z", "1900-01-01T08:05:00Z", "FREQ=HOURLY;INTERVAL=5"),
      owner);
  EXPECT_EQ(refused.status, 400) << refused.body;
  EXPECT_EQ(refused.json().at("details").at("field"), "rrule");
  // ... and one stored all the same is left out of the reply alone, which says so.
  server->sql("UPDATE calendar_event SET rrule = 'FREQ=HOURLY;INTERVAL=5' WHERE id = ?", {watch});
  auto list = server->get("/calendar/events?from=2031-05-06T00:00:00Z&to=2031-05-07T00:00:00Z", owner);
  ASSERT_EQ(list.status, 200) << list.body;
  // Only the meeting is listed, so the unexpandable series drops out alone and the request still
  // answers 200.
  ASSERT_EQ(list.json().as_array().size(), 1u) << list.body;
  EXPECT_EQ(list.json().at(0).at("event_id"), meeting);
  // x-warnings holds a JSON array of strings, one per series left out, naming it by its title in
  // «».
  json::value warnings = json::parse(list.headers["x-warnings"]);
  ASSERT_EQ(warnings.as_array().size(), 1u);
  EXPECT_NE(warnings.at(0).as_string().find("«Ronda dal 1900»"), std::string::npos) << warnings;
  // Removes both so the 1900 series adds no occurrences to other tests' 2031 ranges.
  for (std::int64_t id : {watch, meeting})
    EXPECT_EQ(server->del("/calendar/events/" + std::to_string(id), owner).status, 204);
}

TEST_F(Calendar, ASeriesEndingOnADayKeepsThatDay) {
  // "Until 15 January" of a daily 09:00 in Rome: the 15th is the last occurrence, whatever the zone.
  for (const char* zone : {"Europe/Rome", "America/New_York", "Pacific/Auckland"}) {
    // 08:00 UTC on 13 January, with a date-only UNTIL of the 15th.
    json::object body =
        timed(company_cal, "Turno", "2031-01-13T08:00:00Z", "2031-01-13T09:00:00Z", "FREQ=DAILY;UNTIL=20310115");
    // The same instants under three zones: 08:00 UTC is 09:00 in Rome, 03:00 in New York and 21:00
    // in Auckland, each on the 13th, 14th and 15th.
    body["time_zone"] = zone;
    auto r = server->post("/calendar/events", body, owner);
    ASSERT_EQ(r.status, 201) << r.body;
    // The rule as the server stored it, which can differ from the one sent.
    std::string rule(r.json().at("event").at("rrule").as_string());
    // A date-only UNTIL beside a timed start is rewritten as a UTC time ending in "Z".
    EXPECT_TRUE(rule.ends_with("Z")) << zone << " " << rule;  // a time in UTC beside a timed start
    // Limited to the shared calendar and then filtered by event id, so other events in the range
    // are not counted.
    auto list = server->get("/calendar/events?from=2031-01-10T00:00:00Z&to=2031-01-20T00:00:00Z&calendar_ids=" +
                                std::to_string(company_cal),
                            owner);
    std::vector<std::string> days;
    json::value occurrences = list.json();
    for (const auto& o : occurrences.as_array())
      if (o.at("event_id") == r.json().at("event").at("id")) days.push_back(std::string(o.at("start_at").as_string()));
    // Three starts, the 13th through the 15th, in every zone: the 15th is not cut off.
    EXPECT_EQ(days.size(), 3u) << zone << " " << rule;
    EXPECT_EQ(server->del("/calendar/events/" + std::to_string(r.json().at("event").at("id").as_int64()), owner).status,
              204);
  }
  // An all-day series keeps a date.
  auto holiday = server->post("/calendar/events",
                              {{"calendar_id", company_cal},
                               {"title", "Ferie"},
                               {"all_day", true},
                               {"start_at", "2031-01-13T00:00:00Z"},
                               {"end_at", "2031-01-14T00:00:00Z"},
                               {"rrule", "FREQ=DAILY;UNTIL=20310115T120000Z"}},
                              owner);
  ASSERT_EQ(holiday.status, 201) << holiday.body;
  // For an all-day series the UNTIL is stored as a date only, its time dropped.
  EXPECT_EQ(holiday.json().at("event").at("rrule"), "FREQ=DAILY;UNTIL=20310115");
  EXPECT_EQ(
      server->del("/calendar/events/" + std::to_string(holiday.json().at("event").at("id").as_int64()), owner).status,
      204);
}

TEST_F(Calendar, UpdateAndDeleteEachWorkOnTheirOwn) {
  // Each of these two users may read and one other thing, to show that update and delete rights
  // are checked apart.
  std::string updater = server->user_with("cal-updater", {"calendar.event.read", "calendar.event.update"});
  std::string deleter = server->user_with("cal-deleter", {"calendar.event.read", "calendar.event.delete"});
  auto made_event = server->post("/calendar/events",
                                 timed(company_cal, "Di tutti", "2026-09-01T08:00:00Z", "2026-09-01T09:00:00Z"), owner);
  std::int64_t id = made(made_event);
  std::string path = "/calendar/events/" + std::to_string(id);
  // The version from the creation reply; a stale version is answered with 409, as the series test
  // shows.
  auto changed =
      server->put(path, {{"title", "Cambiato"}, {"version", made_event.json().at("event").at("version")}}, updater);
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(changed.json().at("can_edit"), true);
  // Updating does not grant deleting.
  EXPECT_EQ(server->del(path, updater).status, 403);
  // Deleting does not grant updating, even with the current version.
  EXPECT_EQ(server->put(path, {{"title", "No"}, {"version", changed.json().at("event").at("version")}}, deleter).status,
            403);
  // Nor does updating grant creating.
  EXPECT_EQ(server
                ->post("/calendar/events", timed(company_cal, "Nuovo", "2026-09-02T08:00:00Z", "2026-09-02T09:00:00Z"),
                       updater)
                .status,
            403);
  EXPECT_EQ(server->del(path, deleter).status, 204);
  // After the delete even the owner gets 404.
  EXPECT_EQ(server->get(path, owner).status, 404);
}

TEST_F(Calendar, EditingOneOccurrenceTheFollowingOnesOrTheWholeSeries) {
  // Mondays at 09:00 in Rome (08:00 UTC in winter), six times.
  std::int64_t series = made(server->post(
      "/calendar/events",
      timed(company_cal, "Riunione", "2027-02-01T08:00:00Z", "2027-02-01T09:00:00Z", "FREQ=WEEKLY;COUNT=6"), owner));
  std::string path = "/calendar/events/" + std::to_string(series);
  const char* from = "2027-01-25T00:00:00Z";
  const char* to = "2027-04-01T00:00:00Z";

  // This occurrence: the third moves to 10:00 on its own.
  auto moved = server->put(path,
                           {{"scope", "this"},
                            {"occurrence_start", "2027-02-15T08:00:00Z"},
                            {"version", 1},
                            {"title", "Riunione spostata"},
                            {"start_at", "2027-02-15T09:00:00Z"},
                            {"end_at", "2027-02-15T10:00:00Z"}},
                           owner);
  ASSERT_EQ(moved.status, 200) << moved.body;
  // The reply is a separate record whose recurrence_id is the original start; its own id is kept
  // to delete it later.
  EXPECT_EQ(moved.json().at("event").at("recurrence_id"), "2027-02-15T08:00:00.000Z");
  std::int64_t moved_id = moved.json().at("event").at("id").as_int64();
  // Leaving one out.
  ASSERT_EQ(server->post(path + "/exclude", {{"occurrence_start", "2027-02-08T08:00:00Z"}}, owner).status, 200);
  // A time thirty minutes off any occurrence start matches nothing and is refused.
  EXPECT_EQ(server->post(path + "/exclude", {{"occurrence_start", "2027-02-08T08:30:00Z"}}, owner).status, 400);
  // 8 February is gone and 15 February shows the moved time and title.
  EXPECT_EQ(agenda(owner, from, to),
            (std::vector<std::string>{"2027-02-01T08:00 Riunione", "2027-02-15T09:00 Riunione spostata",
                                      "2027-02-22T08:00 Riunione", "2027-03-01T08:00 Riunione",
                                      "2027-03-08T08:00 Riunione"}));

  // This and the following: from 1 March at 11:00 under a new name; the earlier ones stay.
  std::int64_t version = event(series, owner).at("event").at("version").as_int64();
  // scope "following" ends the series before 1 March and starts a new series there at the new time
  // and title.
  auto split = server->put(path,
                           {{"scope", "following"},
                            {"occurrence_start", "2027-03-01T08:00:00Z"},
                            {"version", version},
                            {"title", "Riunione (nuovo orario)"},
                            {"start_at", "2027-03-01T10:00:00Z"},
                            {"end_at", "2027-03-01T11:00:00Z"}},
                           owner);
  ASSERT_EQ(split.status, 200) << split.body;
  // The new series counts only what was left of the six: 1 and 8 March, hence COUNT=2.
  EXPECT_EQ(split.json().at("event").at("rrule"), "FREQ=WEEKLY;COUNT=2");
  EXPECT_EQ(agenda(owner, from, to),
            (std::vector<std::string>{"2027-02-01T08:00 Riunione", "2027-02-15T09:00 Riunione spostata",
                                      "2027-02-22T08:00 Riunione", "2027-03-01T10:00 Riunione (nuovo orario)",
                                      "2027-03-08T10:00 Riunione (nuovo orario)"}));

  // All: a new title for the series; the occurrence changed on its own keeps its own.
  version = event(series, owner).at("event").at("version").as_int64();
  // Without a scope the update applies to the whole series.
  ASSERT_EQ(server->put(path, {{"version", version}, {"title", "Riunione di reparto"}}, owner).status, 200);
  // The version just used is now stale, so a second write with it is refused with 409.
  EXPECT_EQ(server->put(path, {{"version", version}, {"title", "Tardi"}}, owner).status, 409);
  // The series' new title reaches 1 and 22 February, while 15 February keeps the title it got on
  // its own.
  EXPECT_EQ(agenda(owner, from, "2027-02-28T00:00:00Z"),
            (std::vector<std::string>{"2027-02-01T08:00 Riunione di reparto", "2027-02-15T09:00 Riunione spostata",
                                      "2027-02-22T08:00 Riunione di reparto"}));

  // Deleting the occurrence changed on its own leaves its date empty; deleting the series the rest.
  EXPECT_EQ(server->del("/calendar/events/" + std::to_string(moved_id), owner).status, 204);
  // Deleting the moved occurrence leaves 15 February empty; the series does not come back at its
  // usual time.
  EXPECT_EQ(agenda(owner, from, "2027-02-28T00:00:00Z"),
            (std::vector<std::string>{"2027-02-01T08:00 Riunione di reparto", "2027-02-22T08:00 Riunione di reparto"}));
  // Deletes from 22 February on, leaving only 1 February, since the 8th was already excluded.
  EXPECT_EQ(server->del(path + "?scope=following&occurrence_start=2027-02-22T08:00:00Z", owner).status, 204);
  EXPECT_EQ(agenda(owner, from, "2027-02-28T00:00:00Z"),
            (std::vector<std::string>{"2027-02-01T08:00 Riunione di reparto"}));
  // As a file for other calendar programs: the series, with its rule cut short and its exclusion.
  auto ics = server->get(path + "/ics", owner);
  ASSERT_EQ(ics.status, 200);
  // The cut ends one second before the 22 February 08:00 UTC start, so that occurrence is out and
  // the rule carries an UNTIL instead of its COUNT.
  EXPECT_NE(ics.body.find("RRULE:FREQ=WEEKLY;UNTIL=20270222T075959Z"), std::string::npos) << ics.body;
  // The exclusion is written in the series' zone: 08:00 UTC on 8 February is 09:00 in Rome in
  // winter.
  EXPECT_NE(ics.body.find("EXDATE;TZID=Europe/Rome:20270208T090000"), std::string::npos) << ics.body;
  // The file export demands the same read permission as the API.
  EXPECT_EQ(server->get(path + "/ics", server->user_with("cal-nosy", {})).status, 403);
  EXPECT_EQ(server->del(path, owner).status, 204);
  EXPECT_EQ(server->get(path, owner).status, 404);
  // Deleting the series leaves the split-off series' 1 and 8 March occurrences.
  EXPECT_EQ(agenda(owner, from, to).size(), 2u) << "the split-off series is a series of its own";
}

TEST_F(Calendar, TimedSeriesKeepTheirWallClockAndAllDayEventsTheirDates) {
  // Four days from 24 March 2028 at 09:00 Rome time; the series' zone is Rome, as the EXDATE in
  // the series test shows for an event sent without one.
  made(server->post(
      "/calendar/events",
      timed(company_cal, "Apertura", "2028-03-24T08:00:00Z", "2028-03-24T08:30:00Z", "FREQ=DAILY;COUNT=4"), owner));
  // Rome moves to summer time on Sunday 26 March 2028, so 09:00 local goes from 08:00 to 07:00
  // UTC. "apertura" also matches the title "Apertura" in the q search.
  EXPECT_EQ(agenda(owner, "2028-03-24T00:00:00Z", "2028-03-28T00:00:00Z", "&q=apertura"),
            (std::vector<std::string>{"2028-03-24T08:00 Apertura", "2028-03-25T08:00 Apertura",
                                      "2028-03-26T07:00 Apertura", "2028-03-27T07:00 Apertura"}));
  // Two whole days, 31 March and 1 April, with the end taken as the start of 2 April.
  made(server->post("/calendar/events",
                    {{"calendar_id", company_cal},
                     {"title", "Inventario"},
                     {"all_day", true},
                     {"start_at", "2028-03-31T00:00:00Z"},
                     {"end_at", "2028-04-02T00:00:00Z"}},
                    owner));
  // A query for 1 April alone still finds the event that began the day before.
  auto r = server->get("/calendar/events?from=2028-04-01T00:00:00Z&to=2028-04-02T00:00:00Z&q=inventario", owner);
  json::value list = r.json();
  ASSERT_EQ(list.as_array().size(), 1u);
  // The occurrence keeps its stored start and end and is not clipped to the requested range.
  EXPECT_EQ(list.at(0).at("start_at"), "2028-03-31T00:00:00.000Z");
  EXPECT_EQ(list.at(0).at("end_at"), "2028-04-02T00:00:00.000Z");
  EXPECT_EQ(list.at(0).at("all_day"), true);
  // Hiding every calendar hides every event.
  EXPECT_EQ(agenda(owner, "2028-03-24T00:00:00Z", "2028-04-02T00:00:00Z", "&calendar_ids=0"),
            std::vector<std::string>{});
}

TEST_F(Calendar, DeletingACalendarTakesItsEventsAndIsAudited) {
  // A hex color is accepted.
  std::int64_t cal = made(server->post("/calendar/calendars", {{"name", "Temporaneo"}, {"color", "#ca8a04"}}, owner));
  // A CALDAV sync mode is refused when the calendar is created.
  EXPECT_EQ(server->post("/calendar/calendars", {{"name", "Remoto"}, {"sync_mode", "CALDAV"}}, owner).status, 400);
  // A color name rather than a hex value is refused.
  EXPECT_EQ(server->post("/calendar/calendars", {{"name", "Colore"}, {"color", "rosso"}}, owner).status, 400);
  // An open-ended daily series on the calendar about to be deleted.
  made(server->post("/calendar/events",
                    timed(cal, "Da buttare", "2027-05-03T08:00:00Z", "2027-05-03T09:00:00Z", "FREQ=DAILY"), owner));
  // The reader lacks calendar.calendar.delete and is refused.
  EXPECT_EQ(server->del("/calendar/calendars/" + std::to_string(cal), reader).status, 403);
  EXPECT_EQ(server->del("/calendar/calendars/" + std::to_string(cal), owner).status, 204);
  EXPECT_EQ(server->get("/calendar/calendars/" + std::to_string(cal), owner).status, 404);
  // The open-ended series went with its calendar: none of its occurrences remain.
  EXPECT_EQ(agenda(owner, "2027-05-03T00:00:00Z", "2027-05-04T00:00:00Z"), std::vector<std::string>{});
  // The audit rows for this calendar, oldest first.
  auto audit = server->sql(
      "SELECT operation FROM audit_log WHERE app = 'calendar' AND model = 'Calendar' AND object_id = ? ORDER BY id",
      {cal});
  // Two rows, of which the later one, checked next, records the delete.
  ASSERT_EQ(audit.rows.size(), 2u);
  EXPECT_EQ(audit.rows[1].text(0), "DELETE");
}

TEST_F(Calendar, AttachmentsFollowTheEventNotTheArchive) {
  std::int64_t guest_id = server->get("/auth/me", guest).json().at("id").as_int64();
  // On the private calendar, so only the owner and the invited guest may reach the event.
  json::object body = timed(private_cal, "Perizia", "2027-06-07T08:00:00Z", "2027-06-07T09:00:00Z");
  body["attendees"] = json::array{json::object{{"user_id", guest_id}}};
  std::int64_t id = made(server->post("/calendar/events", body, owner));
  std::string path = "/calendar/events/" + std::to_string(id);
  // Multipart upload with no extra form fields; the reply carries the event's attachment list.
  auto up = server->upload(path + "/attachments", {}, "perizia.pdf", "%PDF-1.4 perizia", owner);
  ASSERT_EQ(up.status, 201) << up.body;
  json::value attachments = up.json().at("attachments");
  ASSERT_EQ(attachments.as_array().size(), 1u);
  EXPECT_EQ(attachments.at(0).at("file_name"), "perizia.pdf");
  std::string file = path + "/attachments/" + std::to_string(attachments.at(0).at("id").as_int64());
  auto listed = server->get("/calendar/events?from=2027-06-07T00:00:00Z&to=2027-06-08T00:00:00Z", owner).json();
  // The agenda reports how many attachments each occurrence's event has.
  EXPECT_EQ(listed.at(0).at("attachments_count"), 1);

  // The invited user downloads it; nobody reaches it through the archive, which lists it to no one.
  auto got = server->get(file + "/download", guest);
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "%PDF-1.4 perizia");
  // The reader is answered 404, as if the file did not exist.
  EXPECT_EQ(server->get(file + "/download", reader).status, 404);
  // Reading an event does not grant adding to it: the guest's upload is refused.
  EXPECT_EQ(server->upload(path + "/attachments", {}, "altro.pdf", "x", guest).status, 403);
  // A user who may read documents and calendar events.
  std::string archivist = server->user_with("cal-archivist", {"documenti.documento.read", "calendar.event.read"});
  // Attachments are stored as document rows linked to the event (see the SQL below), yet the
  // documents list shows none of them.
  EXPECT_EQ(server->get("/documenti/documenti", archivist).json().as_array().size(), 0u);
  // Fetching the attachment by its id through the documents API answers 404.
  EXPECT_EQ(server
                ->get("/documenti/documenti/" + std::to_string(attachments.at(0).at("id").as_int64()) + "/download",
                      archivist)
                .status,
            404);

  // Removing the attachment, or the event, removes the record and its file.
  auto second = server->upload(path + "/attachments", {}, "foto.jpg", "jpeg bytes", owner);
  ASSERT_EQ(second.status, 201);
  // Removing one attachment answers 200 with the list that remains.
  auto removed = server->del(file, owner);
  ASSERT_EQ(removed.status, 200) << removed.body;
  EXPECT_EQ(removed.json().at("attachments").as_array().size(), 1u);
  EXPECT_EQ(server->get(file + "/download", owner).status, 404);
  // The storage key of the remaining attachment, found by the event id and entity type.
  auto key = server->sql(
      "SELECT file_key FROM documenti_documento WHERE entity_id = ? AND entity_type = 'calendar_event'", {id});
  ASSERT_EQ(key.rows.size(), 1u);
  // Files live under the server's state directory in "documents", named by that key.
  std::string on_disk = server->state_dir() + "/documents/" + key.first().text(0);
  // The file exists before the event is deleted, so its absence later is due to the delete.
  EXPECT_TRUE(std::filesystem::exists(on_disk)) << on_disk;
  // Deleting the event takes its attachment rows and files along.
  EXPECT_EQ(server->del(path, owner).status, 204);
  EXPECT_EQ(
      server->sql("SELECT id FROM documenti_documento WHERE entity_type = 'calendar_event' AND entity_id = ?", {id})
          .rows.size(),
      0u);
  // The stored file is gone from disk too, not only its row.
  EXPECT_FALSE(std::filesystem::exists(on_disk));
}

}  // namespace
}  // namespace keldra::test
