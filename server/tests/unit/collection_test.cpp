// The collection layer's generic rules on a small table of its own: typed values, filters,
// soft deletion, records in use, versions, rows seen by their owner alone, secret fields.
#include "resource/collection.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <optional>

#include "core/api_error.hpp"
#include "core/events.hpp"
#include "core/record_readers.hpp"
#include "core/services.hpp"
#include "core/users.hpp"
#include "db/migrations.hpp"
#include "request/context.hpp"
#include "resource/actions.hpp"
#include "resource/list.hpp"
#include "resource/values.hpp"

namespace keldra {
namespace {

namespace json = boost::json;
using resource::Field;

// Each test gets its own SQLite database in a temporary directory, migrated and given seven test
// tables. Several collections with different rules are registered on one router, and `call` drives
// those routes as a superuser.
class CollectionLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    crypto::init();
    // The process id and the test name keep parallel runs, and tests within one run, from sharing
    // a database file.
    dir = std::filesystem::temp_directory_path() / ("keldra-unit-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears whatever a run that stopped before TearDown left behind.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto database = db::Database::open("sqlite:" + (dir / "t.db").string());
    // The standard schema has to exist first: audit_count reads audit_log from it, and
    // default_company_id reads the company from it.
    db::migrate(*database, {}, "2024-01-01T00:00:00Z");
    {
      // The connection lives in this block so it goes back before the database is moved into
      // Services.
      auto conn = database->acquire();
      company = default_company_id(*conn);
      // apply_dialect fills in the {{ID}} placeholder for SQLite. Each table backs one collection
      // below, and test_links references test_docs so that a document can be in use.
      conn->execute_script(db::apply_dialect(R"(
        CREATE TABLE test_docs (id {{ID}}, company_id BIGINT NOT NULL, code TEXT NOT NULL, amount NUMERIC(18,4),
          qty BIGINT, status TEXT NOT NULL DEFAULT '', due TEXT, active BOOLEAN NOT NULL DEFAULT TRUE,
          deleted_at TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, version INTEGER NOT NULL DEFAULT 1);
        CREATE TABLE test_links (id {{ID}}, doc_id BIGINT NOT NULL REFERENCES test_docs(id));
        CREATE TABLE test_groups (id {{ID}}, company_id BIGINT NOT NULL, name TEXT NOT NULL, status TEXT NOT NULL DEFAULT '',
          created_at TEXT NOT NULL, updated_at TEXT NOT NULL, version INTEGER NOT NULL DEFAULT 1);
        CREATE TABLE test_members (id {{ID}}, company_id BIGINT NOT NULL, group_id BIGINT NOT NULL REFERENCES test_groups(id),
          name TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, version INTEGER NOT NULL DEFAULT 1);
        CREATE TABLE test_notes (id {{ID}}, company_id BIGINT NOT NULL, title TEXT NOT NULL, private BOOLEAN NOT NULL
          DEFAULT FALSE, owner_id BIGINT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, version INTEGER NOT NULL DEFAULT 1);
        CREATE TABLE test_tickets (id {{ID}}, company_id BIGINT NOT NULL, name TEXT NOT NULL, status TEXT NOT NULL
          DEFAULT 'OPEN', extra_statuses TEXT NOT NULL DEFAULT '[]', extra_status_notes TEXT NOT NULL DEFAULT '{}',
          deleted_at TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, version INTEGER NOT NULL DEFAULT 1);
        CREATE TABLE test_peers (id {{ID}}, company_id BIGINT NOT NULL, url TEXT NOT NULL DEFAULT '', login TEXT NOT NULL
          DEFAULT '', password TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL, updated_at TEXT NOT NULL,
          version INTEGER NOT NULL DEFAULT 1);
      )",
                                             db::Dialect::kSqlite));
    }
    Config config;
    // Whatever Services writes under its state directory lands in the test directory, which
    // TearDown removes.
    config.state_dir = dir.string();
    // Services owns the database from here on, and tests reach it through services->database.
    services = std::make_unique<Services>(config, std::move(database), crypto::SecretBox({}));

    // The documents collection covers typed values, filters, soft deletion, references, a computed
    // field and the removal of unused rows.
    auto c = std::make_shared<resource::Collection>();
    c->path = "/test/docs";
    c->table = "test_docs";
    // Route permissions are built on this base, such as "sales.quote.update" for an action that
    // names none.
    c->permission = "sales.quote";
    c->app = "test";
    c->model = "doc";
    c->label_field = "code";
    // With soft deletion, DELETE keeps the row: lists leave it out unless include_deleted=true,
    // and its unique code may be used again.
    c->soft_delete = true;
    // Only fields marked sortable are taken as sort keys, so sort=amount is refused; code is also
    // the field `q` searches.
    c->fields = {Field::text("code", "Codice").mark_required().mark_searchable().mark_unique().mark_sortable(),
                 Field::decimal("amount", "Importo"),
                 Field::integer("qty", "Quantità").mark_filterable().mark_sortable(),
                 Field::text("status", "Stato").mark_filterable(),
                 Field::date("due", "Scadenza").mark_sortable(),
                 Field::boolean("active", "Attivo").with_default(true).mark_sortable()};
    // The value is computed per row by this subquery, correlated on test_docs.id, and any value a
    // body sends for it is ignored.
    c->fields.push_back(Field::computed_from("links", "Collegamenti", resource::FieldType::kInteger,
                                             "SELECT COUNT(*) FROM test_links l WHERE l.doc_id = test_docs.id"));
    // A delete is refused with 409 while test_links rows point at the document, and {n} becomes
    // their count: one link gives "Il documento è usato da 1 collegamenti."
    c->references = {{"test_links", "doc_id", "Il documento è usato da {n} collegamenti."}};
    // Named query filters. The first is used as linked=true; the second puts the comma list in
    // place of {values}, as in code_in=K2,K3.
    c->filters = {{"linked", "EXISTS (SELECT 1 FROM test_links l WHERE l.doc_id = test_docs.id)", true},
                  {"code_in", "code IN ({values})", false}};
    // This opens DELETE on the collection path itself, which removes every record that no
    // reference points at, or with dry_run=true only counts them.
    c->routes.remove_unused = true;
    resource::register_collection(router, c);

