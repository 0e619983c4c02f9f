// The collection layer as units of measure and currencies use it: CRUD, versions, permissions,
// company scoping, change events and the audit chain.
#include "api/harness.hpp"

namespace keldra::test {
namespace {

// Fixture for the unit-of-measure tests. The tests use distinct symbols (kg, mq, lt, gal, hl, dm)
// and check whole lists only with EXPECT_GE, so they hold whether or not units created by other
// tests in this fixture are still present.
class Collections : public SharedServer<Collections> {
 public:
  // Creates the "editor" user with read, create, update and delete on units plus currency create.
  // The string returned by user_with is sent as the Bearer token, as the raw DELETE request below
  // shows.
  static void prepare() {
    editor = server->user_with("editor", {"asset.um.read", "asset.um.create", "asset.um.update", "asset.um.delete",
                                          "asset.currency.create"});
  }

 protected:
  // Posts a unit as editor. The 201 check is an EXPECT, not an ASSERT, so a failed create is
  // reported but the caller still gets whatever body came back and carries on. The text defaults
  // to empty.
  static json::object create_um(const std::string& symbol, const std::string& text = "") {
    auto r = server->post("/asset/ums", {{"symbol", symbol}, {"text", text}}, editor);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json().as_object();
  }
  // Token set by prepare and shared by every test in the fixture.
  static inline std::string editor;
};

// Traces one unit through its whole life. It is created at version 1; an update carrying version 1
// moves it to 2; a second update still carrying 1 gets 409; an update with no version gets 400; a
// delete gets 204, after which both a read and a repeat delete get 404.
TEST_F(Collections, CreateReadUpdateDelete) {
  auto um = create_um(" kg ", "Chilogrammi");
  EXPECT_EQ(um.at("symbol").as_string(), "kg");  // trimmed
  EXPECT_EQ(um.at("version").as_int64(), 1);
  std::string path = "/asset/ums/" + std::to_string(um.at("id").as_int64());

  auto got = server->get(path, editor);
  ASSERT_EQ(got.status, 200);
  EXPECT_EQ(got.json().at("text").as_string(), "Chilogrammi");

  // Only text and version are sent, yet the symbol stays "kg", so fields left out of a PUT keep
  // their stored values.
  auto updated = server->put(path, {{"text", "Chilo"}, {"version", 1}}, editor);
  ASSERT_EQ(updated.status, 200) << updated.body;
  EXPECT_EQ(updated.json().at("text").as_string(), "Chilo");
  EXPECT_EQ(updated.json().at("symbol").as_string(), "kg");
  EXPECT_EQ(updated.json().at("version").as_int64(), 2);

  // A second editor still holding version 1 is refused and changes nothing.
  auto stale = server->put(path, {{"text", "Altro"}, {"version", 1}}, editor);
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.error(), "conflict");
  EXPECT_EQ(server->get(path, editor).json().at("text").as_string(), "Chilo");
  EXPECT_EQ(server->put(path, {{"text", "x"}}, editor).status, 400);  // no version at all

