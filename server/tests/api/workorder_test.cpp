// Work orders over HTTP on the demo company: numbering under concurrent creates, the life cycle
// and its added statuses, the list's status filters, components that move stock exactly once,
// totals, and who may see and change what.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <set>
#include <thread>

#include "api/harness.hpp"

namespace keldra::test {
namespace {

// All tests in the suite share one TestServer and its demo company, so work orders created by one
// test stay visible to the others. Each test therefore uses its own title, and counts are taken
// relative to the current data.
class WorkOrders : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    // When PostgreSQL is wanted but unavailable, server stays null and SetUp skips every test.
    if (postgres_wanted() && !postgres_available()) return;
    server = new TestServer(TestServer::Options{{}, true});
    // Besides the work order rights, the planner gets the reads the helpers need (items,
    // movements, assets) and PDF creation for the print test.
    token = server->user_with("planner", {"workorder.workorder.read", "workorder.workorder.create",
                                          "workorder.workorder.update", "workorder.workorder.delete",
                                          "warehouse.item.read", "warehouse.movement.read", "asset.asset.read",
                                          "pdf.document.create"});
    // Maps each asset's code_text to its id, e.g. "EQ#PMP010101" to that asset's id; lookups use
    // at(), which throws if the demo lacks a code.
    auto tree = server->get("/asset/assets", token).json();
    for (const auto& n : tree.as_array())
      assets[std::string(n.at("code_text").as_string())] = n.at("asset").at("id").as_int64();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (!server) GTEST_SKIP() << "KELDRA_TEST_PG is not set";
  }

 protected:
  // Posts a MAINTENANCE work order on the default asset. Keys in extra are added or replace
  // defaults, so {"asset_location_id", asset} moves it to another asset. A non-201 reply is
  // recorded as a failure without stopping the test.
  static json::object create(const std::string& title, json::object extra = {}) {
    json::object body{{"title", title}, {"workorder_type", "MAINTENANCE"}, {"asset_location_id", assets.at("EQ#PMP010101")}};
    for (const auto& [k, v] : extra) body[k] = v;
    auto r = server->post("/workorder/workorders", body, token);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json().at("workorder").as_object();
  }
  static std::string path(const json::object& wo) { return "/workorder/workorders/" + std::to_string(wo.at("id").as_int64()); }
  static json::object detail(const json::object& wo) { return server->get(path(wo), token).json().as_object(); }
  // Posts an empty body to the transition route and returns the whole reply, so callers can check
  // refusals as well as successes.
  static Reply step(const json::object& wo, const char* code) { return server->post(path(wo) + "/transition/" + code, json::object{}, token); }
  // Takes the first item returned by the search, so the name must match the wanted item first; an
  // empty result throws.
  static std::int64_t item_id(const std::string& name) {
    auto items = server->get("/warehouse/items?q=" + name, token).json().as_array();
    return items.at(0).at("id").as_int64();
  }
  static double stock(std::int64_t item) {
    return server->get("/warehouse/items/" + std::to_string(item), token).json().at("item").at("total_stock").to_number<double>();
  }

  static inline TestServer* server = nullptr;
  static inline std::string token;
  static inline std::map<std::string, std::int64_t> assets;
};

// Twenty clients create work orders at once. Each thread writes only its own slot in numbers, so
// no lock is needed. A failed create leaves an empty string, which then fails the prefix check.
TEST_F(WorkOrders, NumbersStayUniqueAndGaplessUnderConcurrentCreates) {
  std::vector<std::string> numbers(20);
  std::vector<std::thread> clients;
  for (int i = 0; i < 20; ++i)
    clients.emplace_back([&, i] {
      auto r = server->post("/workorder/workorders",
                            {{"title", "Parallelo " + std::to_string(i)}, {"workorder_type", "PROGETTI"},
                             {"asset_location_id", assets.at("LO#PDV001")}},
                            token);
      if (r.status == 201) numbers[i] = std::string(r.json().at("workorder").at("number").as_string());
    });
  for (auto& t : clients) t.join();
  std::set<int> seq;
  for (const auto& n : numbers) {
    ASSERT_EQ(n.substr(0, 4), "WO#4") << n;
    // The sequence is the integer after the last '-' in the number.
    seq.insert(std::stoi(n.substr(n.rfind('-') + 1)));
  }
  // The set drops duplicates, so a size of 20 means no two creates got the same number.
  ASSERT_EQ(seq.size(), 20u);
  // Twenty distinct integers spanning exactly 19, e.g. 7 to 26, must be consecutive.
  EXPECT_EQ(*seq.rbegin() - *seq.begin(), 19);  // the demo's projects come first, then these twenty without a gap
}