    // A parent with children and an action, as documents with lines and state changes will be.
    auto groups = std::make_shared<resource::Collection>();
    groups->path = "/test/groups";
    groups->table = "test_groups";
    groups->permission = "sales.quote";
    groups->app = "test";
    groups->model = "Group";
    groups->label_field = "name";
    // Status is read-only to bodies, so only the actions' update_fields calls change it.
    groups->fields = {Field::text("name", "Nome").mark_required(), Field::text("status", "Stato").mark_read_only()};
    // The lambdas capture a raw pointer rather than the shared_ptr, so a collection's stored
    // action does not own the collection it belongs to.
    const resource::Collection* self = groups.get();
    // The empty permission makes the route use the collection's update permission. The update
    // comes before the possible throw, so the test can see that a throw undoes it.
    groups->actions = {{"close", "", [self](RequestContext& ctx, const json::object& record, const json::object& body) {
                          auto closed = resource::update_fields(ctx, *self, record.at("id").as_int64(),
                                                                json::object{{"status", "CLOSED"}});
                          if (body.contains("fail")) throw ApiError::conflict("Chiusura rifiutata.");
                          return json::value(closed);
                        }}};
    resource::register_collection(router, groups);
    // parent and parent_column nest the routes under /test/groups/{id}/members, and they tie each
    // member to the group_id taken from the path.
    auto members = std::make_shared<resource::Collection>();
    members->parent = groups;
    members->parent_column = "group_id";
    members->segment = "members";
    members->path = "/test/groups/members";
    members->table = "test_members";
    members->app = "test";
    members->model = "Member";
    members->label_field = "name";
    members->fields = {Field::text("name", "Nome").mark_required().mark_sortable()};
    // Listing order follows name, so Ada comes before Bea even though Bea was created first.
    members->default_sort = {"name"};
    const resource::Collection* members_self = members.get();
    members->actions = {{"mark", "", [members_self](RequestContext& ctx, const json::object& m, const json::object&) {
                           return json::value(resource::update_fields(
                               ctx, *members_self, m.at("id").as_int64(),
                               json::object{{"name", std::string(m.at("name").as_string()) + "!"}}));
                         }}};
    resource::register_collection(router, members);
    // Added by a later module once the collection's own routes exist.
    resource::register_action(router, groups,
                              {"reopen", "sales.quote.delete",
                               [self](RequestContext& ctx, const json::object& record, const json::object&) {
                                 return json::value(resource::update_fields(ctx, *self, record.at("id").as_int64(),
                                                                            json::object{{"status", "OPEN"}}));
                               },
                               false, 201});

    // Notes: a private one is seen by its owner alone, everywhere.
    auto notes = std::make_shared<resource::Collection>();
    notes->path = "/test/notes";
    notes->table = "test_notes";
    notes->permission = "sales.quote";
    notes->app = "test";
    notes->model = "Note";
    notes->label_field = "title";
    notes->fields = {Field::text("title", "Titolo").mark_required(), Field::boolean("private", "Privata"),
                     Field::integer("owner_id", "Proprietario").mark_read_only()};
    // Every lookup of a note gets this condition, with the caller's id bound to `?`, so another
    // user's private note is missing from lists, reads, updates, deletes and actions.
    notes->visible = [](RequestContext& ctx) -> std::optional<resource::RowCondition> {
      return resource::RowCondition{"private = FALSE OR owner_id = ?", {ctx.user().id}};
    };
    // A private note's change event is addressed to its owner alone, which shows as "#for=<id>" on
    // the path; nullopt sends it to everyone.
    notes->audience = [](const json::object& note) -> std::optional<Audience> {
      if (!note.at("private").as_bool()) return std::nullopt;
      return Audience{note.at("owner_id").as_int64(), {}};
    };
    // `before` is null only on creation, so owner_id is set to the creator once; being read-only,
    // it cannot come from a body.
    notes->validate = [](RequestContext& ctx, json::object& values, const json::object* before, const json::object&) {
      if (!before) values["owner_id"] = ctx.user().id;
    };
    const resource::Collection* notes_self = notes.get();
    notes->actions = {{"touch", "", [notes_self](RequestContext& ctx, const json::object& note, const json::object&) {
                         return json::value(resource::update_fields(ctx, *notes_self, note.at("id").as_int64(),
                                                                    json::object{{"title", "Vista"}}));
                       }}};
    resource::register_collection(router, notes);