  // Written as a raw request: unlike the get, put and del helpers, request needs the "/api" prefix
  // and the Authorization header spelled out.
  auto del = server->request("DELETE", "/api" + path, "{}", {{"Authorization", "Bearer " + editor}});
  EXPECT_EQ(del.status, 204);
  EXPECT_EQ(server->get(path, editor).status, 404);
  EXPECT_EQ(server->del(path, editor).status, 404);
}

TEST_F(Collections, DuplicatesAndBadValuesChangeNothing) {
  create_um("mq", "Metri quadri");
  // "MQ" collides with the existing "mq", so the uniqueness check ignores case. The refusal is a
  // 400 with a user-facing message rather than a 409.
  auto dup = server->post("/asset/ums", {{"symbol", "MQ"}}, editor);
  EXPECT_EQ(dup.status, 400);
  EXPECT_EQ(dup.json().at("message").as_string(), "Esiste già un'unità di misura con questo simbolo.");
  // Both an empty symbol and a 30-character one are refused with the "validation" error code.
  EXPECT_EQ(server->post("/asset/ums", {{"symbol", ""}}, editor).error(), "validation");
  EXPECT_EQ(server->post("/asset/ums", {{"symbol", std::string(30, 'x')}}, editor).error(), "validation");
  // Only the first "mq" is listed, so none of the three refused posts stored anything.
  auto list = server->get("/asset/ums?q=mq", editor).json().as_array();
  EXPECT_EQ(list.size(), 1u);
}

TEST_F(Collections, ListSearchesLimitsAndTreatsEmptyParametersAsNoFilter) {
  for (const char* s : {"lt", "ml", "cl"}) create_um(s, std::string("litri ") + s);
  // Empty q and limit parameters must behave as if they were absent rather than matching nothing
  // or failing to parse.
  auto all = server->get("/asset/ums?q=&limit=", editor).json().as_array();
  EXPECT_GE(all.size(), 3u);
  // "LITRI%20m" decodes to "LITRI m". The search ignores case and matches "litri ml" but not
  // "litri lt" or "litri cl".
  auto found = server->get("/asset/ums?q=LITRI%20m", editor).json().as_array();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].at("symbol").as_string(), "ml");
  // At least three units exist at this point, so a limit of 2 must cut the list to exactly two.
  EXPECT_EQ(server->get("/asset/ums?limit=2", editor).json().as_array().size(), 2u);
  EXPECT_EQ(server->get("/asset/ums?limit=100000", editor).status, 200);  // capped, not refused
}

// Asks the CLI for the route table, a JSON array of objects with method, path and access. It then
// calls every route guarded by a permission or by superuser with a user who has no permissions.
TEST_F(Collections, EveryGuardedRouteRefusesAUserWithoutItsPermission) {
  std::string nobody = server->user_with("nobody", {});
  std::string out;
  ASSERT_EQ(server->cli({"routes"}, "", &out), 0) << out;
  auto routes = json::parse(out).as_array();
  int checked = 0;
  for (const auto& r : routes) {
    std::string access(r.at("access").as_string());
    // Routes with any other access level are skipped, because a signed-in user may legitimately
    // reach them.
    if (access != "permission" && access != "superuser") continue;
    std::string path(r.at("path").as_string());
    // Each placeholder is replaced at every place it occurs; the search restarts from the
    // beginning after each replacement. {id} becomes "1" and the others become "X", so
    // "/asset/ums/{id}" becomes "/asset/ums/1".
    for (std::string param : {"{id}", "{code}", "{kind}"})
      for (auto pos = path.find(param); pos != std::string::npos; pos = path.find(param))
        path.replace(pos, param.size(), param == "{id}" ? "1" : "X");
    // The body is an empty object and id 1 may not exist. A 403 is still expected, so the
    // permission check has to answer before body validation or the record lookup.
    auto reply = server->request(std::string(r.at("method").as_string()), "/api" + path, "{}",
                                 {{"Authorization", "Bearer " + nobody}});
    EXPECT_EQ(reply.status, 403) << r.at("method").as_string() << " " << path;
    EXPECT_EQ(reply.error(), "forbidden");
    ++checked;
  }
  // Stops an empty route list from letting the loop pass without checking anything.
  EXPECT_GT(checked, 0);
  // Pickers stay readable by every signed-in user.
  EXPECT_EQ(server->get("/asset/ums", nobody).status, 200);
}

TEST_F(Collections, AnotherCompanysRecordsAreInvisible) {
  std::string out;
  ASSERT_EQ(server->cli({"company", "add", "Seconda S.p.A."}, "", &out), 0) << out;
  // "company add" prints the new company's id on the first line of its output.
  std::string company_id = out.substr(0, out.find('\n'));
  // The third argument passes extra CLI flags, here placing the user in the second company.
  std::string other = server->user_with("other", {"asset.um.read", "asset.um.update", "asset.um.delete",
                                                  "asset.um.create"}, {"--company-id", company_id});
  auto mine = create_um("gal", "Galloni");
  std::string path = "/asset/ums/" + std::to_string(mine.at("id").as_int64());
  // The other company gets 404 on read, update and delete, the same answer as for an id that does
  // not exist, rather than 403.
  EXPECT_EQ(server->get(path, other).status, 404);
  EXPECT_EQ(server->put(path, {{"text", "x"}, {"version", 1}}, other).status, 404);
  EXPECT_EQ(server->del(path, other).status, 404);
  auto theirs = server->get("/asset/ums", other).json();
  for (const auto& u : theirs.as_array()) EXPECT_NE(u.at("symbol").as_string(), "gal");
  // The same symbol is free in the other company.
  EXPECT_EQ(server->post("/asset/ums", {{"symbol", "gal"}}, other).status, 201);
}