TEST_F(WorkOrders, TheLifeCycleOffersAndAppliesOnlyItsSteps) {
  auto wo = create("Ciclo di vita");
  EXPECT_EQ(wo.at("status"), "DRAFT");
  EXPECT_EQ(wo.at("maintenance_type"), "CORRECTIVE");
  EXPECT_EQ(wo.at("wbs_code"), "WBS#PDV001.V101.P101.L001.PMP010101");
  struct Case {
    const char* code;
    int status;
    const char* now;
    std::vector<std::string> offered;
  };
  // Each case is an attempted step, the expected HTTP status, the state afterwards, and the
  // transitions offered then, in order. A refused step returns 409 and leaves the state as it was.
  const Case cases[] = {
      {"COMPLETED", 409, "DRAFT", {"PLANNED"}},
      {"CANCELLED", 409, "DRAFT", {"PLANNED"}},
      {"PLANNED", 200, "PLANNED", {"IN_EXECUTION", "DRAFT"}},
      {"PLANNED", 409, "PLANNED", {"IN_EXECUTION", "DRAFT"}},  // the double click
      {"IN_EXECUTION", 200, "IN_EXECUTION", {"COMPLETED", "PLANNED"}},
      {"PLANNED", 200, "PLANNED", {"IN_EXECUTION", "DRAFT"}},
      {"IN_EXECUTION", 200, "IN_EXECUTION", {"COMPLETED", "PLANNED"}},
      {"COMPLETED", 200, "COMPLETED", {}},
      {"IN_EXECUTION", 409, "COMPLETED", {}},
  };
  // Cases run in order on the same work order, so each starts from the state the previous case
  // left.
  for (const auto& c : cases) {
    EXPECT_EQ(step(wo, c.code).status, c.status) << c.code;
    auto d = detail(wo);
    EXPECT_EQ(d.at("workorder").at("status"), c.now) << c.code;
    std::vector<std::string> offered;
    for (const auto& t : d.at("allowed_transitions").as_array()) offered.emplace_back(t.as_string());
    EXPECT_EQ(offered, c.offered) << c.code;
  }
  auto done = detail(wo).at("workorder").as_object();
  EXPECT_FALSE(done.at("execution_start_date").is_null());
  EXPECT_FALSE(done.at("closed_date").is_null());
  // Even with the current version, a completed work order refuses edits.
  EXPECT_EQ(server->put(path(wo), {{"version", done.at("version")}, {"title", "Troppo tardi"}}, token).status, 409);

  // The audit records each step with the combined states.
  auto steps = server->sql("SELECT from_state, to_state FROM audit_log WHERE model = 'WorkOrder' AND object_id = ? AND "
                           "operation = 'TRANSITION' ORDER BY id",
                           {wo.at("id").as_int64()});
  // Only the five accepted steps are audited (PLANNED, IN_EXECUTION, PLANNED, IN_EXECUTION,
  // COMPLETED); refusals leave no row.
  ASSERT_EQ(steps.rows.size(), 5u);
  EXPECT_EQ(steps.rows[4].text(0), "IN_EXECUTION");
  EXPECT_EQ(steps.rows[4].text(1), "COMPLETED");
}

