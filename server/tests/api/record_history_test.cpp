// A record's history and the audit lists show what the record's own routes show, no more: another
// person's private calendar, a colleague's punch, signed reports to those refused reports, and the
// children of a record only of the kinds the caller may read.
#include "api/harness.hpp"

namespace keldra::test {
namespace {

// One server is shared by every test in the suite. It is built once, together with accounts that
// differ only in their permission codes, a private calendar and a company calendar.
class RecordHistory : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    // If PostgreSQL is wanted but unreachable, `server` stays null, and SetUp then skips every
    // test.
    if (postgres_wanted() && !postgres_available()) return;
    server = new TestServer(TestServer::Options{{}, true});
    owner =
        server->user_with("hist-owner", {"calendar.event.read", "calendar.event.create", "calendar.calendar.create"});
    reader = server->user_with("hist-reader", {"calendar.event.read"});
    auditor = server->user_with("hist-auditor", {"audit.log.read"});
    puncher = server->user_with("hist-puncher", {"timesheet.punch.create", "timesheet.punch.read"});
    manager = server->user_with("hist-manager", {"timesheet.punch.manage"});
    wo_reader = server->user_with("hist-wo", {"workorder.workorder.read"});
    wo_reports = server->user_with("hist-wo-reports", {"workorder.workorder.read", "workorder.report.read"});
    nobody = server->user_with("hist-nobody", {});

    // Returns the new id, or 0 after a failed expectation. An event reply wraps the record under
    // "event", while a calendar reply carries "id" at the top level.
    auto made = [](const Reply& r) -> std::int64_t {
      EXPECT_EQ(r.status, 201) << r.body;
      if (r.status != 201) return 0;
      json::value v = r.json();  // an event comes with its occurrences
      return v.as_object().contains("event") ? v.at("event").at("id").as_int64() : v.at("id").as_int64();
    };
    private_cal = made(server->post("/calendar/calendars", {{"name", "Riservato"}, {"visibility", "PRIVATE"}}, owner));
    std::int64_t company_cal = made(server->post("/calendar/calendars", {{"name", "Reparto"}}, owner));
    auto event = [&](std::int64_t calendar, const char* title) {
      return made(server->post("/calendar/events",
                               {{"calendar_id", calendar},
                                {"title", title},
                                {"location", "Studio medico"},
                                {"start_at", "2031-05-06T08:00:00Z"},
                                {"end_at", "2031-05-06T09:00:00Z"}},
                               owner));
    };
    // Both events have the same times and location, so only the calendar's visibility separates
    // them.
    private_event = event(private_cal, "Visita riservata");
    company_event = event(company_cal, "Riunione di reparto");
    // The demo's punches are its people's, none of them the callers above; its work order with
    // a signed report.
    colleague_punch = server->sql("SELECT MIN(id) FROM timesheet_punch").first().integer(0);
    auto report = server->sql("SELECT id, workorder_id FROM workorder_report ORDER BY id LIMIT 1");
    // With no report in the demo data, `report_id` and `workorder` stay 0, and the first test's
    // ASSERT_GT stops it.
    if (!report.empty()) {
      report_id = report.first().integer(0);
      workorder = report.first().integer(1);
    }
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (!server) GTEST_SKIP() << "KELDRA_TEST_PG is not set";
  }

 protected:
  static std::string history(const std::string& kind, std::int64_t id) {
    return "/audit/history/" + kind + "/" + std::to_string(id);
  }
  // Expects `entries` to be a JSON array. It answers true as soon as any entry's model_name
  // matches.
  static bool has_model(const json::value& entries, const char* model) {
    for (const auto& e : entries.as_array())
      if (e.at("model_name") == model) return true;
    return false;
  }
  static inline TestServer* server = nullptr;
  static inline std::string owner, reader, auditor, puncher, manager, wo_reader, wo_reports, nobody;
  static inline std::int64_t private_cal = 0, private_event = 0, company_event = 0, colleague_punch = 0;
  static inline std::int64_t report_id = 0, workorder = 0;
};