TEST_F(Collections, ChangesReachTheStreamsOfTheSameCompanyOnly) {
  std::string out;
  ASSERT_EQ(server->cli({"company", "add", "Terza S.r.l."}, "", &out), 0);
  std::string company_id = out.substr(0, out.find('\n'));
  // Neither user has permissions; only their company differs. Subscribing to the stream needs no
  // permission.
  std::string stranger = server->user_with("stranger", {}, {"--company-id", company_id});
  std::string colleague = server->user_with("colleague", {});
  EventReader mine(server->port(), colleague);
  EventReader theirs(server->port(), stranger);
  // Both streams must be connected before the write; otherwise the event could be sent before a
  // reader is listening.
  ASSERT_TRUE(mine.wait_for(": connected", 3000));
  ASSERT_TRUE(theirs.wait_for(": connected", 3000));

  auto um = create_um("hl", "Ettolitri");
  // The event names the changed record by its API path inside a JSON "path" field.
  std::string expected = "\"path\":\"/api/asset/ums/" + std::to_string(um.at("id").as_int64()) + "\"";
  EXPECT_TRUE(mine.wait_for(expected, 3000)) << mine.received();
  EXPECT_NE(mine.received().find("event: changed"), std::string::npos);
  // Shows only that nothing arrives on the other company's stream within 500 ms.
  EXPECT_FALSE(theirs.wait_for("event: changed", 500)) << theirs.received();
  // A stream without a valid token is refused.
  EXPECT_EQ(server->get("/events?token=" + std::string(64, 'b')).status, 401);
}

TEST_F(Collections, WritesAreAuditedInAChainThatDetectsTampering) {
  auto um = create_um("dm", "Decimetri");
  auto id = um.at("id").as_int64();
  // The PUT's reply is not checked here; the count of two audit rows below confirms that the
  // update went through.
  server->put("/asset/ums/" + std::to_string(id), {{"text", "Decimetro"}, {"version", 1}}, editor);
  auto rows = server->sql(
      "SELECT operation, username, changes FROM audit_log WHERE app = 'asset' AND model = 'UnitOfMeasure' AND object_id = ? "
      "ORDER BY id",
      {id});
  ASSERT_EQ(rows.rows.size(), 2u);
  EXPECT_EQ(rows.rows[0].text(0), "CREATE");
  EXPECT_EQ(rows.rows[1].text(0), "UPDATE");
  EXPECT_EQ(rows.rows[1].text(1), "editor");
  // The changes column holds JSON that maps each field to its before and after values.
  auto changes = json::parse(rows.rows[1].text(2));
  EXPECT_EQ(changes.at("text").at("before").as_string(), "Decimetri");
  EXPECT_EQ(changes.at("text").at("after").as_string(), "Decimetro");

  std::string out;
  // "audit verify" exits with 0 while the chain is intact.
  EXPECT_EQ(server->cli({"audit", "verify"}, "", &out), 0) << out;
  // Edits an audit row directly in the database, behind the server's back. Verify must then exit
  // with 1 and report BROKEN.
  server->sql("UPDATE audit_log SET username = 'someone-else' WHERE app = 'asset' AND object_id = ? AND operation = 'UPDATE'",
              {id});
  EXPECT_EQ(server->cli({"audit", "verify"}, "", &out), 1);
  EXPECT_NE(out.find("BROKEN"), std::string::npos) << out;
}

}  // namespace
}  // namespace keldra::test