    // Tickets are deleted as a reserved added status of their machine, and restored by the layer.
    tickets = std::make_shared<resource::Collection>();
    tickets->path = "/test/tickets";
    tickets->table = "test_tickets";
    tickets->permission = "sales.quote";
    tickets->app = "test";
    tickets->model = "Ticket";
    tickets->label_field = "name";
    tickets->soft_delete = true;
    tickets->fields = {Field::text("name", "Nome").mark_required(), Field::text("status", "Stato").mark_read_only()};
    ticket_machine.table = "test_tickets";
    ticket_machine.repr_column = "name";
    ticket_machine.app = "test";
    ticket_machine.model = "Ticket";
    ticket_machine.states = {"OPEN"};
    // DELETED is both an added status and a reserved one, and the restore test marks tickets with
    // it directly.
    ticket_machine.added_statuses = ticket_machine.reserved = {"DELETED"};
    ticket_machine.label = [](std::string_view s) { return std::string(s); };
    // restore_action builds a "restore" route that needs its own delete permission, reads the
    // machine through the getter, lets `check` refuse, and answers with `reply`.
    tickets->actions = {
        resource::restore_action(*tickets, {.permission = "sales.quote.delete",
                                            .machine = [this]() -> const states::Machine& { return ticket_machine; },
                                            .check =
                                                [](RequestContext& ctx, const states::Record& r) {
                                                  // A ticket named "Bloccato" is refused with 409 and
                                                  // stays deleted.
                                                  if (r.repr == "Bloccato")
                                                    throw ApiError::conflict("Non si ripristina.");
                                                },
                                            .reply = [this](RequestContext& ctx, std::int64_t id) -> json::value {
                                              // The reply reads the record again through the
                                              // collection.
                                              return *resource::find_record(ctx, *tickets, id);
                                            }})};
    resource::register_collection(router, tickets);

    // A peer's account: its password is kept sealed and only for the same server and user.
    auto peers = std::make_shared<resource::Collection>();
    peers->path = "/test/peers";
    peers->table = "test_peers";
    peers->permission = "sales.quote";
    peers->app = "test";
    peers->model = "Peer";
    peers->label_field = "url";
    peers->fields = {Field::text("url", "Indirizzo"), Field::text("login", "Utente"),
                     Field::secret_text("password", "Password", "password_set").kept_for_peer("url", "login")};
    resource::register_collection(router, peers);
  }
  // Counts audit_log rows matching a raw WHERE fragment, with `params` bound to its placeholders.
  std::int64_t audit_count(const std::string& where, const db::Params& params = {}) {
    auto conn = services->database->acquire();
    return conn->query("SELECT COUNT(*) FROM audit_log WHERE " + where, params).first().integer(0);
  }
  void TearDown() override {
    // Services goes first so that the database is closed before its directory is removed.
    services.reset();
    std::filesystem::remove_all(dir);
  }

  struct Reply {
    int status;
    json::value body;
    std::map<std::string, std::string> headers;
  };
  // Builds a request the way the server would, with the path split from the query, and matches it
  // on the router. It then runs the handler as a superuser with id `caller` in `company`. An
  // ApiError becomes its status plus {error, message}, so tests assert on statuses instead of
  // catching.
  Reply call(const std::string& method, const std::string& target, const json::value& body = nullptr) {
    http::Request req;
    req.method = method;
    req.target = target;
    auto q = target.find('?');
    req.path = target.substr(0, q);
    if (q != std::string::npos) req.query = http::parse_query(target.substr(q + 1));
    // Only a non-null body is serialized, so GET and DELETE send none.
    if (!body.is_null()) req.body = json::serialize(body);
    auto match = router.match(method, req.path);
    EXPECT_NE(match.route, nullptr) << method << " " << target;
    RequestContext ctx(req, *services, match.params);
    SessionUser user;
    user.id = caller;
    user.username = "tester";
    user.is_active = true;
    // As superuser the caller passes every permission check, so tests check permissions by reading
    // route->access directly.
    user.is_superuser = true;
    ctx.set_user(user);
    ctx.set_company_id(company);
    try {
      auto res = match.route->handler(ctx);
      // An empty body, as with 204, comes back as null.
      Reply r{res.status, res.body.empty() ? json::value(nullptr) : json::parse(res.body), {}};
      for (const auto& [k, v] : res.headers) r.headers[k] = v;
      return r;
    } catch (const ApiError& e) {
      return {e.status(), json::object{{"error", e.code()}, {"message", e.what()}}};
    }
  }
  // Creates a document and fails the test unless the answer is 201.
  json::object create(const json::object& body) {
    auto r = call("POST", "/test/docs", body);
    EXPECT_EQ(r.status, 201) << json::serialize(r.body);
    return r.body.as_object();
  }