TEST_F(RecordHistory, OpensOnlyWhatTheRecordsOwnRoutesOpen) {
  ASSERT_GT(colleague_punch, 0);
  ASSERT_GT(workorder, 0);
  // `token` refers to the static strings above, so a Case must not outlive the suite's members.
  struct Case {
    const char* what;
    std::string path;
    const std::string& token;
    int status;
  };
  // The expected statuses follow the record's own routes. A 404 hides a record the caller may not
  // see (a private event or a colleague's punch), even from the audit reader. A 403 means the
  // caller lacks the kind's permission. The audit reader gets 200 only for a kind with no reader
  // of its own.
  const Case cases[] = {
      {"another person's private event", history("calendar/Event", private_event), reader, 404},
      {"the same event, to a reader of the log", history("calendar/Event", private_event), auditor, 404},
      {"the private calendar itself", history("calendar/Calendar", private_cal), reader, 404},
      {"the private event, to its owner", history("calendar/Event", private_event), owner, 200},
      {"a company event", history("calendar/Event", company_event), reader, 200},
      {"a company event, without the calendar's permission", history("calendar/Event", company_event), nobody, 403},
      {"a colleague's punch", history("timesheet/Punch", colleague_punch), puncher, 404},
      {"a colleague's punch, to who manages punches", history("timesheet/Punch", colleague_punch), manager, 200},
      {"a signed report, without the reports' permission", history("workorder/WorkOrderReport", report_id), wo_reader,
       403},
      {"a signed report, with it", history("workorder/WorkOrderReport", report_id), wo_reports, 200},
      {"a kind without a reader", history("users/User", 1), wo_reader, 403},
      {"a kind without a reader, to a reader of the log", history("users/User", 1), auditor, 200},
  };
  // Every case runs even after one fails, and `what` names the failing case.
  for (const auto& c : cases) EXPECT_EQ(server->get(c.path, c.token).status, c.status) << c.what;
}

TEST_F(RecordHistory, ChildEntriesComeOnlyOfKindsTheCallerReads) {
  // `wo_reader` and `wo_reports` differ only by workorder.report.read, so the report entries are
  // the only thing that should change.
  auto without = server->get(history("workorder/WorkOrder", workorder), wo_reader);
  ASSERT_EQ(without.status, 200) << without.body;
  EXPECT_FALSE(has_model(without.json(), "WorkOrderReport")) << without.body;
  EXPECT_TRUE(has_model(without.json(), "WorkOrder")) << without.body;
  auto with = server->get(history("workorder/WorkOrder", workorder), wo_reports);
  ASSERT_EQ(with.status, 200) << with.body;
  EXPECT_TRUE(has_model(with.json(), "WorkOrderReport")) << with.body;
}

TEST_F(RecordHistory, TheLogsListsHideWhatPerRecordRulesHide) {
  // The search, a person's activity and the home page: the company event shows, the private one never.
  auto found = [&](const std::string& path, const char* title) {
    auto r = server->get(path, auditor);
    EXPECT_EQ(r.status, 200) << path << " " << r.body;
    return r.body.find(title) != std::string::npos;
  };
  // `user_with` returns a token, not an id, so the owner's id is read from the users table.
  std::string owner_id =
      std::to_string(server->sql("SELECT id FROM users WHERE username = 'hist-owner'").first().integer(0));
  // page_size=500 keeps the company event from being paged out of the calendar log list.
  for (const std::string path : {std::string("/audit/logs?app=calendar&page_size=500"),
                                 "/audit/users/" + owner_id + "/activity", std::string("/home/activity")}) {
    EXPECT_TRUE(found(path, "Riunione di reparto")) << path;
    EXPECT_FALSE(found(path, "Visita riservata")) << path;
    EXPECT_FALSE(found(path, "Riservato")) << path;
  }
}

}  // namespace
}  // namespace keldra::test
