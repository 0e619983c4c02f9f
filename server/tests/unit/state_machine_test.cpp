// The state-machine engine on a table of its own: every state against every code, freezing added
// statuses, a step applied twice, guards, permissions and effects that undo the step when they fail.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/api_error.hpp"
#include "core/state_machine.hpp"
#include "core/users.hpp"
#include "db/database.hpp"
#include "db/migrations.hpp"

namespace keldra {
namespace {

// Each test gets its own SQLite file in a directory named by process id and test name, the base
// migrations and a docs table. That table holds the columns the machine reads and writes: status,
// extra_statuses as a JSON array, extra_status_notes as a JSON object, an effects counter,
// updated_at and version. m describes the machine over that table.
class StateMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("keldra-states-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    database = db::Database::open("sqlite:" + (dir / "t.db").string());
    db::migrate(*database, {}, "2026-01-01T00:00:00Z");
    conn.emplace(database->acquire());
    company = default_company_id(**conn);
    (*conn)->execute_script(
        "CREATE TABLE docs (id INTEGER PRIMARY KEY AUTOINCREMENT, company_id BIGINT NOT NULL, number TEXT NOT NULL, "
        "status TEXT NOT NULL, extra_statuses TEXT NOT NULL DEFAULT '[]', extra_status_notes TEXT NOT NULL DEFAULT "
        "'{}', effects INTEGER NOT NULL DEFAULT 0, updated_at TEXT NOT NULL DEFAULT '', version INTEGER NOT NULL "
        "DEFAULT 1)");
    m.table = "docs";
    m.repr_column = "number";
    m.app = "test";
    m.model = "Doc";
    m.states = {"DRAFT", "OPEN", "DONE"};
    // HOLD, VOID and GONE can be set next to the main state. VOID and GONE freeze the record, and
    // GONE is reserved, so set_added refuses it unless its last argument is true.
    m.added_statuses = {"HOLD", "VOID", "GONE"};
    m.freezing = {"VOID", "GONE"};
    m.reserved = {"GONE"};
    // The effect adds one to docs.effects through the caller's connection, so a test can count how
    // often a step really ran.
    auto count = [](states::Caller& c, const states::Record& r) {
      c.db.query("UPDATE docs SET effects = effects + 1 WHERE id = ?", {r.id});
    };
    // Each entry reads from, to, permission (empty means none needed), guard, effect: OPEN to DONE
    // needs test.close, and DONE to OPEN has a guard that refuses while HOLD is set.
    m.transitions = {{"DRAFT", "OPEN", "", {}, count},
                     {"OPEN", "DONE", "test.close", {}, count},
                     {"OPEN", "DRAFT", "", {}, {}},
                     {"DONE", "OPEN", "", [](states::Caller&, const states::Record& r) -> std::optional<std::string> {
                        if (r.has("HOLD")) return "In attesa.";
                        return std::nullopt;
                      }, {}}};
  }
  // The connection goes first, then the database it came from, then the files.
  void TearDown() override {
    conn.reset();
    database.reset();
    std::filesystem::remove_all(dir);
  }

  // Inserts a document with the given status and extra-status JSON and returns its new id; every
  // document gets number D1.
  std::int64_t doc(const char* status, const char* added = "[]") {
    return (*conn)
        ->query("INSERT INTO docs (company_id, number, status, extra_statuses) VALUES (?, 'D1', ?, ?) RETURNING id",
                {company, std::string(status), std::string(added)})
        .first()
        .integer(0);
  }
  // The step in its own transaction; "ok" or the refusal's status.
  std::string step(std::int64_t id, const std::string& to) {
    // Committed only after the transition succeeds; when ApiError is thrown the transaction is
    // destroyed without a commit.
    db::Transaction tx(**conn, true);
    // The permission check grants exactly the code held in granted, so a test turns the step's
    // permission on or off by assigning that field.
    states::Caller caller{**conn, company, AuditActor{}, [this](std::string_view code) { return code == granted; }};
    try {
      auto r = states::load(m, caller, id);
      states::transition(m, caller, r, to);
      tx.commit();
      return "ok";
    } catch (const ApiError& e) {
      // Only ApiError becomes a status here; any other exception leaves the test.
      return std::to_string(e.status());
    }
  }
  std::int64_t effects(std::int64_t id) {
    return (*conn)->query("SELECT effects FROM docs WHERE id = ?", {id}).first().integer(0);
  }