  std::filesystem::path dir;
  std::shared_ptr<resource::Collection> tickets;
  states::Machine ticket_machine;
  std::int64_t caller = 1;  // the signed-in user of `call`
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
  // A comma works as the decimal mark, so "12,5" is stored as 12.5. Five decimal places
  // ("1.23456") do not fit NUMERIC(18,4) and are refused rather than cut, as are thousands
  // separators, text and booleans.
  const Case cases[] = {
      {"12,5", 201, 12.5},  {"0.1", 201, 0.1},   {1234.5678, 201, 1234.5678},
      {"-3", 201, -3},      {"1.23456", 400, 0}, {0.12345, 400, 0},
      {"1.000,50", 400, 0}, {"abc", 400, 0},     {true, 400, 0},
  };
  // Codes are unique, so each case gets its own code.
  int n = 0;
  for (const auto& c : cases) {
    auto r = call("POST", "/test/docs", json::object{{"code", "D" + std::to_string(++n)}, {"amount", c.amount}});
    EXPECT_EQ(r.status, c.status) << json::serialize(c.amount) << " " << json::serialize(r.body);
    if (c.status == 201) {
      EXPECT_EQ(r.body.at("amount").to_number<double>(), c.stored) << json::serialize(c.amount);
    }
  }
  // Four cases were accepted, so none of the five refused ones left a row.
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
  // A comma list matches any of its values, so DRAFT and SENT give A and B.
  EXPECT_EQ(codes("?status=DRAFT,SENT"), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(codes("?exclude_status=CANCELLED"), (std::vector<std::string>{"A", "B"}));
  // Empty parameters are dropped rather than matching an empty status or code.
  EXPECT_EQ(codes("?status=&q=&exclude_status="), (std::vector<std::string>{"A", "B", "C"}));
  // qty=2,3 keeps B and C, and the search `q=c` matches code C in either case, which leaves only
  // C.
  EXPECT_EQ(codes("?qty=2,3&q=c"), (std::vector<std::string>{"C"}));
  // An integer filter parses its value, so "two" is a 400, not an empty list.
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
  // A deleted record is not found for updates, whatever version is sent.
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
  // The refused delete left the record readable.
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
    for (auto& r : reply.body.as_array())
      out.emplace_back(std::string(r.at("code").as_string()) + ":" + std::to_string(r.at("links").as_int64()));
    return out;
  };
  // Without a sort, rows come in creation order here; K1 has its two links, and K3's 99 from the
  // body was ignored.
  EXPECT_EQ(codes(""), (std::vector<std::string>{"K1:2", "K2:0", "K3:0"}));
  EXPECT_EQ(codes("?linked=true"), (std::vector<std::string>{"K1:2"}));
  EXPECT_EQ(codes("?code_in=K2,K3"), (std::vector<std::string>{"K2:0", "K3:0"}));

  // K2 and K3 are unused, so the dry run counts 2.
  auto dry = call("DELETE", "/test/docs?dry_run=true");
  EXPECT_EQ(dry.body.at("deleted").as_int64(), 2);
  EXPECT_EQ(codes("").size(), 3u);  // a dry run deletes nothing
  auto r = call("DELETE", "/test/docs");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.at("deleted").as_int64(), 2);
  EXPECT_EQ(r.body.at("remaining").as_int64(), 0);
  // Only K1, still in use, is left.
  EXPECT_EQ(codes(""), (std::vector<std::string>{"K1:2"}));
}

TEST_F(CollectionLayer, UpdatesCheckTypesAndSkipUnchangedValues) {
  auto doc = create({{"code", "U1"}, {"amount", "10"}, {"due", "2026-02-28"}});
  std::string path = "/test/docs/" + std::to_string(doc.at("id").as_int64());
  // The date must exist: February 30 is refused.
  EXPECT_EQ(call("PUT", path, json::object{{"due", "2026-02-30"}, {"version", 1}}).status, 400);
  EXPECT_EQ(call("PUT", path, json::object{{"active", "yes"}, {"version", 1}}).status, 400);
  // "10,0" equals the stored 10, so nothing is written and the version stays 1, which is why the
  // next update can still send version 1.
  auto same = call("PUT", path, json::object{{"amount", "10,0"}, {"version", 1}});
  EXPECT_EQ(same.status, 200);
  EXPECT_EQ(same.body.at("version").as_int64(), 1);  // nothing changed, no new version
  auto changed = call("PUT", path, json::object{{"amount", 10.25}, {"active", false}, {"version", 1}});
  EXPECT_EQ(changed.body.at("version").as_int64(), 2);
  EXPECT_EQ(changed.body.at("amount").to_number<double>(), 10.25);
  EXPECT_FALSE(changed.body.at("active").as_bool());
}

TEST_F(CollectionLayer, ListsSortOnDeclaredFieldsOnly) {
  create({{"code", "b"}, {"qty", 2}, {"due", "2026-03-01"}, {"active", true}});
  create({{"code", "A"}, {"qty", nullptr}, {"due", "2026-01-01"}, {"active", false}});
  create({{"code", "c"}, {"qty", 1}, {"active", true}});
  create({{"code", "D"}, {"qty", 2}, {"due", "2025-12-31"}, {"active", false}});
  struct Case {
    const char* sort;
    const char* order;  // codes in the order listed; ties go by id, in the first key's direction
  };
  // Codes sort in either case: A, b, c, D. For qty, A's null comes first, then c=1, then b and D
  // tied at 2 in id order. With -qty the tie goes by descending id (D then b) and the null comes
  // last. For active, false (A, D) comes before true (b, c).
  const Case cases[] = {
      {"code", "AbcD"}, {"-code", "DcbA"},  {"qty", "AcbD"},          {"-qty", "DbcA"},      {"due", "cDAb"},
      {"-due", "bADc"}, {"active", "ADbc"}, {"-active,code", "bcAD"}, {"qty,-code", "AcDb"},
  };
  for (const auto& c : cases) {
    std::string got;
    auto reply = call("GET", std::string("/test/docs?sort=") + c.sort);
    for (const auto& r : reply.body.as_array()) got += r.at("code").as_string();
    EXPECT_EQ(got, c.order) << c.sort;
  }
  // Amount is not sortable, links is computed, the third is no field at all, and the fourth is not
  // a field name; each is a validation error.
  for (const char* refused : {"amount", "links", "-nothing", "code;DROP"}) {
    auto r = call("GET", std::string("/test/docs?sort=") + refused);
    EXPECT_EQ(r.status, 400) << refused;
    EXPECT_EQ(r.body.at("error"), "validation") << refused;
  }
}

