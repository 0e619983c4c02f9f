// Maintenance over HTTP on the demo company: requests converted and rejected, work orders
// generated from schedules (once under parallel presses, once per schedule after downtime, from
// meter readings and resets), board moves and layouts, signed reports and the cost history.
#include <set>
#include <thread>

#include "api/harness.hpp"
#include "core/scheduler.hpp"

namespace keldra::test {
namespace {

// A PNG of 3 × 2 white pixels, as small as a drawn signature can be.
constexpr const char* kPng =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAAAAAC4HznGAAAAD0lEQVR42mP4//8/"
    "AxADABfwBfs675IEAAAAAElFTkSuQmCC";

// One TestServer is built per suite with a one-second scheduler period, and static members carry
// the token, asset ids, person and item to every test; each test creates rows under its own names.
class Maintenance : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    // When PostgreSQL is wanted but unreachable, server stays null and SetUp skips every test.
    if (postgres_wanted() && !postgres_available()) return;
    server = new TestServer(TestServer::Options{{{"KELDRA_SCHEDULER_SECONDS", "1"}}, true});
    // The token holds every maintenance permission the tests use, plus asset, warehouse and PDF
    // read or create rights.
    token = server->user_with("manutentore",
                              {"workorder.workorder.read",  "workorder.workorder.create", "workorder.workorder.update",
                               "workorder.request.read",    "workorder.request.create",   "workorder.request.update",
                               "workorder.request.delete",  "workorder.request.approve",  "workorder.schedule.read",
                               "workorder.schedule.create", "workorder.schedule.update",  "workorder.schedule.delete",
                               "workorder.meter.read",      "workorder.meter.create",     "workorder.meter.update",
                               "workorder.meter.delete",    "workorder.report.read",      "workorder.report.create",
                               "workorder.report.delete",   "asset.asset.read",           "warehouse.item.read",
                               "pdf.document.create"});
    // Maps each asset's code_text to its id; tests look up the equipment EQ#PMP010101 and the
    // location LO#PDV001.
    auto tree = server->get("/asset/assets", token).json();
    for (const auto& n : tree.as_array())
      assets[std::string(n.at("code_text").as_string())] = n.at("asset").at("id").as_int64();
    auto people = server->get("/asset/resources", token).json();
    // The loop overwrites person, so the last resource whose code starts with "PE#" is used.
    for (const auto& p : people.as_array())
      if (std::string_view(p.at("code_text").as_string()).starts_with("PE#")) person = p.at("id").as_int64();
    // "— io —": the user is that person.
    server->sql("UPDATE users SET resource_id = ? WHERE username = 'manutentore'", {person});
    // The first warehouse item serves as the component in the schedule template test.
    item = server->get("/warehouse/items", token).json().as_array().at(0).at("id").as_int64();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    // Every test in the suite depends on the shared server, so each one is skipped when it was not
    // built.
    if (!server) GTEST_SKIP() << "KELDRA_TEST_PG is not set";
  }

 protected:
  // On a status mismatch the failure is recorded and an empty object returned; a following .at()
  // then throws, and gtest reports that as a failure of the test.
  static json::object post_ok(const std::string& path, const json::value& body, int status = 200) {
    auto r = server->post(path, body, token);
    EXPECT_EQ(r.status, status) << path << ": " << r.body;
    return r.status == status ? r.json().as_object() : json::object{};
  }
  // Does not check the status, so a failed get yields whatever body parsed or throws.
  static json::object get_ok(const std::string& path) { return server->get(path, token).json().as_object(); }
  static std::int64_t id(const json::object& o) { return o.at("id").as_int64(); }
  static std::string str(const json::value& v) { return std::string(v.as_string()); }