  std::filesystem::path dir;
  std::unique_ptr<db::Database> database;
  std::optional<db::PooledConnection> conn;
  std::int64_t company = 0;
  states::Machine m;
  // Starts with test.close granted, so OPEN to DONE is allowed unless a test clears it.
  std::string granted = "test.close";
};

TEST_F(StateMachine, EveryStateAgainstEveryCode) {
  struct Case {
    const char* from;
    const char* to;
    const char* outcome;
  };
  // A step to the current state, to a state with no transition from it, to the added status VOID
  // or to an unknown code gives 409 every time.
  const Case cases[] = {
      {"DRAFT", "DRAFT", "409"}, {"DRAFT", "OPEN", "ok"},  {"DRAFT", "DONE", "409"}, {"DRAFT", "VOID", "409"},
      {"OPEN", "DRAFT", "ok"},   {"OPEN", "OPEN", "409"},  {"OPEN", "DONE", "ok"},   {"OPEN", "NOPE", "409"},
      {"DONE", "DRAFT", "409"},  {"DONE", "OPEN", "ok"},   {"DONE", "DONE", "409"},
  };
  for (const auto& c : cases) {
    std::int64_t id = doc(c.from);
    EXPECT_EQ(step(id, c.to), c.outcome) << c.from << " -> " << c.to;
  }
  // What is offered is what would be accepted.
  states::Caller caller{**conn, company, AuditActor{}, [](std::string_view) { return true; }};
  // With every permission granted, an OPEN document offers DONE and DRAFT, the same two targets
  // the table accepts from OPEN.
  EXPECT_EQ(states::allowed_transitions(m, caller, states::read(m, **conn, company, doc("OPEN"))),
            (std::vector<std::string>{"DONE", "DRAFT"}));
}

TEST_F(StateMachine, PermissionsGuardsFreezingAndDoubleSteps) {
  std::int64_t id = doc("OPEN");
  granted = "";
  EXPECT_EQ(step(id, "DONE"), "409");  // the step's own permission
  granted = "test.close";
  EXPECT_EQ(step(id, "DONE"), "ok");
  EXPECT_EQ(step(id, "DONE"), "409");  // applied once: the second finds it done
  // Still 1: the refused repeat ran no effect.
  EXPECT_EQ(effects(id), 1);

  std::int64_t held = doc("DONE", R"(["HOLD"])");
  EXPECT_EQ(step(held, "OPEN"), "409");  // the guard
  // VOID freezes the document, so DRAFT to OPEN is refused even though the table otherwise accepts
  // it.
  std::int64_t voided = doc("DRAFT", R"(["VOID"])");
  EXPECT_EQ(step(voided, "OPEN"), "409");  // frozen
  states::Caller caller{**conn, company, AuditActor{}, [](std::string_view) { return true; }};
  auto r = states::read(m, **conn, company, voided);
  EXPECT_TRUE(states::allowed_transitions(m, caller, r).empty());
  // The frozen record offers no transitions, while VOID and GONE are still offered as added
  // statuses and HOLD is not.
  EXPECT_EQ(states::allowed_added(m, caller, r), (std::vector<std::string>{"VOID", "GONE"}));
  EXPECT_EQ(effects(voided), 0);
}

TEST_F(StateMachine, AddedStatusesAreAuditedWithTheCombinedStates) {
  std::int64_t id = doc("OPEN");
  states::Caller caller{**conn, company, AuditActor{{}, "tester"}, [](std::string_view) { return true; }};
  db::Transaction tx(**conn, true);
  auto r = states::load(m, caller, id);
  // Passes r.version, the version just loaded; the next call passes 1, which is stale once this
  // call has changed the record.
  states::set_added(m, caller, r, "HOLD", "Manca un pezzo", r.version);
  EXPECT_THROW(states::set_added(m, caller, r, "HOLD", "", 1), ApiError);  // stale version
  EXPECT_THROW(states::set_added(m, caller, r, "GONE", "", std::nullopt), ApiError);  // reserved to its route
  // The trailing true is what lets the reserved GONE through.
  states::set_added(m, caller, r, "GONE", "", std::nullopt, true);
  EXPECT_THROW(states::set_added(m, caller, r, "VOID", "", std::nullopt), ApiError);  // frozen: no new flag
  tx.commit();
  auto again = states::read(m, **conn, company, id);
  // combined joins the main state and the added statuses with '+'; each note records its text and
  // who set it.
  EXPECT_EQ(states::combined(again), "OPEN+HOLD+GONE");
  EXPECT_EQ(again.notes.at("HOLD").at("note"), "Manca un pezzo");
  EXPECT_EQ(again.notes.at("HOLD").at("set_by"), "tester");
  // The newest audit row is GONE's, and its from and to states are the combined strings from
  // before and after the flag was added.
  auto last = (*conn)->query("SELECT from_state, to_state FROM audit_log ORDER BY id DESC LIMIT 1");
  EXPECT_EQ(last.first().text(0), "OPEN+HOLD");
  EXPECT_EQ(last.first().text(1), "OPEN+HOLD+GONE");
}

}  // namespace
}  // namespace keldra