// The total a first page brings is exact up to the bound, and says so when it is only a bound.
TEST_F(CollectionLayer, TotalsAreExactUpToTheBoundAndSayWhenTheyAreNot) {
  // Rows are inserted straight into the table in one transaction, bypassing the API; qty
  // alternates between 0 and 1.
  auto add_rows = [&](std::int64_t from, std::int64_t to) {
    auto conn = services->database->acquire();
    db::Transaction tx(*conn);
    for (std::int64_t i = from; i < to; ++i)
      conn->query("INSERT INTO test_docs (company_id, code, qty, created_at, updated_at) VALUES (?, ?, ?, '', '')",
                  {company, "B" + std::to_string(i), i % 2});
    tx.commit();
  };
  // Exactly kCountBound rows: the total equals the bound and is still exact, so no Exact header is
  // sent.
  add_rows(0, resource::kCountBound);
  auto at_bound = call("GET", "/test/docs?limit=10&count=true");
  EXPECT_EQ(at_bound.headers["X-Total-Count"], std::to_string(resource::kCountBound));
  EXPECT_FALSE(at_bound.headers.contains("X-Total-Count-Exact"));

  // One row past the bound: the total stays at the bound and is marked inexact.
  add_rows(resource::kCountBound, resource::kCountBound + 1);
  auto beyond = call("GET", "/test/docs?limit=10&count=true");
  EXPECT_EQ(beyond.headers["X-Total-Count"], std::to_string(resource::kCountBound));
  EXPECT_EQ(beyond.headers["X-Total-Count-Exact"], "false");
  // A filter that keeps fewer rows than the bound counts them exactly.
  auto odd = call("GET", "/test/docs?limit=10&count=true&qty=1");
  // Rows i = 0..kCountBound with odd i have qty=1; with a bound of 10 that would be i = 1, 3, 5,
  // 7, 9, so five rows.
  EXPECT_EQ(odd.headers["X-Total-Count"], std::to_string((resource::kCountBound + 1) / 2));
  EXPECT_FALSE(odd.headers.contains("X-Total-Count-Exact"));
  // Without `count` a page that is not the last brings no total at all.
  EXPECT_FALSE(call("GET", "/test/docs?limit=10").headers.contains("X-Total-Count"));
}

TEST_F(CollectionLayer, PagesReachEveryRowOnceWhileRowsArrive) {
  {
    // Fewer rows than the bound of an exact total, so that every page's total is exact.
    auto conn = services->database->acquire();
    db::Transaction tx(*conn);
    // Every seventh row has a null qty, and the rest take i % 13, so qty sorts must handle nulls
    // and many ties.
    for (int i = 0; i < 900; ++i)
      conn->query("INSERT INTO test_docs (company_id, code, qty, created_at, updated_at) VALUES (?, ?, ?, '', '')",
                  {company, "R" + std::to_string(1000 + i),
                   i % 7 == 0 ? db::Param(db::Null{}) : db::Param(std::int64_t(i % 13))});
    tx.commit();
  }
  int added = 0;
  // The sorts cover the default order, a descending one, one over nulls, and two keys in opposite
  // directions.
  for (const char* sort : {"", "&sort=-code", "&sort=qty", "&sort=-qty,code"}) {
    std::map<std::string, int> seen;
    std::string cursor;
    int pages = 0;
    for (;;) {
      auto r = call(
          "GET", std::string("/test/docs?limit=300&count=true") + sort + (cursor.empty() ? "" : "&cursor=" + cursor));
      ASSERT_EQ(r.status, 200) << sort << " " << json::serialize(r.body);
      ++pages;
      // Two rows are added after each page, so each total is 900 plus those added so far.
      EXPECT_EQ(std::stoi(r.headers["X-Total-Count"]), 900 + added) << sort;
      for (const auto& row : r.body.as_array()) ++seen[std::string(row.at("code").as_string())];
      // Someone adds a row between two pages, before and after where the list stands.
      create({{"code", "A" + std::to_string(added)}, {"qty", 3}});
      create({{"code", "Z" + std::to_string(added)}, {"qty", 5}});
      added += 2;
      if (!r.headers.contains("X-Next-Cursor")) {
        EXPECT_FALSE(r.headers.contains("Link")) << sort;
        break;
      }
      EXPECT_NE(r.headers["Link"].find("rel=\"next\""), std::string::npos);
      cursor = r.headers["X-Next-Cursor"];
      // 900 rows at 300 a page needs only a few pages, so ten means the cursor is not moving
      // forward.
      ASSERT_LT(pages, 10) << sort;
    }
    for (int i = 0; i < 900; ++i) EXPECT_EQ(seen["R" + std::to_string(1000 + i)], 1) << sort << " R" << 1000 + i;
    for (const auto& [code, n] : seen) EXPECT_EQ(n, 1) << sort << " " << code;
  }
  // A cursor that does not parse is a 400, and so is one with fewer keys than the sort.
  EXPECT_EQ(call("GET", "/test/docs?cursor=zz").status, 400);
  EXPECT_EQ(call("GET", "/test/docs?sort=code&cursor=5b2231225d").status, 400);  // ["1"]: a key short
}