  // Defaults the name, a title derived from it and the pump asset; keys in extra replace the
  // defaults, so tests can set frequency, trigger or start_date.
  static json::object schedule(const std::string& name, json::object extra = {}) {
    json::object body{{"name", name}, {"title", "WO " + name}, {"asset_id", assets.at("EQ#PMP010101")}};
    for (const auto& [k, v] : extra) body[k] = v;
    return post_ok("/workorder/schedules", body, 201).at("schedule").as_object();
  }
  static json::object schedule_detail(std::int64_t schedule_id) {
    return get_ok("/workorder/schedules/" + std::to_string(schedule_id));
  }
  // The meter's initial value is sent as a string, as the form does; every meter sits on the same
  // pump.
  static json::object meter(const char* initial) {
    return post_ok(
               "/workorder/meters",
               {{"asset_id", assets.at("EQ#PMP010101")}, {"name", "Ore"}, {"unit", "h"}, {"initial_value", initial}},
               201)
        .at("meter")
        .as_object();
  }
  // The default 201 expects the reading stored; pass another status to check a refusal through
  // post_ok.
  static json::object read(std::int64_t meter_id, const char* value, bool reset = false, int status = 201) {
    return post_ok("/workorder/meters/" + std::to_string(meter_id) + "/readings",
                   {{"value", value}, {"is_reset", reset}}, status);
  }
  // meter_last_value is the reading the schedule counts its next interval from.
  static double last_value(std::int64_t schedule_id) {
    return schedule_detail(schedule_id).at("schedule").at("meter_last_value").to_number<double>();
  }
  // Uses EXPECT, not ASSERT, so a failed create still reaches the .at() below, which throws.
  static json::object new_workorder(const std::string& title) {
    auto r = server->post(
        "/workorder/workorders",
        {{"title", title}, {"workorder_type", "MAINTENANCE"}, {"asset_location_id", assets.at("EQ#PMP010101")}}, token);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json().at("workorder").as_object();
  }

  // Static inline members live for the whole suite and are set only in SetUpTestSuite.
  static inline TestServer* server = nullptr;
  static inline std::string token;
  static inline std::map<std::string, std::int64_t> assets;
  static inline std::int64_t person = 0;
  static inline std::int64_t item = 0;
};

// Converting copies title, description, priority and requester into a draft work order and writes
// the note both as the order's request_notes and as the request's decision_notes.
TEST_F(Maintenance, ConvertingARequestMakesADraftWorkOrderWithTheNoteInBothPlaces) {
  auto req = post_ok("/workorder/requests",
                     {{"title", "Perdita d'olio"},
                      {"description", "Da ieri sera"},
                      {"asset_location_id", assets.at("EQ#PMP010101")},
                      {"priority", "HIGH"}},
                     201);
  EXPECT_EQ(req.at("status"), "OPEN");
  EXPECT_EQ(req.at("requested_by_id"), person);  // "— io —"
  // Request numbers contain a '#' separator.
  EXPECT_NE(str(req.at("number")).find('#'), std::string::npos);
  std::string path = "/workorder/requests/" + std::to_string(id(req));

  // The converted reply nests the work order under workorder.workorder and the updated request
  // under request.
  auto converted = post_ok(path + "/convert", {{"maintenance_type", "CORRECTIVE"}, {"note", "Fermare la linea prima"}});
  auto wo = converted.at("workorder").at("workorder").as_object();
  EXPECT_EQ(wo.at("status"), "DRAFT");
  EXPECT_EQ(wo.at("title"), "Perdita d'olio");
  EXPECT_EQ(wo.at("description"), "Da ieri sera");
  EXPECT_EQ(wo.at("priority"), "HIGH");
  EXPECT_EQ(wo.at("requested_by_id"), person);
  EXPECT_EQ(wo.at("request_notes"), "Fermare la linea prima");
  EXPECT_EQ(wo.at("request_number"), req.at("number"));
  auto after = converted.at("request").as_object();
  EXPECT_EQ(after.at("status"), "CONVERTED");
  EXPECT_EQ(after.at("decision_notes"), "Fermare la linea prima");
  EXPECT_EQ(after.at("decided_by_username"), "manutentore");
  EXPECT_EQ(after.at("workorder_number"), wo.at("number"));
  EXPECT_EQ(after.at("workorder_status"), "DRAFT");

  // Converted is final: no second work order, no edit, no deletion.
  EXPECT_EQ(server->post(path + "/convert", json::object{}, token).status, 409);
  // A put carrying the current version still gets 409, so the refusal comes from the CONVERTED
  // status, not from staleness.
  EXPECT_EQ(server->put(path, {{"version", after.at("version")}, {"title", "Altro"}}, token).status, 409);
  EXPECT_EQ(server->del(path, token).status, 409);
  // Exactly one order carries this request number, so the second convert made nothing.
  EXPECT_EQ(server->sql("SELECT COUNT(*) FROM workorder_workorder WHERE request_number = ?", {str(req.at("number"))})
                .first()
                .integer(0),
            1);
}