TEST_F(WorkOrders, AddedStatusesFlagFreezeDeleteAndRestore) {
  auto wo = create("Stati aggiunti");
  // Reads the current version before every change, so each call passes the optimistic check unless
  // a stale version is sent on purpose.
  auto set = [&](const char* code, bool remove, const char* note = "") {
    auto d = detail(wo);
    return server->put(path(wo) + "/extra-status",
                       {{"version", d.at("workorder").at("version")}, {"extra_status", code}, {"note", note}, {"remove", remove}},
                       token);
  };
  ASSERT_EQ(set("BLOCKED", false, "Manca il ricambio").status, 200);
  ASSERT_EQ(step(wo, "PLANNED").status, 200);  // a flag does not stop the life cycle
  auto blocked = server->sql("SELECT to_state FROM audit_log WHERE object_id = ? AND model = 'WorkOrder' ORDER BY id DESC",
                             {wo.at("id").as_int64()});
  // The audited state joins status and flag with '+'.
  EXPECT_EQ(blocked.rows[0].text(0), "PLANNED+BLOCKED");

  // CANCELLED freezes the order: no transitions, no other flag, no edit and no new component,
  // while the three flags still remain offered.
  ASSERT_EQ(set("CANCELLED", false, "Non serve più").status, 200);
  auto frozen = detail(wo);
  EXPECT_TRUE(frozen.at("allowed_transitions").as_array().empty());
  EXPECT_EQ(frozen.at("allowed_extra_statuses"), (json::array{"BLOCKED", "CANCELLED", "DELETED"}));
  EXPECT_EQ(step(wo, "IN_EXECUTION").status, 409);
  EXPECT_EQ(set("SHIPPING", false).status, 409);
  EXPECT_EQ(server->put(path(wo), {{"version", frozen.at("workorder").at("version")}, {"title", "No"}}, token).status, 409);
  EXPECT_EQ(server->post(path(wo) + "/components", {{"description", "Esterno"}, {"quantity_required", "1"}}, token).status, 409);
  EXPECT_EQ(set("DELETED", false).status, 409);  // only its own route sets it
  // Version 1 is stale after the earlier changes, so even a valid removal is refused.
  auto stale = server->put(path(wo) + "/extra-status", {{"version", 1}, {"extra_status", "CANCELLED"}, {"remove", true}}, token);
  EXPECT_EQ(stale.status, 409);
  ASSERT_EQ(set("CANCELLED", true).status, 200);
  // Removing CANCELLED returns the order to PLANNED with its usual transitions.
  EXPECT_EQ(detail(wo).at("allowed_transitions"), (json::array{"IN_EXECUTION", "DRAFT"}));

  // Deleting hides it from every list but the one that asks for deleted work orders.
  auto listed = [&](const std::string& query) {
    // The search by title limits the count to this test's work order.
    auto rows = server->get("/workorder/workorders?q=Stati%20aggiunti" + query, token).json().as_array();
    return rows.size();
  };
  EXPECT_EQ(listed(""), 1u);
  // DELETE carries a JSON note, so it goes through request with the /api path and headers spelled
  // out.
  ASSERT_EQ(server->request("DELETE", "/api" + path(wo), R"({"note":"Doppione"})",
                            {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}})
                .status,
            204);
  EXPECT_EQ(listed(""), 0u);
  EXPECT_EQ(listed("&extra_status=DELETED"), 1u);
  // A user with no permissions gets no rows even when searching for it.
  EXPECT_EQ(server->get("/workorder/workorders?q=Stati%20aggiunti", server->user_with("picker-wo", {})).json().as_array().size(), 0u);
  ASSERT_EQ(server->post(path(wo) + "/restore", json::object{}, token).status, 200);
  EXPECT_EQ(listed(""), 1u);
}