TEST_F(CollectionLayer, ChildrenLiveUnderTheirParentAndGoWithIt) {
  auto group = call("POST", "/test/groups", json::object{{"name", "G1"}}).body.as_object();
  auto other = call("POST", "/test/groups", json::object{{"name", "G2"}}).body.as_object();
  std::string members = "/test/groups/" + std::to_string(group.at("id").as_int64()) + "/members";
  auto first = call("POST", members, json::object{{"name", "Bea"}});
  ASSERT_EQ(first.status, 201) << json::serialize(first.body);
  ASSERT_EQ(call("POST", members, json::object{{"name", "Ada"}}).status, 201);
  // Creating under a parent that does not exist is a 404.
  EXPECT_EQ(call("POST", "/test/groups/999/members", json::object{{"name", "X"}}).status, 404);
  auto listed = call("GET", members).body.as_array();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].at("name"), "Ada");
  std::string bea = std::to_string(first.body.at("id").as_int64());
  std::string elsewhere = "/test/groups/" + std::to_string(other.at("id").as_int64()) + "/members/" + bea;
  // A member reached through another group's path is not found, for both reading and deleting.
  EXPECT_EQ(call("GET", elsewhere).status, 404);
  EXPECT_EQ(call("DELETE", elsewhere).status, 404);
  EXPECT_EQ(call("PUT", members + "/" + bea, json::object{{"name", "Beatrice"}, {"version", 1}}).status, 200);
  // Two creations and one update are audited, each tied to its group.
  EXPECT_EQ(audit_count("model = 'Member' AND parent_model = 'Group' AND parent_id = ?", {group.at("id").as_int64()}),
            3);

  // Deleting the group deletes its members too, each audited as a DELETE under that group.
  EXPECT_EQ(call("DELETE", "/test/groups/" + std::to_string(group.at("id").as_int64())).status, 204);
  EXPECT_EQ(audit_count("model = 'Member' AND operation = 'DELETE' AND parent_id = ?", {group.at("id").as_int64()}), 2);
  auto conn = services->database->acquire();
  EXPECT_EQ(conn->query("SELECT COUNT(*) FROM test_members").first().integer(0), 0);
}

TEST_F(CollectionLayer, ActionsRunInTheWriteTransaction) {
  auto group = call("POST", "/test/groups", json::object{{"name", "G"}}).body.as_object();
  std::string path = "/test/groups/" + std::to_string(group.at("id").as_int64());
  // The route asks for the collection's update permission unless the action names its own.
  EXPECT_EQ(router.match("POST", path + "/close").route->access.permission, "sales.quote.update");
  EXPECT_EQ(router.match("POST", path + "/reopen").route->access.permission, "sales.quote.delete");

  // The action throws after its update: the whole write must be undone.
  auto refused = call("POST", path + "/close", json::object{{"fail", true}});
  EXPECT_EQ(refused.status, 409);
  // A stale version is a conflict, while a version that is not a number is a validation error.
  auto stale = call("POST", path + "/close", json::object{{"version", 7}});
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(call("POST", path + "/close", json::object{{"version", "uno"}}).status, 400);
  auto unchanged = call("GET", path).body;
  // Status and version are unchanged and no UPDATE was audited, so all three refused calls left no
  // trace.
  EXPECT_EQ(unchanged.at("status"), "");
  EXPECT_EQ(unchanged.at("version"), 1);
  EXPECT_EQ(audit_count("model = 'Group' AND operation = 'UPDATE'"), 0);

  // With the current version the close goes through: version 2 and one audited UPDATE.
  auto closed = call("POST", path + "/close", json::object{{"version", 1}});
  ASSERT_EQ(closed.status, 200) << json::serialize(closed.body);
  EXPECT_EQ(closed.body.at("status"), "CLOSED");
  EXPECT_EQ(closed.body.at("version"), 2);
  EXPECT_EQ(audit_count("model = 'Group' AND operation = 'UPDATE'"), 1);
  EXPECT_EQ(call("POST", "/test/groups/999/close", json::object{}).status, 404);

  // An action added later answers with its own status; the earlier ones still run.
  auto reopened = call("POST", path + "/reopen", json::object{});
  // The reopen action answers 201, as given when it was registered.
  EXPECT_EQ(reopened.status, 201);
  EXPECT_EQ(reopened.body.at("status"), "OPEN");
  // Without a version in the body the action still runs.
  EXPECT_EQ(call("POST", path + "/close", json::object{}).body.at("status"), "CLOSED");

  // A child's action sits under its own parent only.
  auto member = call("POST", path + "/members", json::object{{"name", "M"}}).body.as_object();
  std::string member_path = "/members/" + std::to_string(member.at("id").as_int64()) + "/mark";
  auto marked = call("POST", path + member_path, json::object{});
  ASSERT_EQ(marked.status, 200) << json::serialize(marked.body);
  EXPECT_EQ(marked.body.at("name"), "M!");
  auto other = call("POST", "/test/groups", json::object{{"name", "H"}}).body.as_object();
  // The member exists, but not under this group, so its action is a 404.
  EXPECT_EQ(
      call("POST", "/test/groups/" + std::to_string(other.at("id").as_int64()) + member_path, json::object{}).status,
      404);
}