// A blank reason is refused and leaves the request OPEN; once rejected it can be neither converted
// nor rejected again, and reopening clears decided_at.
TEST_F(Maintenance, RejectingNeedsAReasonAndAReopenedRequestIsOpenAgain) {
  auto req =
      post_ok("/workorder/requests", {{"title", "Rumore"}, {"asset_location_id", assets.at("EQ#PMP010101")}}, 201);
  std::string path = "/workorder/requests/" + std::to_string(id(req));
  // A reason of only spaces counts as missing.
  auto blank = server->post(path + "/reject", {{"reason", "  "}}, token);
  EXPECT_EQ(blank.status, 400);
  EXPECT_EQ(server->sql("SELECT status FROM workorder_request WHERE id = ?", {id(req)}).first().text(0), "OPEN");
  auto rejected = post_ok(path + "/reject", {{"reason", "Già previsto"}});
  EXPECT_EQ(rejected.at("status"), "REJECTED");
  EXPECT_EQ(rejected.at("decision_notes"), "Già previsto");
  EXPECT_EQ(server->post(path + "/convert", json::object{}, token).status, 409);
  EXPECT_EQ(server->post(path + "/reject", {{"reason", "Di nuovo"}}, token).status, 409);
  auto reopened = post_ok(path + "/reopen", json::object{});
  EXPECT_EQ(reopened.at("status"), "OPEN");
  EXPECT_EQ(reopened.at("decided_at"), nullptr);

  // Only the requests one entered or asked for as oneself, with "mine".
  std::string other = server->user_with("richiedente", {"workorder.request.read", "workorder.request.create"});
  // With workorder_type SERVIZI a request may point at a location; without it the same location is
  // refused below.
  auto theirs = server->post(
      "/workorder/requests",
      {{"title", "Lampada"}, {"asset_location_id", assets.at("LO#PDV001")}, {"workorder_type", "SERVIZI"}}, other);
  ASSERT_EQ(theirs.status, 201) << theirs.body;
  // mine=true returns only this user's request, not the others made in this suite.
  auto mine = server->get("/workorder/requests?mine=true", other).json().as_array();
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].at("requested_by_name"), "richiedente");
  // Maintenance is asked on an equipment.
  EXPECT_EQ(
      server
          ->post("/workorder/requests", {{"title", "Su un'area"}, {"asset_location_id", assets.at("LO#PDV001")}}, other)
          .status,
      400);
  // The other user lacks workorder.request.approve, so rejecting is 403.
  EXPECT_EQ(server->post(path + "/reject", {{"reason", "x"}}, other).status, 403);
  // Converted by someone else, the work order keeps the request's requester: here nobody.
  auto converted =
      post_ok("/workorder/requests/" + std::to_string(theirs.json().at("id").as_int64()) + "/convert", json::object{});
  // The request was entered by someone with no linked resource, so the work order has no
  // requester; an empty convert body leaves maintenance_type null.
  EXPECT_EQ(converted.at("workorder").at("workorder").at("requested_by_id"), nullptr);
  EXPECT_EQ(converted.at("workorder").at("workorder").at("maintenance_type"), nullptr);
}

