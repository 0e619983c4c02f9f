// Attendance over HTTP on the demo company (its work zones): punching in and out, the rule that
// entries and exits alternate, zone checks, bad positions, who sees which punches, void and delete.
#include <set>

#include "api/harness.hpp"
#include "core/clock.hpp"

namespace keldra::test {
namespace {

// The demo zone of AR#P101 (radius 60 m) and a metre of latitude in degrees.
constexpr double kLat = 45.3965, kLon = 11.9281;
// Degrees of latitude per metre, taking 111,195 m to a degree: at(200) moves the position 200 /
// 111,195 ≈ 0.0018 degrees north.
constexpr double kMetre = 1.0 / 111'195.0;

// An ordinary puncher: may create punches and read them, but not manage, void or delete them.
const std::vector<std::string> kPuncher = {"timesheet.punch.create", "timesheet.punch.read"};

// One server for the whole suite; every test makes users with names of its own, because punches
// and users stay in the shared database from one test to the next.
class Timesheet : public ::testing::Test {
 public:
  // When Postgres is wanted but not reachable the server stays null and SetUp skips each test;
  // otherwise the manager token and the location map, keyed by code from one listing of up to 200,
  // are filled once for every test.
  static void SetUpTestSuite() {
    if (postgres_wanted() && !postgres_available()) return;
    server = new TestServer(TestServer::Options{{}, true});
    manager = server->user_with("ts-manager", {"timesheet.punch.create", "timesheet.punch.manage", "timesheet.punch.read"});
    json::value listed = server->get("/timesheet/locations?limit=200", manager).json();
    for (const auto& l : listed.as_array())
      locations[std::string(l.at("code").as_string())] = l.as_object();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (!server) GTEST_SKIP() << "KELDRA_TEST_PG is not set";
  }

