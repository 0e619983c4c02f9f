// The audit screens' calls: the paged search with its filters, a user's activity, sign-ins, one
// record's history with the changes to its children, and the hash chain's state.
#include <filesystem>

#include "api/harness.hpp"
#include "core/crypto.hpp"

namespace keldra::test {
namespace {

class AuditLog : public SharedServer<AuditLog> {
 public:
  static void prepare() {
    admin = server->admin_token();
    keeper = server->user_with("audit-keeper",
                               {"warehouse.item.read", "warehouse.item.create", "warehouse.item.update",
                                "warehouse.location.create", "warehouse.warehouse.create", "warehouse.stock.read"});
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
  std::int64_t item =
      created(server->post("/warehouse/items", {{"name", "Valvola storica"}, {"warehouse_id", store}}, keeper));
  std::int64_t row =
      created(server->post("/warehouse/stock", {{"item_id", item}, {"warehouse_location_id", shelf}}, keeper));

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
  EXPECT_EQ(
      server->get("/audit/history/warehouse/Item/" + std::to_string(item), server->user_with("audit-none", {})).status,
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
  // Numbers out of their range are refused by name, not wrapped round to the newest entries.
  for (const char* query : {"page=100000000000000000", "page=0", "page_size=501", "user_id=-3", "page=uno"}) {
    auto refused = server->get(std::string("/audit/logs?") + query, auditor);
    EXPECT_EQ(refused.status, 400) << query;
    std::string field(query, std::string_view(query).find('='));
    EXPECT_NE(refused.body.find(field), std::string::npos) << refused.body;
  }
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
  for (const auto& x : seen.at("sessions").as_array())
    active |= x.at("username") == "audit-reader" && x.at("active") == true;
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
  EXPECT_TRUE(std::string(broken.at("message").as_string()).starts_with("Registro alterato")) << broken;
}

// The chain as the server writes it, recomputed by the old rule (plain SHA-256, no key): what a
// log written before keying holds, and what someone without the key can forge.
void rehash_without_key(TestServer& s, std::int64_t from_id) {
  auto rows = s.sql(
      "SELECT id, created_at, company_id, operation, app, model, object_id, object_repr, parent_model, parent_id, "
      "from_state, to_state, changes, user_id, username, terminal_id, ip_address, request_id FROM audit_log "
      "ORDER BY id");
  std::string prev(64, '0');
  for (const auto& r : rows.rows) {
    std::int64_t id = r.integer(0);
    if (id < from_id) {
      prev = s.sql("SELECT hash FROM audit_log WHERE id = ?", {id}).first().text(0);
      continue;
    }
    std::string text = prev;
    for (std::size_t i = 1; i < r.size(); ++i) text += '\x1f' + (r.is_null(i) ? std::string() : r.text(i));
    std::string hash = crypto::sha256_hex(text);
    s.sql("UPDATE audit_log SET prev_hash = ?, hash = ? WHERE id = ?", {prev, hash, id});
    prev = hash;
  }
}

int verify(TestServer& s, std::string* out) { return s.cli({"audit", "verify"}, "", out); }

TEST(AuditChain, VerifyFindsAnEditAChainRecomputedWithoutTheKeyAndACutTail) {
  KELDRA_SKIP_WITHOUT_DATABASE();
  TestServer s;
  std::string writer = s.user_with("catena", {"asset.um.read", "asset.um.create"});
  for (const char* symbol : {"c1", "c2", "c3", "c4"})
    ASSERT_EQ(s.post("/asset/ums", {{"symbol", symbol}, {"text", symbol}}, writer).status, 201);
  std::string out;
  ASSERT_EQ(verify(s, &out), 0) << out;
  auto saved = s.sql("SELECT id, object_repr, prev_hash, hash FROM audit_log ORDER BY id");
  std::int64_t newest = saved.rows.back().integer(0);
  auto restore = [&] {
    for (const auto& r : saved.rows)
      s.sql("UPDATE audit_log SET object_repr = ?, prev_hash = ?, hash = ? WHERE id = ?",
            {r.text(1), r.text(2), r.text(3), r.integer(0)});
  };

  // An edited entry, its chain recomputed from there with plain SHA-256: every link holds, yet
  // without the key no hash can be right.
  std::int64_t edited = newest - 2;
  s.sql("UPDATE audit_log SET object_repr = 'falso' WHERE id = ?", {edited});
  rehash_without_key(s, edited);
  EXPECT_EQ(verify(s, &out), 1);
  EXPECT_NE(out.find("BROKEN at entry " + std::to_string(edited)), std::string::npos) << out;
  restore();
  ASSERT_EQ(verify(s, &out), 0) << out;

  // The newest entries removed: what is left chains well, but the anchor outside the database
  // remembers the last one. The server's own page says so too.
  s.sql("DELETE FROM audit_log WHERE id > ?", {newest - 2});
  EXPECT_EQ(verify(s, &out), 1);
  EXPECT_NE(out.find("BROKEN at entry " + std::to_string(newest)), std::string::npos) << out;
  EXPECT_NE(out.find("cut"), std::string::npos) << out;
  auto page = s.get("/audit/verify", s.admin_token());
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_EQ(page.json().at("ok"), false) << page.body;
}

TEST(AuditChain, AProcessWhoseAnchorIsBehindTheDatabaseFindsItIntact) {
  KELDRA_SKIP_WITHOUT_DATABASE();
  TestServer first;
  std::string writer = first.user_with("primo", {"asset.um.read", "asset.um.create"});
  ASSERT_EQ(first.post("/asset/ums", {{"symbol", "p1"}, {"text", "p1"}}, writer).status, 201);
  // Another process on the same database, with a state folder (and anchor) of its own.
  TestServer second(TestServer::Options{.database_of = &first});
  std::string other = second.login("primo", "password-primo");
  for (const char* symbol : {"p2", "p3"})
    ASSERT_EQ(second.post("/asset/ums", {{"symbol", symbol}, {"text", symbol}}, other).status, 201);
  std::string out;
  EXPECT_EQ(verify(first, &out), 0) << out;
  EXPECT_EQ(verify(second, &out), 0) << out;
  // And the first one carries on from where the second left the log.
  ASSERT_EQ(first.post("/asset/ums", {{"symbol", "p4"}, {"text", "p4"}}, writer).status, 201);
  EXPECT_EQ(verify(first, &out), 0) << out;
  EXPECT_EQ(verify(second, &out), 0) << out;
}

TEST(AuditChain, ALogWrittenBeforeKeyingIsKeyedOnlyWhenIntact) {
  KELDRA_SKIP_WITHOUT_DATABASE();
  TestServer s;
  std::string writer = s.user_with("vecchio", {"asset.um.read", "asset.um.create"});
  ASSERT_EQ(s.post("/asset/ums", {{"symbol", "v1"}, {"text", "v1"}}, writer).status, 201);
  s.stop();
  // As an older version left it: plain hashes, no anchor; and one entry edited on top.
  rehash_without_key(s, 0);
  std::filesystem::remove(s.state_dir() + "/audit-anchor");
  std::string repr = s.sql("SELECT object_repr FROM audit_log WHERE id = 2").first().text(0);
  s.sql("UPDATE audit_log SET object_repr = 'ritoccato' WHERE id = 2");
  std::string out;
  // The broken old chain is not blessed with a key: it stays broken.
  EXPECT_EQ(verify(s, &out), 1);
  EXPECT_NE(out.find("BROKEN at entry 1"), std::string::npos) << out;
  EXPECT_TRUE(s.sql("SELECT 1 FROM audit_log WHERE operation = 'CHAIN_KEYED'").empty());

  // Intact, it is carried over: checked by the old rule up to the switch, by the key after it.
  s.sql("UPDATE audit_log SET object_repr = ? WHERE id = 2", {repr});
  s.restart();
  ASSERT_EQ(s.post("/asset/ums", {{"symbol", "v2"}, {"text", "v2"}}, writer).status, 201);
  EXPECT_EQ(verify(s, &out), 0) << out;
  EXPECT_FALSE(s.sql("SELECT 1 FROM audit_log WHERE operation = 'CHAIN_KEYED'").empty());
  s.sql("UPDATE audit_log SET object_repr = 'ritoccato' WHERE id = 2");
  EXPECT_EQ(verify(s, &out), 1);
  EXPECT_NE(out.find("BROKEN at entry 2"), std::string::npos) << out;
}

}  // namespace
}  // namespace keldra::test