// Two parallel presses of execute produce one work order with the template's component and
// service, audited with the schedule as parent.
TEST_F(Maintenance, GenerateNowTwiceInParallelGivesOneWorkOrderWithTheTemplateLines) {
  // Twenty daily steps ahead of today, so the background scheduler finds nothing due and only the
  // presses generate.
  auto s = schedule("Parallelo",
                    {{"start_date", scheduler::occurrence(scheduler::today(), scheduler::Frequency::kDaily, 20)}});
  std::string path = "/workorder/schedules/" + std::to_string(id(s));
  post_ok(path + "/components", {{"item_id", item}, {"quantity", "2"}, {"procurement", "BUY"}}, 201);
  post_ok(path + "/services", {{"description", "Ispezione"}, {"service_kind", "RENDERED"}, {"cost", "40"}}, 201);
  // A bought operation without its supplier would make every generation fail.
  EXPECT_EQ(server->post(path + "/services", {{"description", "Fuori"}, {"service_kind", "PURCHASED"}}, token).status,
            400);

  // Both threads post with no body; each must get 200 and the same generated value, showing the
  // second press found the first one's order.
  Reply replies[2];
  std::vector<std::thread> presses;
  for (auto& r : replies)
    presses.emplace_back([&r, &path] {
      // "Genera ora" sends no body at all.
      r = server->request("POST", "/api" + path + "/execute", "", {{"Authorization", "Bearer " + token}});
    });
  for (auto& t : presses) t.join();
  ASSERT_EQ(replies[0].status, 200) << replies[0].body;
  ASSERT_EQ(replies[1].status, 200) << replies[1].body;
  EXPECT_EQ(replies[0].json().at("generated"), replies[1].json().at("generated"));

  auto d = schedule_detail(id(s));
  ASSERT_EQ(d.at("generated").as_array().size(), 1u);
  // Since the body sets no frequency, this expectation has the next execution one month after
  // start_date.
  EXPECT_EQ(d.at("schedule").at("generated_count"), 1);
  // The date it covered is done: the next is a month on.
  EXPECT_EQ(str(d.at("schedule").at("next_execution")),
            scheduler::next_after(str(s.at("start_date")), scheduler::Frequency::kMonthly, str(s.at("start_date"))));
  std::int64_t wo_id = d.at("generated").at(0).at("id").as_int64();
  auto wo = get_ok("/workorder/workorders/" + std::to_string(wo_id));
  EXPECT_EQ(wo.at("workorder").at("schedule_name"), "Parallelo");
  EXPECT_EQ(wo.at("workorder").at("maintenance_type"), "PREVENTIVE");
  EXPECT_EQ(wo.at("components").as_array().size(), 1u);
  EXPECT_EQ(wo.at("services").as_array().size(), 1u);
  // Audited with the schedule as its origin.
  auto origin = server->sql(
      "SELECT parent_model, parent_id FROM audit_log WHERE operation = 'GENERATE' AND model = 'WorkOrder' AND "
      "object_id = ?",
      {wo_id});
  // One GENERATE row points back to the schedule, so the presses audited one generation.
  ASSERT_EQ(origin.rows.size(), 1u);
  EXPECT_EQ(origin.first().text(0), "MaintenanceSchedule");
  EXPECT_EQ(origin.first().integer(1), id(s));

  // Deleting the schedule keeps the work order; an inactive one generates nothing.
  auto off = schedule("Spenta", {{"is_active", false}});
  // An inactive schedule refuses execute with 409.
  EXPECT_EQ(server->post("/workorder/schedules/" + std::to_string(id(off)) + "/execute", json::object{}, token).status,
            409);
  // Deleting the schedule returns 204, and its generated order still loads with 200.
  EXPECT_EQ(server->del(path, token).status, 204);
  EXPECT_EQ(server->get("/workorder/workorders/" + std::to_string(wo_id), token).status, 200);
}