// A deletion made as the machine's reserved status is taken back by the layer's restore: the
// status goes, the record lists again, the step is audited; a live record or a refused one stays.
TEST_F(CollectionLayer, RestoreTakesBackADeletionMadeAsAReservedStatus) {
  // Creates a ticket through the API, then marks it deleted in its own transaction: DELETED is
  // added through the state machine with a permission check that accepts anything, and deleted_at
  // is stamped.
  auto deleted = [&](const char* name) {
    std::int64_t id = call("POST", "/test/tickets", json::object{{"name", name}}).body.at("id").as_int64();
    auto conn = services->database->acquire();
    db::Transaction tx(*conn, true);
    states::Caller caller{*conn, company, AuditActor{}, [](std::string_view) { return true; }};
    auto r = states::load(ticket_machine, caller, id);
    states::set_added(ticket_machine, caller, r, "DELETED", "", std::nullopt, true);
    conn->query("UPDATE test_tickets SET deleted_at = ? WHERE id = ?", {std::string("2026-01-01T00:00:00Z"), id});
    tx.commit();
    return "/test/tickets/" + std::to_string(id);
  };
  auto listed = [&] { return call("GET", "/test/tickets").body.as_array().size(); };
  std::string path = deleted("Guasto");
  // The soft-deleted ticket drops out of the list.
  EXPECT_EQ(listed(), 0u);
  EXPECT_EQ(router.match("POST", path + "/restore").route->access.permission, "sales.quote.delete");

  auto restored = call("POST", path + "/restore", json::object{});
  ASSERT_EQ(restored.status, 200) << json::serialize(restored.body);
  EXPECT_EQ(restored.body.at("deleted"), false);
  EXPECT_EQ(listed(), 1u);
  EXPECT_EQ(audit_count("model = 'Ticket' AND operation = 'TRANSITION'"), 2);  // deleted, restored
  // A record that is not deleted has nothing to restore, so the answer is a conflict.
  EXPECT_EQ(call("POST", path + "/restore", json::object{}).status, 409);      // nothing to take back

  std::string refused = deleted("Bloccato");
  EXPECT_EQ(call("POST", refused + "/restore", json::object{}).status, 409);
  // The refused restore left the ticket deleted.
  EXPECT_TRUE(call("GET", refused).body.at("deleted").as_bool());
  EXPECT_EQ(call("POST", "/test/tickets/999/restore", json::object{}).status, 404);
}

// Numbers that a body or a sheet cell can carry but no field can hold: refused with a field error,
// never converted out of range (undefined) nor thrown as anything but a validation error.
TEST(FieldValues, HostileNumbersAreRefusedNotMisread) {
  const Field integer = Field::integer("qty", "Quantità");  // an INTEGER column
  const Field id = Field::integer("item_id", "Articolo");   // a BIGINT one
  const Field decimal = Field::decimal("amount", "Importo");
  struct Body {
    const Field& field;
    json::value value;
    std::optional<json::value> stored;  // nullopt: refused with 400
  };
  // 2147483647 fits an INTEGER and one more does not. -9.2e18 fits the BIGINT field, and one past
  // the largest 64-bit value is refused. 2.5 is not whole. 1.2345678e3 is stored as the text
  // "1234.5678", within four decimals.
  const Body bodies[] = {
      {integer, 1e3, json::value(1000)},
      {id, -9.2e18, json::value(std::int64_t{-9200000000000000000})},
      {integer, 2147483647, json::value(2147483647)},
      {integer, 2147483648.0, std::nullopt},
      {integer, -3e9, std::nullopt},
      {integer, 1e308, std::nullopt},
      {integer, -1e19, std::nullopt},
      {integer, 9223372036854775808.0, std::nullopt},
      {integer, 2.5, std::nullopt},
      {decimal, 1.2345678e3, json::value("1234.5678")},
      {decimal, 1e300, std::nullopt},
  };
  for (const auto& b : bodies) {
    SCOPED_TRACE(json::serialize(b.value));
    if (b.stored) {
      EXPECT_EQ(resource::to_stored(b.field, b.value), *b.stored);
      continue;
    }
    // Any refusal must be an ApiError with status 400; anything else escapes and fails the test.
    try {
      resource::to_stored(b.field, b.value);
      ADD_FAILURE() << "accepted";
    } catch (const ApiError& e) {
      EXPECT_EQ(e.status(), 400);
    }
  }

  // Cells are text: what is not a number in range stays text, which the field then refuses.
  struct Cell {
    const Field& field;
    std::string text;
    json::value value;
  };
  // A cell becomes a number only when it parses and is in range: "1.5e2" gives "150" and "-2.5E-3"
  // gives "-0.0025". "1,5e2", "1e" and out-of-range exponents stay as text.
  const Cell cells[] = {
      {integer, "1e300", "1e300"},
      {integer, "-1e19", "-1e19"},
      {integer, "42", json::value(42)},
      {decimal, "Vite M6", "Vite M6"},
      {decimal, "mille", "mille"},
      {decimal, "1e", "1e"},
      {decimal, "1e99999999999", "1e99999999999"},
      {decimal, "1e2147483647", "1e2147483647"},
      {decimal, "1.5e2", "150"},
      {decimal, "-2.5E-3", "-0.0025"},
      {decimal, "1,5e2", "1,5e2"},
  };
  for (const auto& c : cells) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(resource::cell_value(c.field, c.text), c.value);
  }
  // Text left in a decimal cell is refused when it is stored.
  EXPECT_THROW(resource::to_stored(decimal, resource::cell_value(decimal, "Vite M6")), ApiError);
}

}  // namespace
}  // namespace keldra

namespace keldra {
namespace {

TEST_F(CollectionLayer, RowsOutsideTheCallersViewAreMissingEverywhere) {
  std::vector<std::string> heard;
  // Every change event for the company is recorded, so the test can see who is told about each
  // note.
  auto stream = services->events.subscribe(company, StreamReader{[&](const std::string& path) {
                                             heard.push_back(path);
                                             return true;
                                           }});
  auto shared = call("POST", "/test/notes", json::object{{"title", "Comune"}}).body.as_object();
  auto mine = call("POST", "/test/notes", json::object{{"title", "Mia"}, {"private", true}}).body.as_object();
  std::string mine_path = "/test/notes/" + std::to_string(mine.at("id").as_int64());
  // Both creations sent an event: the shared note to everyone, the private one to its owner only.
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0], "/api/test/notes/" + std::to_string(shared.at("id").as_int64()));
  EXPECT_EQ(heard[1], "/api" + mine_path + "#for=1");  // only its owner hears of it

