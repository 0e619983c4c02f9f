// The audit screens' calls: the paged search with its filters, a user's activity, sign-ins, one
// record's history with the changes to its children, and the hash chain's state.
#include "api/harness.hpp"

namespace keldra::test {
namespace {

class AuditLog : public SharedServer<AuditLog> {
 public:
  static void prepare() {
    admin = server->admin_token();
    keeper = server->user_with("audit-keeper", {"warehouse.item.read", "warehouse.item.create", "warehouse.item.update",
                                                "warehouse.location.create", "warehouse.warehouse.create",
                                                "warehouse.stock.read"});
    auditor = server->user_with("audit-reader", {"audit.log.read"});
  }

 protected:
  static std::int64_t created(const Reply& r) {
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.json().at("id").as_int64() : 0;
  }
  static inline std::string admin, keeper, auditor;
};

TEST_F(AuditLog, AnItemsHistoryShowsTheChangesToItsStockRows) {
  std::int64_t store = created(server->post("/warehouse/warehouses", {{"name", "Storico"}}, keeper));
  std::int64_t shelf = created(server->post("/warehouse/locations", {{"warehouse_id", store}, {"aisle", "H"}}, keeper));
  std::int64_t item = created(server->post("/warehouse/items", {{"name", "Valvola storica"}, {"warehouse_id", store}}, keeper));
  std::int64_t row = created(server->post("/warehouse/stock", {{"item_id", item}, {"warehouse_location_id", shelf}}, keeper));

  auto r = server->get("/audit/history/warehouse/Item/" + std::to_string(item), keeper);
  ASSERT_EQ(r.status, 200) << r.body;
  bool own = false, child = false;
  json::value entries = r.json();
  for (const auto& e : entries.as_array()) {
    if (e.at("model_name") == "Item" && e.at("operation") == "CREATE") own = true;
    if (e.at("parent_model") == "Item" && e.at("parent_id") == item && e.at("object_id") == row) {
      child = true;
      EXPECT_EQ(e.at("operation"), "CREATE");
      EXPECT_EQ(e.at("username"), "audit-keeper");
    }
  }
  EXPECT_TRUE(own) << r.body;
  EXPECT_TRUE(child) << r.body;
  // Who may not read items may not read their history either.
  EXPECT_EQ(server->get("/audit/history/warehouse/Item/" + std::to_string(item), server->user_with("audit-none", {})).status,
            403);
}

TEST_F(AuditLog, TheSearchFiltersPagesAndReadsBeforeAndAfter) {
  std::int64_t store = created(server->post("/warehouse/warehouses", {{"name", "Filtro"}}, keeper));
  auto made = server->post("/warehouse/items", {{"name", "Pompa filtrata"}, {"warehouse_id", store}}, keeper);
  std::int64_t item = created(made);
  auto renamed = server->put("/warehouse/items/" + std::to_string(item),
                             {{"name", "Pompa filtrata bis"}, {"version", made.json().at("version")}}, keeper);
  ASSERT_EQ(renamed.status, 200) << renamed.body;

  auto r = server->get("/audit/logs?app=warehouse&operation=UPDATE&text=filtrata", auditor);
  ASSERT_EQ(r.status, 200) << r.body;
  json::value found = r.json();
  ASSERT_EQ(found.at("total"), 1);
  const auto& e = found.at("items").at(0);
  EXPECT_EQ(e.at("object_id"), item);
  EXPECT_EQ(e.at("before_state").at("name"), "Pompa filtrata");
  EXPECT_EQ(e.at("after_state").at("name"), "Pompa filtrata bis");
  bool name_changed = false;
  for (const auto& f : e.at("changed_fields").as_array()) name_changed |= f == "name";
  EXPECT_TRUE(name_changed);

  // Paging: the page size cuts, the total counts all.
  auto all = server->get("/audit/logs?page_size=2", auditor).json();
  auto second = server->get("/audit/logs?page_size=2&page=2", auditor).json();
  EXPECT_EQ(all.at("items").as_array().size(), 2u);
  EXPECT_EQ(all.at("total"), second.at("total"));
  EXPECT_LT(second.at("items").at(0).at("id").as_int64(), all.at("items").at(1).at("id").as_int64());
  // A period in the future holds nothing; a bad instant is refused.
  EXPECT_EQ(server->get("/audit/logs?date_from=2999-01-01T00:00:00Z", auditor).json().at("total"), 0);
  EXPECT_EQ(server->get("/audit/logs?date_from=ieri", auditor).status, 400);
  EXPECT_EQ(server->get("/audit/logs", keeper).status, 403);

  auto csv = server->get("/audit/logs.csv?text=filtrata", auditor);
  ASSERT_EQ(csv.status, 200);
  EXPECT_NE(csv.body.find("Pompa filtrata bis"), std::string::npos);
}

TEST_F(AuditLog, SignInsActivityAndTheChainAreReported) {
  auto refused = server->post("/auth/login", {{"username", "audit-keeper"}, {"password", "wrong-password"}});
  ASSERT_EQ(refused.status, 401);
  auto s = server->get("/audit/sessions", auditor);
  ASSERT_EQ(s.status, 200) << s.body;
  json::value seen = s.json();
  bool failed = false;
  for (const auto& f : seen.at("failed_recent").as_array()) failed |= f.at("key") == "audit-keeper";
  EXPECT_TRUE(failed) << s.body;
  bool active = false;
  for (const auto& x : seen.at("sessions").as_array()) active |= x.at("username") == "audit-reader" && x.at("active") == true;
  EXPECT_TRUE(active);

  auto uid = server->sql("SELECT id FROM users WHERE username = 'audit-keeper'").first().integer(0);
  auto a = server->get("/audit/users/" + std::to_string(uid) + "/activity", auditor);
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.json().at("username"), "audit-keeper");
  EXPECT_EQ(a.json().at("total").as_int64(), static_cast<std::int64_t>(a.json().at("recent").as_array().size()));

  auto chain = server->get("/audit/verify", admin);
  ASSERT_EQ(chain.status, 200) << chain.body;
  EXPECT_EQ(chain.json().at("ok"), true);
  EXPECT_GT(chain.json().at("checked").as_int64(), 0);
  EXPECT_EQ(server->get("/audit/verify", auditor).status, 403);
  server->sql("UPDATE audit_log SET object_repr = 'ritoccato' WHERE id = (SELECT MIN(id) FROM audit_log)");
  auto broken = server->get("/audit/verify", admin).json();
  EXPECT_EQ(broken.at("ok"), false);
  EXPECT_FALSE(broken.at("first_bad_id").is_null());
}

}  // namespace
}  // namespace keldra::test