TEST_F(WorkOrders, TheListFiltersByStatusesAndAddedStatuses) {
  // The demo company's work orders: 30, in every state, with a few flags.
  struct Case {
    std::string query;
    std::size_t expected;
  };
  auto count = [&](const std::string& q) {
    // A high limit keeps paging from cutting the counts, and the empty q keeps the filter to the
    // status parameters alone.
    return server->get("/workorder/workorders?limit=2000&q=&" + q, token).json().as_array().size();
  };
  std::size_t all = count("");
  // Expected counts are derived from other queries rather than fixed, so orders added by other
  // tests keep the identities true. A comma list matches any listed status, and NONE means no flag
  // at all.
  const Case cases[] = {
      {"status=DRAFT,PLANNED", count("status=DRAFT") + count("status=PLANNED")},
      {"exclude_status=COMPLETED", all - count("status=COMPLETED")},
      {"extra_status=NONE", all - count("extra_status=BLOCKED,SHIPPING,DELIVERED,CANCELLED")},
      {"exclude_extra_status=CANCELLED", all - count("extra_status=CANCELLED")},
      {"extra_status=BLOCKED&status=IN_EXECUTION", 1},
  };
  EXPECT_GE(all, 30u);
  for (const auto& c : cases) EXPECT_EQ(count(c.query), c.expected) << c.query;
  // An unknown flag is rejected with 400 rather than ignored.
  EXPECT_EQ(server->get("/workorder/workorders?extra_status=NOPE", token).status, 400);
  EXPECT_EQ(server->get("/workorder/workorders?limit=2000", token).status, 200);
}

TEST_F(WorkOrders, ComponentsMoveStockOnceAndCompletionIssuesTheRest) {
  std::int64_t item = item_id("6204");
  double before = stock(item);
  auto wo = create("Consumi");
  // "2,5" uses a decimal comma and is read as 2.5.
  auto added = server->post(path(wo) + "/components", {{"item_id", item}, {"quantity_required", "2,5"}}, token);
  ASSERT_EQ(added.status, 201) << added.body;
  auto c = added.json().as_object();
  EXPECT_EQ(c.at("quantity_required").to_number<double>(), 2.5);
  std::string cpath = path(wo) + "/components/" + std::to_string(c.at("id").as_int64());

  // Stock follows changes in quantity_used: going from 0 to 1 issues 1, and lowering it to 0.5
  // returns 0.5, leaving before - 0.5 and two movements.
  auto used = server->put(cpath, {{"version", c.at("version")}, {"quantity_used", "1"}}, token);
  ASSERT_EQ(used.status, 200) << used.body;
  EXPECT_DOUBLE_EQ(stock(item), before - 1);
  auto back = server->put(cpath, {{"version", used.json().at("version")}, {"quantity_used", "0,5"}}, token);
  ASSERT_EQ(back.status, 200) << back.body;
  EXPECT_DOUBLE_EQ(stock(item), before - 0.5);
  // The number's first three characters are dropped from the search term.
  auto moves = server->get("/warehouse/movements?reference_type=WORKORDER&q=" + std::string(wo.at("number").as_string()).substr(3), token)
                   .json()
                   .as_array();
  EXPECT_EQ(moves.size(), 2u);

  // The item cannot change while some of it is used; an external material never moves stock.
  auto other = server->put(cpath, {{"version", back.json().at("version")}, {"item_id", item_id("6205")}}, token);
  EXPECT_EQ(other.status, 409);
  // A component with only a description has no item, so recording its use leaves stock untouched.
  ASSERT_EQ(server->post(path(wo) + "/components", {{"description", "Motore ricondizionato"}, {"quantity_required", "1"}, {"quantity_used", "1"}}, token).status, 201);

  // Completion issues what is still required (2.5 - 0.5 = 2), so stock ends at before - 2.5 and
  // quantity_used reaches 2.5.
  for (const char* s : {"PLANNED", "IN_EXECUTION", "COMPLETED"}) ASSERT_EQ(step(wo, s).status, 200) << s;
  EXPECT_DOUBLE_EQ(stock(item), before - 2.5);
  auto done = detail(wo);
  EXPECT_EQ(done.at("components").at(0).at("quantity_used").to_number<double>(), 2.5);
  EXPECT_TRUE(done.at("stock_shortages").as_array().empty());
}