  // From here `call` runs as user 2, who does not own the private note.
  caller = 2;
  auto listed = call("GET", "/test/notes?count=true");
  ASSERT_EQ(listed.body.as_array().size(), 1u);
  EXPECT_EQ(listed.body.as_array()[0].at("title"), "Comune");
  // The total counts only the rows user 2 can see.
  EXPECT_EQ(listed.headers["X-Total-Count"], "1");
  struct Case {
    const char* method;
    std::string target;
    json::value body;
  };
  // Each way of reaching the private note answers 404, the same as a missing id.
  for (const Case& c :
       {Case{"GET", mine_path, nullptr}, Case{"PUT", mine_path, json::object{{"title", "Presa"}, {"version", 1}}},
        Case{"POST", mine_path + "/touch", json::object{}}, Case{"DELETE", mine_path, nullptr}})
    EXPECT_EQ(call(c.method, c.target, c.body).status, 404) << c.method << " " << c.target;

  // Its history follows the same rule: the kind's reader lists the shared note only.
  const RecordReader* reader = record_readers().find("test", "Note");
  ASSERT_NE(reader, nullptr);
  http::Request req;
  RequestContext ctx(req, *services, {});
  SessionUser other;
  other.id = 2;
  ctx.set_user(other);
  ctx.set_company_id(company);
  // The reader returns SQL and params that select the ids user 2 may see; running them finds the
  // shared note alone.
  auto ids = reader->records(ctx);
  ASSERT_TRUE(ids.has_value());
  auto conn = services->database->acquire();
  auto rows = conn->query(ids->sql, ids->params);
  ASSERT_EQ(rows.rows.size(), 1u);
  EXPECT_EQ(rows.first().integer(0), shared.at("id").as_int64());

  caller = 1;
  EXPECT_EQ(call("GET", mine_path).status, 200);
  EXPECT_EQ(call("POST", mine_path + "/touch", json::object{}).status, 200);
  // The action's change event again goes to the owner only.
  EXPECT_EQ(heard.back(), "/api" + mine_path + "#for=1");
  // The single UPDATE is the owner's touch; none of user 2's calls wrote anything.
  EXPECT_EQ(audit_count("model = 'Note' AND operation = 'UPDATE'"), 1);
}

TEST_F(CollectionLayer, SecretsAreSealedNeverSentAndKeptOnlyForTheSamePeer) {
  auto made = call("POST", "/test/peers",
                   json::object{{"url", "https://dav.example.org/cal/a/"}, {"login", "ada"}, {"password", "s3greto"}});
  ASSERT_EQ(made.status, 201) << json::serialize(made.body);
  const json::object& peer = made.body.as_object();
  EXPECT_FALSE(peer.contains("password"));
  EXPECT_EQ(peer.at("password_set"), true);
  std::string path = "/test/peers/" + std::to_string(peer.at("id").as_int64());
  auto stored = [&] {
    auto conn = services->database->acquire();
    return conn->query("SELECT password FROM test_peers").first().text(0);
  };
  // The stored value is not blank, does not contain the plain password, and opens back to it with
  // the service's secrets.
  std::string sealed = stored();
  EXPECT_NE(sealed.find_first_not_of(' '), std::string::npos);
  EXPECT_EQ(sealed.find("s3greto"), std::string::npos);
  EXPECT_EQ(services->secrets.open(sealed), "s3greto");
  // The audit log says that it changed, never what it is.
  EXPECT_EQ(audit_count("model = 'Peer' AND changes LIKE '%password_changed%'"), 1);
  // Neither the plain password nor its sealed form appears in any audit change.
  EXPECT_EQ(audit_count("changes LIKE '%s3greto%' OR changes LIKE ?", {"%" + sealed + "%"}), 0);

  struct Step {
    json::object body;
    bool password_set;
    const char* why;
  };
  std::int64_t version = 1;
  // Each step sends the version of the one before, so each PUT is current.
  for (const Step& step : {
           Step{{{"url", "https://dav.example.org/cal/b/"}}, true, "another calendar on the same server and user"},
           Step{{{"password", ""}}, true, "an empty password keeps the stored one"},
           Step{{{"login", "bea"}}, false, "another user: the password is not hers"},
           Step{{{"password", "nuovo"}}, true, "a new one is stored"},
           Step{{{"url", "https://other.example.org/cal/b/"}}, false, "another server: the password stays behind"},
       }) {
    json::object body = step.body;
    body["version"] = version;
    auto r = call("PUT", path, body);
    ASSERT_EQ(r.status, 200) << step.why << ": " << json::serialize(r.body);
    EXPECT_EQ(r.body.at("password_set"), step.password_set) << step.why;
    EXPECT_FALSE(r.body.as_object().contains("password")) << step.why;
    version = r.body.at("version").as_int64();
  }
  // Moving to another server cleared the stored password.
  EXPECT_EQ(stored(), "");
  // A password must be text; a number is a 400.
  EXPECT_EQ(call("POST", "/test/peers", json::object{{"password", 5}}).status, 400);
}

}  // namespace
}  // namespace keldra