// After months of downtime each overdue schedule produces one order with trigger TIME, not one per
// missed date, and next_execution moves past today.
TEST_F(Maintenance, AfterDowntimeEachDueScheduleGeneratesOneWorkOrder) {
  std::string today = scheduler::today();
  // Both start forty days ahead, so nothing is generated before the stop.
  auto monthly =
      schedule("Mensile ferma", {{"start_date", scheduler::occurrence(today, scheduler::Frequency::kDaily, 40)}});
  auto weekly = schedule(
      "Settimanale ferma",
      {{"frequency", "WEEKLY"}, {"start_date", scheduler::occurrence(today, scheduler::Frequency::kDaily, 40)}});
  // The schedule rows are rewritten while the server is down, so the first scheduler pass after
  // restart sees five months of missed dates.
  server->stop();
  // Months went by while the server was down.
  std::string long_ago = scheduler::occurrence(today, scheduler::Frequency::kMonthly, -5);
  server->sql("UPDATE workorder_schedule SET start_date = ?, next_execution = ? WHERE id IN (?, ?)",
              {long_ago, long_ago, id(monthly), id(weekly)});
  server->restart();
  // Polls up to 100 × 100 ms, about ten seconds, until both counts reach one.
  for (int i = 0; i < 100; ++i) {
    if (schedule_detail(id(monthly)).at("schedule").at("generated_count") == 1 &&
        schedule_detail(id(weekly)).at("schedule").at("generated_count") == 1)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // With KELDRA_SCHEDULER_SECONDS at 1, this leaves two or three more passes that must not
  // generate again.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // a few more looks of the scheduler
  for (const auto& s : {monthly, weekly}) {
    auto d = schedule_detail(id(s));
    EXPECT_EQ(d.at("generated").as_array().size(), 1u) << s.at("name");
    EXPECT_EQ(d.at("generated").at(0).at("trigger"), "TIME");
    EXPECT_GT(str(d.at("schedule").at("next_execution")), today) << s.at("name");
    EXPECT_EQ(str(d.at("schedule").at("last_execution")), today);
  }
  // Generated by the scheduler, audited as such.
  auto by = server->sql("SELECT username FROM audit_log WHERE operation = 'GENERATE' AND parent_id = ?", {id(monthly)});
  // The generation is audited under the user name "scheduler".
  ASSERT_EQ(by.rows.size(), 1u);
  EXPECT_EQ(by.first().text(0), "scheduler");
}

// With an interval of 100 from 0, each step gives the expected generations, the counting base and
// the distance to the next due value.
TEST_F(Maintenance, AMeterReadingThatCrossesTwoIntervalsGeneratesOne) {
  auto m = meter("0");
  auto s = schedule("Ogni 100 ore", {{"trigger_kind", "METER"}, {"meter_id", id(m)}, {"meter_interval", "100"}});
  struct Step {
    const char* value;
    std::size_t generated;
    double base;
    double due_in;
  };
  // 250 crosses 100 and 200 but gives one order, with base 200 (a multiple of the interval) and 50
  // to go; 299.5 leaves 0.5; 300 exactly reaches the mark and generates, base 300.
  const Step steps[] = {
      {"60", 0, 0, 40},
      {"250", 1, 200, 50},  // two intervals crossed, one work order; the count keeps its steps
      {"299.5", 0, 200, 0.5},
      {"300", 1, 300, 100},
  };
  for (const auto& st : steps) {
    auto r = read(id(m), st.value);
    EXPECT_EQ(r.at("generated").as_array().size(), st.generated) << st.value;
    EXPECT_EQ(last_value(id(s)), st.base) << st.value;
    EXPECT_EQ(r.at("meter").at("next_due_in").to_number<double>(), st.due_in) << st.value;
  }
  EXPECT_EQ(schedule_detail(id(s)).at("generated").at(0).at("trigger"), "METER");
  // Lower than the last reading only when the meter was replaced.
  EXPECT_EQ(server->post("/workorder/meters/" + std::to_string(id(m)) + "/readings", {{"value", "120"}}, token).status,
            400);
  // A lower value without a reset and a non-numeric value are both refused with 400.
  EXPECT_EQ(server->post("/workorder/meters/" + std::to_string(id(m)) + "/readings", {{"value", "abc"}}, token).status,
            400);
}

TEST_F(Maintenance, AResetReadingKeepsWhatWasCountedAndDeletingAReadingKeepsItsWorkOrder) {
  auto m = meter("0");
  auto s = schedule("Ogni 100 cicli", {{"trigger_kind", "METER"}, {"meter_id", id(m)}, {"meter_interval", "100"}});
  std::string readings = "/workorder/meters/" + std::to_string(id(m)) + "/readings";
  // A reading of 170 leaves 70 counted towards the next interval at 200.
  read(id(m), "170");  // generates; counts from 100, 70 done towards 200
  // The meter is replaced: the new one starts at 10, and 30 more units make the next interval.
  auto reset = read(id(m), "10", true);
  // The reset reading itself generates nothing.
  EXPECT_EQ(reset.at("generated").as_array().size(), 0u);
  // The 70 already counted carry over, so from 10 the new meter needs 30 more, reaching 40.
  EXPECT_EQ(reset.at("meter").at("next_due_in").to_number<double>(), 30);
  // 39 is one short of the mark.
  EXPECT_EQ(read(id(m), "39").at("generated").as_array().size(), 0u);
  // 45 passes 40 and generates one order.
  auto crossing = read(id(m), "45");
  ASSERT_EQ(crossing.at("generated").as_array().size(), 1u);
  std::string number = str(crossing.at("generated").at(0));
  // Saved to show later that deleting the newest reading winds the base back.
  double base_after = last_value(id(s));

  auto detail = get_ok("/workorder/meters/" + std::to_string(id(m)));
  auto newest = detail.at("readings").at(0).as_object();
  auto older = detail.at("readings").at(1).as_object();
  // Only the newest reading may be deleted.
  EXPECT_EQ(server->del(readings + "/" + std::to_string(id(older)), token).status, 409);  // only the newest
  // Deleting the newest reading (45) is allowed.
  ASSERT_EQ(server->del(readings + "/" + std::to_string(id(newest)), token).status, 204);
  // The work order stays; the meter and the count go back to before the mistyped reading.
  EXPECT_EQ(server->sql("SELECT COUNT(*) FROM workorder_workorder WHERE number = ?", {number}).first().integer(0), 1);
  // The meter shows 39 again.
  EXPECT_EQ(get_ok("/workorder/meters/" + std::to_string(id(m))).at("meter").at("current_value").to_number<double>(),
            39);
  // The base falls back below its value after the crossing, while the order itself stays.
  EXPECT_LT(last_value(id(s)), base_after);
  // With the reset now newest, no reading can go.
  ASSERT_EQ(server->del(readings + "/" + std::to_string(id(older)), token).status, 204);
  // Readings are listed newest first, so index 0 is now the reset.
  auto reset_id = get_ok("/workorder/meters/" + std::to_string(id(m))).at("readings").at(0).at("id").as_int64();
  EXPECT_EQ(server->del(readings + "/" + std::to_string(reset_id), token).status, 409);
  // A meter that drives a schedule stays while the schedule uses it.
  EXPECT_EQ(server->del("/workorder/meters/" + std::to_string(id(m)), token).status, 409);
}

// Board moves use the optimistic version like any edit, and a cancelled order refuses moves and
// keeps its dates.
TEST_F(Maintenance, BoardMovesGoThroughTheWorkOrderRules) {
  auto wo = new_workorder("Da spostare");
  std::string path = "/workorder/workorders/" + std::to_string(id(wo));
  // The dates go in without milliseconds and come back with .000 added.
  auto moved = post_ok(path + "/board-move", {{"version", wo.at("version")},
                                              {"planned_start_date", "2027-01-11T07:00:00Z"},
                                              {"planned_end_date", "2027-01-12T16:00:00Z"},
                                              {"executed_by_id", person}});
  EXPECT_EQ(moved.at("workorder").at("planned_end_date"), "2027-01-12T16:00:00.000Z");
  EXPECT_EQ(moved.at("workorder").at("executed_by_id"), person);
  // A stale card (the version moved) and a cancelled work order are refused.
  EXPECT_EQ(
      server->post(path + "/board-move", {{"version", wo.at("version")}, {"planned_end_date", nullptr}}, token).status,
      409);
  // The new version from the move is needed for the status change to be accepted.
  auto v = moved.at("workorder").at("version");
  ASSERT_EQ(server
                ->put(path + "/extra-status",
                      {{"version", v}, {"extra_status", "CANCELLED"}, {"note", "no"}, {"remove", false}}, token)
                .status,
            200);
  // Reloaded for its current version, so the 409 below comes from the cancellation, not from a
  // stale version.
  auto frozen = get_ok(path).at("workorder").as_object();
  auto refused = server->post(path + "/board-move",
                              {{"version", frozen.at("version")}, {"planned_end_date", "2027-02-01T16:00:00Z"}}, token);
  EXPECT_EQ(refused.status, 409) << refused.body;
  // The refused move left the planned end date unchanged.
  EXPECT_EQ(get_ok(path).at("workorder").at("planned_end_date"), "2027-01-12T16:00:00.000Z");
}

// Layouts belong to their user; setting a new default clears the previous one, and other users get
// 404 for them.
TEST_F(Maintenance, EachUserHasTheirOwnLayoutsWithOneDefault) {
  json::array columns{json::object{{"id", "abc123xyz"}, {"title", ""}, {"period", {{"kind", "none"}}}}};
  auto first =
      post_ok("/workorder/board-layouts", {{"name", " Primo "}, {"columns", columns}, {"is_default", true}}, 201);
  // The name comes back trimmed of surrounding spaces.
  EXPECT_EQ(first.at("name"), "Primo");
  EXPECT_EQ(first.at("columns"), json::value(columns));  // stored as sent
  auto second =
      post_ok("/workorder/board-layouts", {{"name", "Secondo"}, {"columns", columns}, {"is_default", true}}, 201);
  // Collects the names of the layouts marked default, to show that exactly one is.
  auto defaults = [] {
    std::set<std::string> out;
    auto layouts = server->get("/workorder/board-layouts", token).json();
    for (const auto& l : layouts.as_array())
      if (l.at("is_default").as_bool()) out.insert(std::string(l.at("name").as_string()));
    return out;
  };
  EXPECT_EQ(defaults(), std::set<std::string>{"Secondo"});
  // The /default route gives the default back to the first layout.
  post_ok("/workorder/board-layouts/" + std::to_string(id(first)) + "/default", json::object{});
  EXPECT_EQ(defaults(), std::set<std::string>{"Primo"});
  // A string in place of the columns array is refused with 400.
  EXPECT_EQ(server->post("/workorder/board-layouts", {{"name", "Rotto"}, {"columns", "non un elenco"}}, token).status,
            400);

  // Another user neither sees nor touches them.
  std::string other = server->user_with("pianificatore", {"workorder.workorder.read"});
  // The second user has none of this user's layouts in their list.
  EXPECT_TRUE(server->get("/workorder/board-layouts", other).json().as_array().empty());
  std::string p = "/workorder/board-layouts/" + std::to_string(id(second));
  EXPECT_EQ(server->put(p, {{"version", second.at("version")}, {"name", "Mio"}}, other).status, 404);
  EXPECT_EQ(server->del(p, other).status, 404);
  EXPECT_EQ(server->post(p + "/default", json::object{}, other).status, 404);
}

TEST_F(Maintenance, ReportsTakeOnlyPngSignaturesAndOnlyOnAStartedWorkOrder) {
  auto wo = new_workorder("Da firmare");
  std::string path = "/workorder/workorders/" + std::to_string(id(wo));
  json::object report{{"outcome", "ACCEPTED"},        {"work_summary", "Fatto"},
                      {"customer_name", "Anna Neri"}, {"technician_name", "Marco Rossi"},
                      {"customer_signature", kPng},   {"technician_signature", nullptr}};
  // A draft order takes no reports, so the order is moved to PLANNED first.
  EXPECT_EQ(server->post(path + "/reports", report, token).status, 409);  // still a draft
  ASSERT_EQ(server->post(path + "/transition/PLANNED", json::object{}, token).status, 200);

  // Each value below is refused: a text payload, a JPEG, a non-base64 body, and base64 without the
  // data URL prefix.
  const std::pair<const char*, int> signatures[] = {
      {"data:image/png;base64,aGVsbG8gd29ybGQ=", 400},  // text, not an image
      {"data:image/jpeg;base64,/9j/4AAQSkZJRgABAQ==", 400},
      {"data:image/png;base64,%%%", 400},
      {"iVBORw0KGgo=", 400},
  };
  for (const auto& [signature, status] : signatures) {
    json::object bad = report;
    bad["customer_signature"] = signature;
    EXPECT_EQ(server->post(path + "/reports", bad, token).status, status) << signature;
  }
  // A customer name of only spaces is refused.
  json::object unnamed = report;
  unnamed["customer_name"] = " ";
  EXPECT_EQ(server->post(path + "/reports", unnamed, token).status, 400);
  // None of the refused posts stored a report.
  EXPECT_TRUE(server->get(path + "/reports", token).json().as_array().empty());

  // A null technician_signature gives technician_signed false, while the PNG gives customer_signed
  // true.
  auto created = post_ok(path + "/reports", report, 201);
  EXPECT_TRUE(created.at("customer_signed").as_bool());
  EXPECT_FALSE(created.at("technician_signed").as_bool());
  EXPECT_NE(str(created.at("report_number")).find('#'), std::string::npos);
  // The PDF reply is named with a RAP- prefix.
  auto pdf = server->get("/pdf/print/woreport/" + std::to_string(id(created)), token);
  EXPECT_EQ(pdf.status, 200);
  EXPECT_EQ(pdf.body.substr(0, 5), "%PDF-");
  EXPECT_NE(pdf.headers["content-disposition"].find("RAP-"), std::string::npos);
  // Archived among the documents of its work order, in its folder.
  std::string archivist = server->user_with("archivista", {"workorder.report.read", "workorder.workorder.read",
                                                           "pdf.document.create", "documenti.documento.create"});
  // Printing with archive=true files the PDF among the work order's documents.
  ASSERT_EQ(server->get("/pdf/print/woreport/" + std::to_string(id(created)) + "?archive=true", archivist).status, 200);
  auto filed = server->sql("SELECT cartella FROM documenti_documento WHERE entity_type = 'workorder' AND entity_id = ?",
                           {id(wo)});
  ASSERT_EQ(filed.rows.size(), 1u);
  // The folder name contains the order number without its first four characters.
  EXPECT_NE(filed.first().text(0).find(str(wo.at("number")).substr(4)), std::string::npos) << filed.first().text(0);
  // A work order id that does not exist gives 404 for its reports.
  EXPECT_EQ(server->get("/workorder/workorders/" + std::to_string(id(created) + 100000) + "/reports", token).status,
            404);
  // After deletion the list of reports for the order is empty.
  EXPECT_EQ(server->del("/workorder/reports/" + std::to_string(id(created)), token).status, 204);
  EXPECT_TRUE(server->get(path + "/reports", token).json().as_array().empty());
}

// Costs per asset add used material and services over the orders that are not cancelled.
TEST_F(Maintenance, CostHistoryCountsMaterialsUsedOverEveryWorkOrderNotCancelled) {
  std::int64_t asset = assets.at("EQ#PMP010101");
  // Totals taken first, since other tests add orders on the same pump.
  auto before = get_ok("/workorder/asset-costs/" + std::to_string(asset)).at("totals").as_object();
  auto counted = new_workorder("Costi contati");
  std::string p = "/workorder/workorders/" + std::to_string(id(counted));
  // External material: 3 required, 1 used at 10 → 10; an operation at 20.
  post_ok(p + "/components",
          {{"procurement", "BUY"},
           {"description", "Guarnizione"},
           {"quantity_required", "3"},
           {"quantity_used", "1"},
           {"unit_cost", "10"}},
          201);
  // The service costs 20, so the order adds 30 with the 10 of used material.
  post_ok(p + "/services", {{"description", "Intervento"}, {"cost", "20"}}, 201);
  // This order is cancelled below, so its 500 must not appear in the totals.
  auto cancelled = new_workorder("Costi annullati");
  std::string c = "/workorder/workorders/" + std::to_string(id(cancelled));
  post_ok(c + "/services", {{"description", "Mai fatto"}, {"cost", "500"}}, 201);
  auto v = get_ok(c).at("workorder").at("version");
  ASSERT_EQ(server
                ->put(c + "/extra-status",
                      {{"version", v}, {"extra_status", "CANCELLED"}, {"note", ""}, {"remove", false}}, token)
                .status,
            200);

  auto costs = get_ok("/workorder/asset-costs/" + std::to_string(asset));
  auto after = costs.at("totals").as_object();
  // Only one order more is counted, and the cost grows by 30.
  EXPECT_EQ(after.at("workorders").as_int64() - before.at("workorders").as_int64(), 1);
  EXPECT_DOUBLE_EQ(after.at("cost").to_number<double>() - before.at("cost").to_number<double>(), 30);
  bool listed = false;
  for (const auto& w : costs.at("workorders").as_array()) {
    EXPECT_NE(w.at("id"), id(cancelled));
    if (w.at("id") == id(counted)) {
      listed = true;
      EXPECT_EQ(w.at("materials").to_number<double>(), 10);
      EXPECT_EQ(w.at("services").to_number<double>(), 20);
    }
  }
  EXPECT_TRUE(listed);
  // With its children, the line above the equipment counts it too.
  auto line = get_ok("/workorder/asset-costs/" + std::to_string(assets.at("LO#PDV001")) + "?children=true");
  // Asked with children=true for the location, the totals include at least the pump's orders.
  EXPECT_GE(line.at("totals").at("workorders").as_int64(), after.at("workorders").as_int64());
}

// Users of another company get 404 for this company's rows, while users of this company lacking
// the needed permission get 403.
TEST_F(Maintenance, OtherCompaniesAndMissingPermissionsSeeNothing) {
  std::string out;
  // The command's first output line is the new company's id, passed through --company-id.
  ASSERT_EQ(server->cli({"company", "add", "Altra Manutenzioni"}, "", &out), 0);
  std::string stranger =
      server->user_with("estraneo",
                        {"workorder.request.read", "workorder.request.approve", "workorder.schedule.read",
                         "workorder.workorder.create", "workorder.workorder.read", "workorder.meter.read"},
                        {"--company-id", out.substr(0, out.find('\n'))});
  auto req =
      post_ok("/workorder/requests", {{"title", "Nostra"}, {"asset_location_id", assets.at("EQ#PMP010101")}}, 201);
  auto s = schedule("Nostra");
  auto m = meter("5");
  // The other company's user sees an empty list, not this company's requests.
  EXPECT_TRUE(server->get("/workorder/requests", stranger).json().as_array().empty());
  EXPECT_EQ(
      server->post("/workorder/requests/" + std::to_string(id(req)) + "/reject", {{"reason", "x"}}, stranger).status,
      404);
  EXPECT_EQ(server->get("/workorder/schedules/" + std::to_string(id(s)), stranger).status, 404);
  EXPECT_EQ(server->post("/workorder/schedules/" + std::to_string(id(s)) + "/execute", json::object{}, stranger).status,
            404);
  EXPECT_EQ(server->get("/workorder/meters/" + std::to_string(id(m)), stranger).status, 404);
  EXPECT_EQ(server->get("/workorder/asset-costs/" + std::to_string(assets.at("EQ#PMP010101")), stranger).status, 404);

  // Holding only workorder.workorder.read, requests, execute and readings are all forbidden.
  std::string reader = server->user_with("lettore", {"workorder.workorder.read"});
  EXPECT_EQ(server->get("/workorder/requests", reader).status, 403);
  EXPECT_EQ(server->post("/workorder/schedules/" + std::to_string(id(s)) + "/execute", json::object{}, reader).status,
            403);
  EXPECT_EQ(server->post("/workorder/meters/" + std::to_string(id(m)) + "/readings", {{"value", "9"}}, reader).status,
            403);
}

}  // namespace
}  // namespace keldra::test