TEST_F(WorkOrders, CompletionIsRefusedWhenStockDoesNotCoverIt) {
  std::int64_t item = item_id("Inverter");  // none in stock
  auto wo = create("Senza scorte");
  ASSERT_EQ(server->post(path(wo) + "/components", {{"item_id", item}, {"quantity_required", "1"}}, token).status, 201);
  // One unit required against none in stock gives one shortage with 1 missing.
  auto shortages = detail(wo).at("stock_shortages").as_array();
  ASSERT_EQ(shortages.size(), 1u);
  EXPECT_EQ(shortages[0].at("missing").to_number<double>(), 1);
  // Shortages do not block planning or starting; only completion is refused, with the status
  // staying IN_EXECUTION.
  for (const char* s : {"PLANNED", "IN_EXECUTION"}) ASSERT_EQ(step(wo, s).status, 200);
  auto refused = step(wo, "COMPLETED");
  EXPECT_EQ(refused.status, 409);
  EXPECT_NE(refused.json().at("message").as_string().find("Giacenza insufficiente"), std::string::npos) << refused.body;
  EXPECT_EQ(detail(wo).at("workorder").at("status"), "IN_EXECUTION");
}

TEST_F(WorkOrders, TotalsUseTheItemCostWhenTheLineHasNone) {
  std::int64_t item = item_id("6204");  // unit cost 4.20
  auto wo = create("Totali");
  ASSERT_EQ(server->post(path(wo) + "/components", {{"item_id", item}, {"quantity_required", "2"}, {"unit_selling_price", "6"}}, token).status, 201);
  ASSERT_EQ(server->post(path(wo) + "/components", {{"description", "Esterno"}, {"quantity_required", "3"}, {"unit_cost", "1.5"}}, token).status, 201);
  ASSERT_EQ(server->post(path(wo) + "/services", {{"description", "Manodopera"}, {"cost", "40"}, {"selling_price", "55,5"}}, token).status, 201);
  auto d = detail(wo);
  // The item line has no cost of its own, so the item's 4.20 applies: 8.4 + 4.5 + 40 = 52.9. The
  // external line has no selling price and adds nothing to 12 + 55.5 = 67.5, leaving a profit of
  // 14.6.
  EXPECT_DOUBLE_EQ(d.at("total_cost").to_number<double>(), 2 * 4.2 + 3 * 1.5 + 40);
  EXPECT_DOUBLE_EQ(d.at("total_selling_price").to_number<double>(), 12 + 55.5);
  EXPECT_DOUBLE_EQ(d.at("total_profit").to_number<double>(), 67.5 - 52.9);

  // Operations run their own small life cycle while the work order is open.
  std::string spath = path(wo) + "/services/" + std::to_string(d.at("services").at(0).at("id").as_int64());
  // An operation cannot go straight to COMPLETED; starting it first sets its execution_start_date.
  EXPECT_EQ(server->post(spath + "/transition/COMPLETED", json::object{}, token).status, 409);
  auto started = server->post(spath + "/transition/IN_EXECUTION", json::object{}, token);
  ASSERT_EQ(started.status, 200) << started.body;
  EXPECT_FALSE(started.json().at("execution_start_date").is_null());
  // A PURCHASED operation without a supplier is refused with 400.
  EXPECT_EQ(server->post(path(wo) + "/services", {{"service_kind", "PURCHASED"}, {"description", "Senza fornitore"}}, token).status, 400);
}