 protected:
  // A DESKTOP position north_m metres due north of the AR#P101 centre at the same longitude, with
  // the given accuracy: at(0) lies at the centre, at(200) well outside the 60 m radius.
  static json::object at(double north_m, double accuracy_m = 5) {
    return {{"latitude", kLat + north_m * kMetre}, {"longitude", kLon}, {"accuracy_m", accuracy_m}, {"client_kind", "DESKTOP"}};
  }
  // The body is taken by value, so adding kind leaves the caller's object as it was.
  static Reply punch(const std::string& token, const char* kind, json::object body) {
    body["kind"] = kind;
    return server->post("/timesheet/punch", body, token);
  }
  // Moves a punch back in time, as if taken `minutes` ago: the server's clock stamps every punch.
  static void age(const Reply& punched, int minutes) {
    // Rewrites punched_at in the database to now minus minutes × 60,000 ms (90 minutes gives
    // 5,400,000 ms), which lets a later punch pass the one-minute spacing and the alternation
    // checks.
    server->sql("UPDATE timesheet_punch SET punched_at = ? WHERE id = ?",
                {utc_iso(now_unix_millis() - minutes * 60'000LL), punched.json().at("id").as_int64()});
  }
  // The numeric id of the token's user, read from /auth/me, for the user_id filter of the punch
  // list.
  static std::int64_t user_id(const std::string& token) { return server->get("/auth/me", token).json().at("id").as_int64(); }

  static inline TestServer* server = nullptr;
  static inline std::string manager;
  static inline std::map<std::string, json::object> locations;
};

TEST_F(Timesheet, LocationsTakeTheNearestPositionedAncestor) {
  // AR#P101 has its own position, radius and tag; LI#L001 has none of its own and takes latitude
  // and geo_from from its nearest positioned ancestor, AR#P101, while AR#P102 takes them from
  // LO#PDV001.
  EXPECT_EQ(locations.at("AR#P101").at("own_geo"), true);
  EXPECT_EQ(locations.at("AR#P101").at("radius_m"), 60);
  EXPECT_EQ(locations.at("AR#P101").at("nfc_tag"), "04A224B2C35E80");
  const auto& line = locations.at("LI#L001");
  EXPECT_EQ(line.at("own_geo"), false);
  EXPECT_EQ(line.at("geo_from"), "AR#P101 Pretrattamento");
  EXPECT_EQ(line.at("latitude"), locations.at("AR#P101").at("latitude"));
  EXPECT_EQ(locations.at("AR#P102").at("geo_from"), "LO#PDV001 Stabilimento di Padova");
  EXPECT_FALSE(locations.contains("LO#PDV001")) << "only areas and lines are work locations";
  EXPECT_FALSE(locations.contains("PR#V101"));
  // Searching with q=forno matches exactly one location, LI#L002.
  auto found = server->get("/timesheet/locations?limit=30&q=forno", manager).json().as_array();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].at("code"), "LI#L002");
  // A user with no permissions at all cannot list locations.
  EXPECT_EQ(server->get("/timesheet/locations", server->user_with("ts-nobody", {})).status, 403);
}

// The manager's register holds punches of each of the three demo users checked below.
TEST_F(Timesheet, DemoPeopleHaveTheirWeekOfPunches) {
  std::set<std::string> people;
  json::value all = server->get("/timesheet/punches", manager).json();
  for (const auto& p : all.as_array()) people.insert(std::string(p.at("username").as_string()));
  EXPECT_TRUE(people.contains("m.rossi") && people.contains("g.bianchi") && people.contains("l.ferrari"));
}

TEST_F(Timesheet, PunchInAndOutAlternateAtLeastAMinuteApart) {
  std::string ada = server->user_with("ts-ada", kPuncher);
  // A punch at the zone centre resolves to AR#P101 by position alone, with method GPS; inside the
  // area distance_m is null, as it is in the zone cases further down.
  auto in = punch(ada, "IN", at(0));
  ASSERT_EQ(in.status, 201) << in.body;
  EXPECT_EQ(in.json().at("location_code"), "AR#P101");
  EXPECT_EQ(in.json().at("method"), "GPS");
  EXPECT_EQ(in.json().at("in_area"), true);
  EXPECT_TRUE(in.json().at("distance_m").is_null());

  auto me = server->get("/timesheet/me", ada).json();
  EXPECT_EQ(me.at("present"), true);
  EXPECT_EQ(me.at("last").at("site_name"), "Pretrattamento");
  EXPECT_EQ(me.at("today").as_array().size(), 1u);

  // A client time is ignored.
  json::object with_time = at(0);
  with_time["punched_at"] = "2020-01-01T08:00:00Z";
  // A second IN right after an IN is refused with 409 because the last punch is already an entry;
  // the client's punched_at changes nothing.
  auto again = punch(ada, "IN", with_time);
  EXPECT_EQ(again.status, 409);
  EXPECT_NE(again.json().at("message").as_string().find("entrata del"), json::string::npos) << again.body;
  // An OUT within a minute of the IN is refused too.
  auto too_soon = punch(ada, "OUT", at(0));
  EXPECT_EQ(too_soon.status, 409);
  EXPECT_NE(too_soon.json().at("message").as_string().find("minuto"), json::string::npos) << too_soon.body;

  // With the IN moved 90 minutes back the OUT is accepted; hours_today is then about 1.5, and 1.51
  // leaves room for the seconds the test takes.
  age(in, 90);
  auto out = punch(ada, "OUT", at(0));
  ASSERT_EQ(out.status, 201) << out.body;
  // The server stamps the OUT itself, so it must lie within a minute of now.
  auto stamped = parse_utc_iso(out.json().at("punched_at").as_string());
  ASSERT_TRUE(stamped);
  EXPECT_LT(std::llabs(*stamped - now_unix_millis()), 60'000);
  me = server->get("/timesheet/me", ada).json();
  EXPECT_EQ(me.at("present"), false);
  EXPECT_EQ(me.at("last").at("kind"), "OUT");
  double hours = me.at("hours_today").to_number<double>();
  EXPECT_GT(hours, 0);
  EXPECT_LE(hours, 1.51);

  // A forgotten punch is corrected by hand: it must fit between its neighbours.
  auto between = server->post("/timesheet/punches/manual", {{"kind", "IN"}, {"punched_at", utc_iso(now_unix_millis() - 60'000 * 30)}, {"location_id", nullptr}, {"notes", "telefono scarico"}}, ada);
  EXPECT_EQ(between.status, 409);
  EXPECT_NE(between.json().at("message").as_string().find("La precedente timbratura è già un'entrata"), json::string::npos) << between.body;
  // A correction in the future and one whose notes are only a blank are each refused with 400.
  EXPECT_EQ(server->post("/timesheet/punches/manual", {{"kind", "IN"}, {"punched_at", utc_iso(now_unix_millis() + 3'600'000)}, {"notes", "futuro"}}, ada).status, 400);
  EXPECT_EQ(server->post("/timesheet/punches/manual", {{"kind", "OUT"}, {"punched_at", utc_iso(now_unix_millis() - 60'000 * 300)}, {"notes", " "}}, ada).status, 400);
  // An OUT 300 minutes ago precedes the IN at 90 minutes and has nothing before it, so it
  // alternates and is accepted as MANUAL with its location and notes.
  auto fixed = server->post("/timesheet/punches/manual", {{"kind", "OUT"}, {"punched_at", utc_iso(now_unix_millis() - 60'000 * 300)}, {"location_id", locations.at("LI#L001").at("id")}, {"notes", "telefono scarico"}}, ada);
  ASSERT_EQ(fixed.status, 201) << fixed.body;
  EXPECT_EQ(fixed.json().at("method"), "MANUAL");
  EXPECT_EQ(fixed.json().at("notes"), "telefono scarico");
  EXPECT_EQ(fixed.json().at("location_code"), "LI#L001");
}

// A correction's instant may come with any ISO-8601 zone; it is kept as the same instant in UTC.
TEST_F(Timesheet, ManualPunchesTakeAnyZoneOffset) {
  std::string ugo = server->user_with("ts-ugo", kPuncher);
  // Whole seconds, a few hours back, ten minutes between corrections so that they alternate.
  const std::int64_t base = (now_unix_millis() - 5 * 3'600'000LL) / 1000 * 1000;
  constexpr std::int64_t kHour = 3'600'000;
  // The wall-clock text of `instant` seen `offset` away from UTC, followed by `suffix`.
  auto shown = [](std::int64_t instant, std::int64_t offset, const char* suffix) {
    // utc_iso of instant + offset, cut to its first 19 characters, is the wall-clock date and time
    // seen at that offset; the suffix then names the offset, which the server must take away again
    // to get back instant.
    return utc_iso(instant + offset).substr(0, 19) + suffix;
  };
  struct Case {
    std::int64_t offset;  // of the text from UTC
    const char* suffix;
    std::int64_t extra_ms;  // a fraction of a second written in the suffix
  };
  // Colon and colon-less offsets, an hour-only offset, a negative and a half-hour offset, and
  // fractions of a second before Z or before an offset.
  const Case accepted[] = {
      {0, "Z", 0},           {kHour, "+01:00", 0},      {kHour, "+0100", 0},
      {2 * kHour, "+02", 0}, {-5 * kHour, "-05:00", 0}, {5 * kHour + kHour / 2, "+05:30", 0},
      {0, ".25Z", 250},      {kHour, ".5+01:00", 500},
  };
  int n = 0;
  for (const auto& c : accepted) {
    // Corrections lie 10 minutes apart and alternate IN, OUT by n: the eighth accepted case, n =
    // 7, is an OUT at base + 70 minutes.
    std::int64_t instant = base + n * 10 * 60'000;
    std::string text = shown(instant, c.offset, c.suffix);
    auto r = server->post("/timesheet/punches/manual",
                          {{"kind", n % 2 == 0 ? "IN" : "OUT"}, {"punched_at", text}, {"notes", "correzione"}}, ugo);
    ++n;
    ASSERT_EQ(r.status, 201) << text << ": " << r.body;
    // The stored instant is the intended one plus the written fraction: ".25Z" gives instant + 250
    // ms.
    EXPECT_EQ(std::string(r.json().at("punched_at").as_string()), utc_iso(instant + c.extra_ms)) << text;
  }
  // Refused: no zone, a one-digit hour, hour 25, a one-digit minute, a zone name, an offset
  // followed by Z, and a bare dot. n is not incremented here, so each tries an IN at base + 80
  // minutes, which fits after the last OUT.
  const char* refused[] = {"", "+1:00", "+25:00", "+01:0", "UTC", "+01:00Z", "."};
  for (const char* suffix : refused) {
    std::string text = shown(base + n * 10 * 60'000, 0, suffix);
    auto r = server->post("/timesheet/punches/manual",
                          {{"kind", n % 2 == 0 ? "IN" : "OUT"}, {"punched_at", text}, {"notes", "correzione"}}, ugo);
    EXPECT_EQ(r.status, 400) << text << ": " << r.body;
    // details.field names the rejected field.
    EXPECT_EQ(r.json().at("details").at("field"), "punched_at") << text;
  }
}

TEST_F(Timesheet, APunchRecordsThePersonTheUserIs) {
  std::string fede = server->user_with("ts-fede", kPuncher);
  // Finds the resource whose code is PE#0001 and links the user to it through resource_id; the
  // punch then carries that person's id and full name.
  auto person = server->sql("SELECT r.id FROM asset_resource r JOIN asset_code c ON c.id = r.code_id WHERE c.code_id = 'PE#0001'");
  ASSERT_FALSE(person.empty());
  server->sql("UPDATE users SET resource_id = ? WHERE username = 'ts-fede'", {person.first().integer(0)});
  auto r = punch(fede, "IN", at(0));
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.json().at("person_id"), person.first().integer(0));
  EXPECT_EQ(r.json().at("full_name"), "Andrea Conte");
}

TEST_F(Timesheet, ZoneCheckFlagsPunchesOutsideTheRadius) {
  struct Case {
    const char* name;
    json::object body;
    json::value in_area;
    std::int64_t distance_m;  // -1: none
    const char* method;
  };
  // 200 m off with 10 m accuracy is outside, and the expected distance of 140 m equals 200 m minus
  // the 60 m radius.
  json::object chosen = at(200, 10);
  chosen["location_id"] = locations.at("AR#P101").at("id");
  // With 150 m accuracy the same spot counts as inside: 200 − 150 = 50 m is within the 60 m
  // radius, and no distance is given.
  json::object coarse = at(200, 150);
  coarse["location_id"] = chosen["location_id"];
  // At 5,000 m accuracy in_area is null, meaning neither inside nor outside.
  json::object useless = at(200, 5000);
  useless["location_id"] = chosen["location_id"];
  json::object blind{{"client_kind", "DESKTOP"}};
  // The tag is written with colons and in lower case, yet matches the site's tag and gives method
  // NFC.
  json::object tag{{"nfc_tag", "04:a2:24:b2:c3:5e:80"}, {"client_kind", "MOBILE"}};
  const Case cases[] = {
      {"200 m off, 10 m accuracy", chosen, false, 140, "GPS"},
      {"200 m off, 150 m accuracy", coarse, true, -1, "GPS"},
      {"accuracy too coarse to tell", useless, nullptr, -1, "GPS"},
      {"no position", blind, nullptr, -1, "MANUAL"},
      {"site tag", tag, true, -1, "NFC"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new user for each case, since a second IN by the same user would be refused as not
    // alternating.
    std::string token = server->user_with("ts-zone" + std::to_string(n++), kPuncher);
    auto r = punch(token, "IN", c.body);
    ASSERT_EQ(r.status, 201) << r.body;
    EXPECT_EQ(r.json().at("in_area"), c.in_area);
    EXPECT_EQ(r.json().at("method"), c.method);
    if (c.distance_m < 0) EXPECT_TRUE(r.json().at("distance_m").is_null());
    else EXPECT_NEAR(r.json().at("distance_m").to_number<double>(), c.distance_m, 2);
  }
  // The tag names the site, and presence decides the kind.
  std::string taps = server->user_with("ts-taps", kPuncher);
  // A tap without kind: with no open entry it records an IN at the tag's site, and after aging
  // that IN by 60 minutes the next tap records an OUT. An unknown tag is refused with 400.
  json::object tap{{"nfc_tag", "04A224B2C35E80"}, {"client_kind", "MOBILE"}};
  auto first = server->post("/timesheet/punch", tap, taps);
  ASSERT_EQ(first.status, 201) << first.body;
  EXPECT_EQ(first.json().at("kind"), "IN");
  EXPECT_EQ(first.json().at("location_code"), "AR#P101");
  age(first, 60);
  EXPECT_EQ(server->post("/timesheet/punch", tap, taps).json().at("kind"), "OUT");
  EXPECT_EQ(server->post("/timesheet/punch", {{"nfc_tag", "0102030405060708"}}, taps).status, 400);
}

TEST_F(Timesheet, BadPositionsAreRefusedAndRecordNothing) {
  std::string bea = server->user_with("ts-bea", kPuncher);
  // A copy of a valid centre position with one field replaced.
  auto with = [](const char* field, json::value v) {
    json::object b = at(0);
    b[field] = v;
    return b;
  };
  json::object no_accuracy = at(0);
  no_accuracy.erase("accuracy_m");
  json::object no_longitude = at(0);
  no_longitude.erase("longitude");
  // Out-of-range coordinates, a negative accuracy, a latitude as text, a missing longitude or
  // accuracy and an unknown location id are each refused with 400 and a non-empty message.
  const std::pair<const char*, json::object> cases[] = {
      {"latitude 90.5", with("latitude", 90.5)},        {"latitude -91", with("latitude", -91)},
      {"longitude 180.01", with("longitude", 180.01)},  {"longitude -181", with("longitude", -181)},
      {"negative accuracy", with("accuracy_m", -1)},     {"latitude as text", with("latitude", "45.1")},
      {"no longitude", no_longitude},                    {"no accuracy", no_accuracy},
      {"unknown location", with("location_id", 999999)},
  };
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    auto r = punch(bea, "IN", body);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_FALSE(r.json().at("message").as_string().empty());
  }
  // An unknown kind is refused too, and after all these attempts the user's register is still
  // empty.
  EXPECT_EQ(punch(bea, "LATER", at(0)).status, 400);
  EXPECT_TRUE(server->get("/timesheet/punches", bea).json().as_array().empty());
  // The edges themselves are valid positions.
  json::object edge = with("latitude", -90);
  edge["longitude"] = 180;
  EXPECT_EQ(punch(bea, "IN", edge).status, 201);
}

TEST_F(Timesheet, OwnPunchesOnlyUnlessManagingThem) {
  std::string cleo = server->user_with("ts-cleo", kPuncher);
  std::string dino = server->user_with("ts-dino", kPuncher);
  ASSERT_EQ(punch(cleo, "IN", at(0)).status, 201);
  ASSERT_EQ(punch(dino, "IN", at(0)).status, 201);
  std::int64_t dino_id = user_id(dino);

  // A plain puncher sees only his own punches; asking for another user's, the people list or
  // managing rights is refused or reported false.
  auto own = server->get("/timesheet/punches", cleo).json().as_array();
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].at("username"), "ts-cleo");
  EXPECT_EQ(server->get("/timesheet/punches?user_id=" + std::to_string(dino_id), cleo).status, 403);
  EXPECT_EQ(server->get("/timesheet/people", cleo).status, 403);
  EXPECT_EQ(server->get("/timesheet/choices", cleo).json(),
            json::parse(R"({"can_approve_entries":false,"can_manage_punches":false,"can_delete_punches":false})"));

  // The manager sees every user's punches and may filter them by user_id.
  auto all = server->get("/timesheet/punches", manager).json().as_array();
  EXPECT_GT(all.size(), 1u);
  auto dinos = server->get("/timesheet/punches?user_id=" + std::to_string(dino_id), manager).json().as_array();
  ASSERT_EQ(dinos.size(), 1u);
  EXPECT_EQ(dinos[0].at("username"), "ts-dino");
  EXPECT_EQ(server->get("/timesheet/choices", manager).json().at("can_manage_punches"), true);
  // The register covers the last 30 days.
  server->sql("UPDATE timesheet_punch SET punched_at = ? WHERE id = ?",
              {utc_iso(now_unix_millis() - 31 * 86'400'000LL), dinos[0].at("id").as_int64()});
  EXPECT_TRUE(server->get("/timesheet/punches?user_id=" + std::to_string(dino_id), manager).json().as_array().empty());
  bool listed = false;
  json::value people = server->get("/timesheet/people", manager).json();
  for (const auto& p : people.as_array())
    listed = listed || p.at("username") == "ts-dino";
  EXPECT_TRUE(listed);
}

TEST_F(Timesheet, VoidAndDeleteNeedTheirPermissionsAndAreAudited) {
  std::string eva = server->user_with("ts-eva", kPuncher);
  std::string admin = server->user_with("ts-admin", {"timesheet.punch.manage", "timesheet.punch.delete"});
  auto p = punch(eva, "IN", at(0));
  ASSERT_EQ(p.status, 201);
  std::string path = "/timesheet/punches/" + std::to_string(p.json().at("id").as_int64());

  // One punch is read by its owner and by those who manage punches, as in the register.
  std::string rino = server->user_with("ts-rino", kPuncher);
  EXPECT_EQ(server->get(path, eva).json().at("kind"), "IN");
  EXPECT_EQ(server->get(path, manager).status, 200);
  // A puncher asking for someone else's punch gets 404, not 403.
  EXPECT_EQ(server->get(path, rino).status, 404);

  // The owner lacks manage and gets 403; a blank or missing reason gives 400; a second void gives
  // 409. The void raises version from 1 to 2.
  EXPECT_EQ(server->post(path + "/void", {{"reason", "errore"}}, eva).status, 403);
  EXPECT_EQ(server->post(path + "/void", {{"reason", "  "}}, manager).status, 400);
  EXPECT_EQ(server->post(path + "/void", json::object{}, manager).status, 400);
  auto voided = server->post(path + "/void", {{"reason", "timbrata per sbaglio"}}, manager);
  ASSERT_EQ(voided.status, 200) << voided.body;
  EXPECT_EQ(voided.json().at("void_reason"), "timbrata per sbaglio");
  EXPECT_EQ(server->post(path + "/void", {{"reason", "ancora"}}, manager).status, 409);
  EXPECT_EQ(server->get(path, eva).json().at("version"), 2);
  // Still in the register, struck through; it no longer makes the person present.
  auto listed = server->get("/timesheet/punches", eva).json().as_array();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_FALSE(listed[0].at("voided_at").is_null());
  // The voided punch is still listed with voided_at set, but no longer makes its owner present.
  EXPECT_EQ(server->get("/timesheet/me", eva).json().at("present"), false);

  std::string out;
  // The CLI prints the new company's id on its first line; a user of that company, even with
  // manage and delete, gets 404 on this punch and this owner.
  ASSERT_EQ(server->cli({"company", "add", "Altra azienda"}, {}, &out), 0);
  std::string stranger = server->user_with("ts-stranger", {"timesheet.punch.manage", "timesheet.punch.delete"},
                                           {"--company-id", out.substr(0, out.find('\n'))});
  EXPECT_EQ(server->post(path + "/void", {{"reason", "x"}}, stranger).status, 404);
  EXPECT_EQ(server->del(path, stranger).status, 404);
  EXPECT_EQ(server->get("/timesheet/punches?user_id=" + std::to_string(user_id(eva)), stranger).status, 404);

  // Managing alone does not allow deletion; the delete permission does, and a second delete finds
  // nothing.
  EXPECT_EQ(server->del(path, manager).status, 403);
  EXPECT_EQ(server->del(path, admin).status, 204);
  EXPECT_EQ(server->del(path, admin).status, 404);
  EXPECT_TRUE(server->get("/timesheet/punches", eva).json().as_array().empty());

  // The audit trail holds exactly create, the void as UPDATE, and delete in id order; no refused
  // call left a row.
  auto audit = server->sql("SELECT operation FROM audit_log WHERE model = 'Punch' AND object_id = ? ORDER BY id",
                           {p.json().at("id").as_int64()});
  ASSERT_EQ(audit.rows.size(), 3u);
  EXPECT_EQ(audit.rows[0].text(0), "CREATE");
  EXPECT_EQ(audit.rows[1].text(0), "UPDATE");
  EXPECT_EQ(audit.rows[2].text(0), "DELETE");
}

}  // namespace
}  // namespace keldra::test
