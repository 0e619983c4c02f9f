// The collection layer's generic rules on a small table of its own: typed values, filters,
// soft deletion, records in use, versions.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <filesystem>

#include "core/api_error.hpp"
#include "core/services.hpp"
#include "core/users.hpp"
#include "db/migrations.hpp"
#include "http/context.hpp"
#include "resource/collection.hpp"

namespace keldra {
namespace {

namespace json = boost::json;
using resource::Field;

class CollectionLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    crypto::init();
    dir = std::filesystem::temp_directory_path() /
          ("keldra-unit-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto database = db::Database::open("sqlite:" + (dir / "t.db").string());
    db::migrate(*database);
    {
      auto conn = database->acquire();
      company = default_company_id(*conn);
      conn->execute_script(db::apply_dialect(R"(
        CREATE TABLE test_docs (id {{ID}}, company_id BIGINT NOT NULL, code TEXT NOT NULL, amount NUMERIC(18,4),
          qty BIGINT, status TEXT NOT NULL DEFAULT '', due TEXT, active BOOLEAN NOT NULL DEFAULT TRUE,
          deleted_at TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, version INTEGER NOT NULL DEFAULT 1);
        CREATE TABLE test_links (id {{ID}}, doc_id BIGINT NOT NULL REFERENCES test_docs(id));
      )", db::Dialect::kSqlite));
    }
    Config config;
    config.state_dir = dir.string();
    services = std::make_unique<Services>(config, std::move(database), crypto::SecretBox({}));

    auto c = std::make_shared<resource::Collection>();
    c->path = "/test/docs";
    c->table = "test_docs";
    c->permission = "sales.quote";
    c->app = "test";
    c->model = "doc";
    c->label_field = "code";
    c->soft_delete = true;
    c->fields = {Field::text("code", "Codice").mark_required().mark_searchable().mark_unique(),
                 Field::decimal("amount", "Importo"), Field::integer("qty", "Quantità").mark_filterable(),
                 Field::text("status", "Stato").mark_filterable(), Field::date("due", "Scadenza"),
                 Field::boolean("active", "Attivo").with_default(true)};
    c->fields.push_back(Field::computed_from("links", "Collegamenti", resource::FieldType::kInteger,
                                             "SELECT COUNT(*) FROM test_links l WHERE l.doc_id = test_docs.id"));
    c->references = {{"test_links", "doc_id", "Il documento è usato da {n} collegamenti."}};
    c->filters = {{"linked", "EXISTS (SELECT 1 FROM test_links l WHERE l.doc_id = test_docs.id)", true},
                  {"code_in", "code IN ({values})", false}};
    c->routes.remove_unused = true;
    resource::register_collection(router, c);
  }
  void TearDown() override {
    services.reset();
    std::filesystem::remove_all(dir);
  }

  struct Reply {
    int status;
    json::value body;
  };
  Reply call(const std::string& method, const std::string& target, const json::value& body = nullptr) {
    http::Request req;
    req.method = method;
    req.target = target;
    auto q = target.find('?');
    req.path = target.substr(0, q);
    if (q != std::string::npos) req.query = http::parse_query(target.substr(q + 1));
    if (!body.is_null()) req.body = json::serialize(body);
    auto match = router.match(method, req.path);
    EXPECT_NE(match.route, nullptr) << method << " " << target;
    RequestContext ctx(req, *services, match.params);
    SessionUser user;
    user.id = 1;
    user.username = "tester";
    user.is_active = true;
    user.is_superuser = true;
    ctx.set_user(user);
    ctx.set_company_id(company);
    try {
      auto res = match.route->handler(ctx);
      return {res.status, res.body.empty() ? json::value(nullptr) : json::parse(res.body)};
    } catch (const ApiError& e) {
      return {e.status(), json::object{{"error", e.code()}, {"message", e.what()}}};
    }
  }
  json::object create(const json::object& body) {
    auto r = call("POST", "/test/docs", body);
    EXPECT_EQ(r.status, 201) << json::serialize(r.body);
    return r.body.as_object();
  }

  std::filesystem::path dir;
  std::int64_t company = 0;
  std::unique_ptr<Services> services;
  Router router;
};

TEST_F(CollectionLayer, DecimalsAreExactAndNeverTruncated) {
  struct Case {
    json::value amount;
    int status;
    double stored;
  };
  const Case cases[] = {
      {"12,5", 201, 12.5}, {"0.1", 201, 0.1}, {1234.5678, 201, 1234.5678}, {"-3", 201, -3},
      {"1.23456", 400, 0}, {0.12345, 400, 0}, {"1.000,50", 400, 0},       {"abc", 400, 0}, {true, 400, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto r = call("POST", "/test/docs", json::object{{"code", "D" + std::to_string(++n)}, {"amount", c.amount}});
    EXPECT_EQ(r.status, c.status) << json::serialize(c.amount) << " " << json::serialize(r.body);
    if (c.status == 201) {
      EXPECT_EQ(r.body.at("amount").to_number<double>(), c.stored) << json::serialize(c.amount);
    }
  }
  EXPECT_EQ(call("GET", "/test/docs").body.as_array().size(), 4u);  // refused rows left nothing behind
}

TEST_F(CollectionLayer, FiltersTakeCommaListsExclusionsAndIgnoreEmptyValues) {
  create({{"code", "A"}, {"status", "DRAFT"}, {"qty", 1}});
  create({{"code", "B"}, {"status", "SENT"}, {"qty", 2}});
  create({{"code", "C"}, {"status", "CANCELLED"}, {"qty", 3}});
  auto codes = [&](const std::string& query) {
    std::vector<std::string> out;
    auto reply = call("GET", "/test/docs" + query);
    for (auto& r : reply.body.as_array()) out.emplace_back(r.at("code").as_string());
    return out;
  };
  EXPECT_EQ(codes("?status=DRAFT,SENT"), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(codes("?exclude_status=CANCELLED"), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(codes("?status=&q=&exclude_status="), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(codes("?qty=2,3&q=c"), (std::vector<std::string>{"C"}));
  EXPECT_EQ(call("GET", "/test/docs?qty=two").status, 400);
}

TEST_F(CollectionLayer, SoftDeletedRecordsComeBackOnlyWhenAskedFor) {
  auto doc = create({{"code", "S1"}});
  std::string path = "/test/docs/" + std::to_string(doc.at("id").as_int64());
  EXPECT_EQ(call("DELETE", path).status, 204);
  EXPECT_TRUE(call("GET", "/test/docs").body.as_array().empty());
  auto all = call("GET", "/test/docs?include_deleted=true").body.as_array();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_TRUE(all[0].at("deleted").as_bool());
  EXPECT_EQ(call("PUT", path, json::object{{"code", "S2"}, {"version", 2}}).status, 404);
  EXPECT_EQ(call("DELETE", path).status, 404);
  // The code of a deleted record is free again.
  EXPECT_EQ(call("POST", "/test/docs", json::object{{"code", "S1"}}).status, 201);
}

TEST_F(CollectionLayer, RecordsInUseAreNotDeleted) {
  auto doc = create({{"code", "L1"}});
  auto id = doc.at("id").as_int64();
  auto conn = services->database->acquire();
  conn->query("INSERT INTO test_links (doc_id) VALUES (?)", {id});
  auto r = call("DELETE", "/test/docs/" + std::to_string(id));
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.body.at("message").as_string(), "Il documento è usato da 1 collegamenti.");
  EXPECT_EQ(call("GET", "/test/docs/" + std::to_string(id)).status, 200);
}

TEST_F(CollectionLayer, ComputedFieldsFiltersOfTheirOwnAndBulkDeletionOfUnusedRecords) {
  auto used = create({{"code", "K1"}});
  create({{"code", "K2"}});
  create({{"code", "K3"}, {"links", 99}});  // computed fields are never taken from a body
  auto conn = services->database->acquire();
  conn->query("INSERT INTO test_links (doc_id) VALUES (?)", {used.at("id").as_int64()});
  conn->query("INSERT INTO test_links (doc_id) VALUES (?)", {used.at("id").as_int64()});

  auto codes = [&](const std::string& query) {
    std::vector<std::string> out;
    auto reply = call("GET", "/test/docs" + query);
    for (auto& r : reply.body.as_array()) out.emplace_back(std::string(r.at("code").as_string()) + ":" +
                                                           std::to_string(r.at("links").as_int64()));
    return out;
  };
  EXPECT_EQ(codes(""), (std::vector<std::string>{"K1:2", "K2:0", "K3:0"}));
  EXPECT_EQ(codes("?linked=true"), (std::vector<std::string>{"K1:2"}));
  EXPECT_EQ(codes("?code_in=K2,K3"), (std::vector<std::string>{"K2:0", "K3:0"}));

  auto r = call("DELETE", "/test/docs");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.at("deleted").as_int64(), 2);
  EXPECT_EQ(codes(""), (std::vector<std::string>{"K1:2"}));
}

TEST_F(CollectionLayer, UpdatesCheckTypesAndSkipUnchangedValues) {
  auto doc = create({{"code", "U1"}, {"amount", "10"}, {"due", "2026-02-28"}});
  std::string path = "/test/docs/" + std::to_string(doc.at("id").as_int64());
  EXPECT_EQ(call("PUT", path, json::object{{"due", "2026-02-30"}, {"version", 1}}).status, 400);
  EXPECT_EQ(call("PUT", path, json::object{{"active", "yes"}, {"version", 1}}).status, 400);
  auto same = call("PUT", path, json::object{{"amount", "10,0"}, {"version", 1}});
  EXPECT_EQ(same.status, 200);
  EXPECT_EQ(same.body.at("version").as_int64(), 1);  // nothing changed, no new version
  auto changed = call("PUT", path, json::object{{"amount", 10.25}, {"active", false}, {"version", 1}});
  EXPECT_EQ(changed.body.at("version").as_int64(), 2);
  EXPECT_EQ(changed.body.at("amount").to_number<double>(), 10.25);
  EXPECT_FALSE(changed.body.at("active").as_bool());
}

}  // namespace
}  // namespace keldra