TEST_F(WorkOrders, CompletedWorkOrdersReachTheAssetsCostsAndPrint) {
  std::int64_t asset = assets.at("EQ#TIC010101");
  auto related = [&] {
    return server->get("/asset/assets/" + std::to_string(asset) + "/related", token).json().as_object();
  };
  double before = related().at("costs").at("total").to_number<double>();
  auto wo = create("Costi asset", {{"asset_location_id", asset}});
  ASSERT_EQ(server->post(path(wo) + "/services", {{"description", "Taratura"}, {"cost", "80"}}, token).status, 201);
  // An open work order adds nothing to the asset's costs; after completion the total grows by the
  // 80 of its operation.
  EXPECT_DOUBLE_EQ(related().at("costs").at("total").to_number<double>(), before);  // open: not yet a cost
  for (const char* s : {"PLANNED", "IN_EXECUTION", "COMPLETED"}) ASSERT_EQ(step(wo, s).status, 200);
  auto r = related();
  EXPECT_DOUBLE_EQ(r.at("costs").at("total").to_number<double>(), before + 80);
  EXPECT_FALSE(r.at("costs").as_object().contains("purchases"));
  auto listed = r.at("workorders").as_array();
  EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const json::value& w) { return w.at("id") == wo.at("id"); }));

  auto pdf = server->get("/pdf/print/workorder/" + std::to_string(wo.at("id").as_int64()), token);
  ASSERT_EQ(pdf.status, 200) << pdf.body;
  EXPECT_EQ(pdf.body.substr(0, 5), "%PDF-");
}

// With no resource linked to the user, an order gets no requester.
TEST_F(WorkOrders, AnUnnamedRequesterIsTheUserWhenTheUserIsAPerson) {
  EXPECT_TRUE(create("Senza persona").at("requested_by_id").is_null());

  auto person = server->sql(
      "SELECT r.id FROM asset_resource r JOIN asset_resource_type t ON t.id = r.type_id "
      "WHERE t.type_id = 'RTYPE001' ORDER BY r.id");
  ASSERT_GE(person.rows.size(), 2u);
  // The first two resources of type RTYPE001 serve as the planner's own person and as someone
  // else.
  std::int64_t me = person.first().integer(0), other = person.rows.at(1).integer(0);
  server->sql("UPDATE users SET resource_id = ? WHERE username = 'planner'", {me});
  // Once the planner is linked to a resource, a create without requested_by_id takes that
  // resource, while an explicit value wins.
  EXPECT_EQ(create("Chiesto da me").at("requested_by_id"), json::value(me));
  EXPECT_EQ(create("Chiesto da altri", {{"requested_by_id", other}}).at("requested_by_id"), json::value(other));
  // The link is cleared again so later tests on the shared server create orders without a
  // requester.
  server->sql("UPDATE users SET resource_id = NULL WHERE username = 'planner'");
}

TEST_F(WorkOrders, OnlyTheirCompanyAndTheirPermissionsReachThem) {
  auto wo = create("Riservato");
  std::string reader = server->user_with("wo-reader", {"workorder.workorder.read"});
  EXPECT_EQ(server->get(path(wo), reader).status, 200);
  // The order is moved to PLANNED first, so IN_EXECUTION is a valid next step and the refusals
  // below come from rights or company, not from the life cycle.
  EXPECT_EQ(step(wo, "PLANNED").status, 200);
  EXPECT_EQ(server->post(path(wo) + "/transition/IN_EXECUTION", json::object{}, reader).status, 403);
  EXPECT_EQ(server->post("/workorder/workorders", {{"title", "x"}}, reader).status, 403);
  EXPECT_EQ(server->get("/workorder/choices", server->user_with("wo-none", {})).status, 403);

  std::string out;
  // The first line of the command's output is used as the new company's id.
  ASSERT_EQ(server->cli({"company", "add", "Altra azienda"}, {}, &out), 0);
  std::string stranger = server->user_with("wo-stranger", {"workorder.workorder.read", "workorder.workorder.update"},
                                           {"--company-id", out.substr(0, out.find('\n'))});
  // A user of another company gets 404 despite holding the rights, as if the order did not exist.
  EXPECT_EQ(server->get(path(wo), stranger).status, 404);
  EXPECT_EQ(server->post(path(wo) + "/transition/IN_EXECUTION", json::object{}, stranger).status, 404);
}

}  // namespace
}  // namespace keldra::test
