// Sales quotes and orders over HTTP on the demo company: totals to the cent, life cycles and the
// draft's customer rule, revisions and the latest-only list, quote → order with linked lines,
// completion that issues stock once and never when short, conversions that a double click cannot
// repeat, documents found by their work order's lines, frozen orders, and who may see what.
#include <algorithm>
#include <map>

#include "api/harness.hpp"

namespace keldra::test {
namespace {

class SalesDocuments : public ::testing::Test {
 public:
  // Builds the one server the whole suite shares, plus a seller token with the sales, warehouse,
  // work order, asset and pdf permissions. Every test then makes its own documents, so data from
  // earlier tests stays in the database but is never relied on. When PostgreSQL is wanted but
  // missing, this returns early with server still null, and SetUp skips each test.
  static void SetUpTestSuite() {
    if (postgres_wanted() && !postgres_available()) return;
    server = new TestServer(TestServer::Options{{}, true});
    token = server->user_with(
        "seller", {"sales.quote.read", "sales.quote.create", "sales.quote.update", "sales.quote.delete",
                   "sales.salesorder.read", "sales.salesorder.create", "sales.salesorder.update",
                   "sales.salesorder.delete", "warehouse.item.read", "warehouse.movement.create",
                   "warehouse.movement.read", "workorder.workorder.read", "workorder.workorder.create",
                   "workorder.workorder.update", "asset.asset.read", "asset.resource.read", "pdf.document.create"});
    // Customers are the resources whose code starts with "CO#", kept in list order. Tests use
    // customers.at(0) and customers.at(1), so at least two must exist or at() throws. Only the
    // first 1000 resources are seen.
    for (const auto& r : rows(server->get("/asset/resources?limit=1000", token)))
      if (std::string_view(r.at("code_text").as_string()).starts_with("CO#"))
        customers.push_back(r.at("id").as_int64());
    // The asset list is walked at its top level only, and each node keeps its id under "asset". If
    // no node has the pump's code, pump stays 0.
    auto tree = server->get("/asset/assets", token).json();
    for (const auto& n : tree.as_array())
      if (n.at("code_text") == "EQ#PMP010101") pump = n.at("asset").at("id").as_int64();
  }
  static void TearDownTestSuite() {
    // Deleting a null pointer does nothing, so this is harmless when setup returned early.
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (!server) GTEST_SKIP() << "KELDRA_TEST_PG is not set";
  }

 protected:
  // A list reply kept alive for the loop that walks it.
  static json::array rows(const Reply& r) { return r.json().as_array(); }
  static std::string id_text(const json::value& v) { return std::to_string(v.as_int64()); }
  // A default title is added only when the caller gave none. EXPECT rather than ASSERT lets the
  // test go on after a failed create, but the at("quote") that follows then throws.
  static json::object quote(json::object body = {}) {
    if (!body.contains("title")) body["title"] = "Preventivo di prova";
    auto r = server->post("/sales/quotes", body, token);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json().at("quote").as_object();
  }
  // The quote gets the first registry customer, which is enough to leave the draft.
  static json::object customer_quote() { return quote({{"customer_resource_id", customers.at(0)}}); }
  static std::string qpath(const json::object& q) { return "/sales/quotes/" + id_text(q.at("id")); }
  static std::string opath(const json::object& o) { return "/sales/orders/" + id_text(o.at("id")); }
  // The reply status is not checked; a refused read shows up as a missing key in the caller's
  // at().
  static json::object detail(const std::string& path) { return server->get(path, token).json().as_object(); }
  // Returns the whole reply so callers can read the new line's id and version.
  static Reply line(const std::string& doc, json::object body) {
    auto r = server->post(doc + "/lines", body, token);
    EXPECT_EQ(r.status, 201) << r.body;
    return r;
  }
  // Returns the reply unchecked so tests can expect both 200 and 409. `to` is put into the path as
  // it is, e.g. "/sales/quotes/7/status/SENT".
  static Reply status(const std::string& doc, const char* to, json::object body = {}) {
    return server->post(doc + "/status/" + to, body, token);
  }
  // Tests compare these doubles with EXPECT_EQ against literals such as 128.52. That holds as long
  // as the server's decimal text parses to the same double as the literal.
  static double number(const json::value& v) { return v.to_number<double>(); }
  // An item with stock of its own, so that other tests never move it.
  static std::pair<std::int64_t, std::int64_t> stock_item(const std::string& code, const char* quantity) {
    // The new item goes into the warehouse of the first listed item. Both the item and its opening
    // IN movement are made with the admin token, not the suite's seller token.
    auto items = server->get("/warehouse/items?limit=1", token).json().as_array();
    std::int64_t warehouse = items.at(0).at("warehouse_id").as_int64();
    auto admin = server->admin_token();
    auto created = server->post(
        "/warehouse/items",
        {{"name", "Articolo " + code}, {"item_type", "STOCK"}, {"warehouse_id", warehouse}, {"unit_cost", "10"}},
        admin);
    EXPECT_EQ(created.status, 201) << created.body;
    std::int64_t item = created.json().at("id").as_int64();
    auto in = server->post(
        "/warehouse/movements",
        {{"movement_type", "IN"}, {"item_id", item}, {"warehouse_id", warehouse}, {"quantity", quantity}}, admin);
    EXPECT_EQ(in.status, 201) << in.body;
    // The warehouse is returned with the item because completing an order with stock_out needs it.
    return {item, warehouse};
  }
  static double stock_of(std::int64_t item) {
    // Reads the item's total_stock after any movements.
    return number(server->get("/warehouse/items/" + std::to_string(item), token).json().at("item").at("total_stock"));
  }
  // Counts the rows that the movement list returns for this item. Tests compare two counts to see
  // how many movements an action added.
  static std::int64_t movements_of(std::int64_t item) {
    return static_cast<std::int64_t>(
        server->get("/warehouse/movements?item_id=" + std::to_string(item), token).json().as_array().size());
  }

  static inline TestServer* server = nullptr;
  static inline std::string token;
  static inline std::vector<std::int64_t> customers;
  static inline std::int64_t pump = 0;
};

// Trace of the totals. Line one: 3 × 10.005 = 30.015, rounded to 30.02. Line two: 2 × 45 = 90,
// less 10 gives 81.00. Line three: 20 − 2.50 fixed = 17.50. The text line adds nothing. Subtotal:
// 30.02 + 81 + 17.50 = 128.52. Total: 128.52 + 25.12 VAT = 153.64.
TEST_F(SalesDocuments, TotalsFollowEveryLineChangeToTheCent) {
  auto q = customer_quote();
  EXPECT_EQ(q.at("customer_country"), "IT");
  EXPECT_FALSE(q.at("customer_name").as_string().empty());  // filled from the registry
  std::string doc = qpath(q);
  // The price is sent with a decimal comma; the server stores and returns it with a point.
  line(doc,
       {{"description", "Pompa"}, {"quantity", "3"}, {"unit_price", "10,005"}, {"vat_rate", "22"}});  // 30.015 -> 30.02
  line(doc, {{"description", "Manodopera"},
             {"quantity", "2"},
             {"unit_price", "45"},
             {"discount_value", "10"},
             {"vat_rate", "22"}});  // 81.00
  line(doc, {{"description", "Libro"},
             {"quantity", "1"},
             {"unit_price", "20"},
             {"discount_type", "FIXED"},
             {"discount_value", "2,5"},
             {"vat_rate", "4"}});  // 17.50
  // A DESCRIPTION line is plain text. Its quantity and price are dropped, so it carries quantity
  // "0" and a total of 0.
  line(doc, {{"line_type", "DESCRIPTION"},
             {"description", "Consegna entro 30 giorni"},
             {"quantity", "9"},
             {"unit_price", "99"}});
  auto d = detail(doc);
  const auto& h = d.at("quote").as_object();
  EXPECT_EQ(number(h.at("subtotal")), 128.52);
  EXPECT_EQ(number(h.at("vat_amount")), 25.12);  // 111.02 × 22% = 24.4244 -> 24.42; 17.50 × 4% = 0.70
  EXPECT_EQ(number(h.at("total_with_vat")), 153.64);
  ASSERT_EQ(d.at("lines").as_array().size(), 4u);
  const auto& text_line = d.at("lines").at(3).as_object();
  EXPECT_EQ(number(text_line.at("line_total")), 0);
  EXPECT_EQ(text_line.at("quantity"), "0");
  EXPECT_EQ(d.at("lines").at(0).at("unit_price"), "10.005");  // decimals travel as text

  // Split payment shows the VAT but leaves it out of what the customer pays the company.
  auto saved = server->put(doc, {{"version", h.at("version")}, {"vat_regime", "SPLIT_PAYMENT"}}, token);
  ASSERT_EQ(saved.status, 200) << saved.body;
  // 128.52 is the subtotal: the collectible amount is total_with_vat less the VAT.
  EXPECT_EQ(number(saved.json().at("quote").at("collectible_amount")), 128.52);
  // An exempt regime charges no VAT and names its nature on the summary.
  auto exempt =
      server->put(doc, {{"version", saved.json().at("quote").at("version")}, {"vat_regime", "EXEMPT"}}, token);
  ASSERT_EQ(exempt.status, 200) << exempt.body;
  auto exempt_body = exempt.json();
  const auto& e = exempt_body.at("quote").as_object();
  EXPECT_EQ(number(e.at("vat_amount")), 0);
  EXPECT_EQ(e.at("vat_summary").at(0).at("nature"), "N4");

  // Removing a line takes its amount away.
  auto first = d.at("lines").at(0).at("id");
  EXPECT_EQ(server->del(doc + "/lines/" + id_text(first), token).status, 204);
  EXPECT_EQ(number(detail(doc).at("quote").at("subtotal")), 98.50);

  // Refusals change nothing.
  EXPECT_EQ(server
                ->post(doc + "/lines",
                       {{"description", "x"}, {"discount_type", "FIXED"}, {"discount_value", "5"}, {"unit_price", "1"}},
                       token)
                .status,
            400);
  EXPECT_EQ(server->post(doc + "/lines", {{"description", "x"}, {"quantity", "abc"}}, token).status, 400);
  EXPECT_EQ(server->post(doc + "/lines", {{"description", ""}}, token).status, 400);
}

// The validity date is long past, so the fresh draft is already flagged expired. Giving only a
// free customer_name, with no registry id, is enough to let it leave the draft.
TEST_F(SalesDocuments, QuoteLifeCycleOffersOnlyItsStepsAndNeedsACustomerToLeaveTheDraft) {
  auto q = quote({{"issue_date", "2020-01-10"}, {"validity_date", "2020-02-09"}});
  std::string doc = qpath(q);
  EXPECT_TRUE(detail(doc).at("quote").at("is_expired").as_bool());  // past its validity, still unanswered
  // Refused for the lack of any customer, and the status stays DRAFT.
  EXPECT_EQ(status(doc, "SENT").status, 409);                       // no customer yet
  EXPECT_EQ(detail(doc).at("quote").at("status"), "DRAFT");
  auto h = detail(doc).at("quote");
  ASSERT_EQ(server->put(doc, {{"version", h.at("version")}, {"customer_name", "Cliente occasionale"}}, token).status,
            200);
  // Each case names the step tried, the reply code expected, the status after, the statuses
  // offered next (in the server's order) and whether the quote can still be edited.
  struct Case {
    const char* to;
    int status;
    const char* now;
    std::vector<std::string> offered;
    bool editable;
  };
  // The rows run in order, each starting from the state the one before it left. A refused row must
  // leave the status as it was. CANCELLED is final: it offers nothing and refuses even DRAFT.
  const Case cases[] = {
      {"ACCEPTED", 409, "DRAFT", {"SENT", "CANCELLED"}, true},
      {"SENT", 200, "SENT", {"ACCEPTED", "REJECTED", "EXPIRED", "DRAFT", "CANCELLED"}, false},
      {"SENT", 409, "SENT", {"ACCEPTED", "REJECTED", "EXPIRED", "DRAFT", "CANCELLED"}, false},  // the double click
      {"REJECTED", 200, "REJECTED", {"DRAFT"}, false},
      {"DRAFT", 200, "DRAFT", {"SENT", "CANCELLED"}, true},
      {"CANCELLED", 200, "CANCELLED", {}, false},
      {"DRAFT", 409, "CANCELLED", {}, false},
  };
  for (const auto& c : cases) {
    auto r = status(doc, c.to);
    EXPECT_EQ(r.status, c.status) << c.to << " " << r.body;
    auto d = detail(doc);
    EXPECT_EQ(d.at("quote").at("status"), c.now) << c.to;
    std::vector<std::string> offered;
    for (const auto& s : d.at("allowed_statuses").as_array()) offered.emplace_back(s.as_string());
    EXPECT_EQ(offered, c.offered) << c.to;
    EXPECT_EQ(d.at("editable").as_bool(), c.editable) << c.to;
  }
  // A cancelled quote refuses new lines.
  EXPECT_EQ(server->post(doc + "/lines", {{"description", "Tardi"}}, token).status, 409);
  EXPECT_FALSE(detail(doc).at("quote").at("is_expired").as_bool());  // cancelled: no longer waiting
  auto steps =
      server->sql("SELECT COUNT(*) FROM audit_log WHERE model = 'Quote' AND object_id = ? AND operation = 'TRANSITION'",
                  {q.at("id").as_int64()});
  // Only the four steps that succeeded were logged: SENT, REJECTED, DRAFT and CANCELLED. The three
  // refused attempts left no audit row.
  EXPECT_EQ(steps.first().integer(0), 4);
}

// A revision copies the quote with its lines into a family that shares the root number. Only the
// newest member of a family may be revised.
TEST_F(SalesDocuments, RevisionsNumberTheFamilyAndTheListCanShowOnlyTheLatest) {
  auto q = customer_quote();
  line(qpath(q), {{"description", "Revisionata"}, {"unit_price", "100"}});
  std::string root = std::string(q.at("quote_number").as_string());
  EXPECT_EQ(root.substr(0, 3), "QT-");
  auto r1 = server->post(qpath(q) + "/revision", json::object{}, token);
  ASSERT_EQ(r1.status, 201) << r1.body;
  auto r1_body = r1.json();
  const auto& rev1 = r1_body.at("quote").as_object();
  EXPECT_EQ(rev1.at("quote_number"), json::value(root + "/R1"));
  EXPECT_EQ(rev1.at("root_number"), json::value(root));
  EXPECT_EQ(rev1.at("revision"), 1);
  // The 100 line without a VAT rate comes out at 122 with VAT, the same as the source.
  EXPECT_EQ(number(rev1.at("total_with_vat")), 122);  // the lines came along
  // The family list in the reply holds the root and R1.
  EXPECT_EQ(r1.json().at("revisions").as_array().size(), 2u);
  // The first revision is no longer the latest: a second click is refused, not a second copy.
  EXPECT_EQ(server->post(qpath(q) + "/revision", json::object{}, token).status, 409);
  // R2 is made from R1, now the latest, and numbered after the root rather than after R1.
  auto r2 = server->post(qpath(rev1) + "/revision", json::object{}, token);
  ASSERT_EQ(r2.status, 201) << r2.body;
  EXPECT_EQ(r2.json().at("quote").at("quote_number"), json::value(root + "/R2"));

  // Searches by the root number plus the extra query, then sorts. Sorting makes the comparison
  // independent of list order; the bare root sorts before root/R1 and root/R2 because it is their
  // prefix.
  auto numbers = [&](const std::string& query) {
    std::vector<std::string> out;
    for (const auto& x : rows(server->get("/sales/quotes?q=" + root + query, token)))
      out.emplace_back(x.at("quote_number").as_string());
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(numbers(""), (std::vector<std::string>{root, root + "/R1", root + "/R2"}));
  EXPECT_EQ(numbers("&only_latest=true"), (std::vector<std::string>{root + "/R2"}));
  // Deleting the latest revision makes the one before it the latest.
  EXPECT_EQ(server->del("/sales/quotes/" + id_text(r2.json().at("quote").at("id")), token).status, 204);
  // The only_latest filter moves back to R1 once R2 is deleted.
  EXPECT_EQ(numbers("&only_latest=true"), (std::vector<std::string>{root + "/R1"}));
}

// The quote must be SENT before it can be converted; conversion moves it to ACCEPTED.
TEST_F(SalesDocuments, AQuoteBecomesOneOrderWithEveryLineLinked) {
  auto q = customer_quote();
  for (const char* d : {"Uno", "Due", "Tre"}) line(qpath(q), {{"description", d}, {"unit_price", "10"}});
  line(qpath(q), {{"line_type", "DESCRIPTION"}, {"description", "Nota"}});
  ASSERT_EQ(status(qpath(q), "SENT").status, 200);
  auto made = server->post("/sales/orders/from-quote/" + id_text(q.at("id")), json::object{}, token);
  ASSERT_EQ(made.status, 201) << made.body;
  auto order = made.json().as_object();
  EXPECT_EQ(order.at("order").at("quote_id"), q.at("id"));
  EXPECT_EQ(order.at("order").at("customer_name"), q.at("customer_name"));
  // 3 × 10 = 30; the text line adds nothing.
  EXPECT_EQ(number(order.at("order").at("subtotal")), 30);
  auto quote_lines = detail(qpath(q)).at("lines").as_array();
  const auto& lines = order.at("lines").as_array();
  ASSERT_EQ(lines.size(), 4u);
  // The order lines keep the quote's order: line i points back to quote line i by quote_line_id.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(lines[i].at("quote_line_id"), quote_lines[i].at("id"));
    EXPECT_EQ(lines[i].at("description"), quote_lines[i].at("description"));
  }
  EXPECT_EQ(detail(qpath(q)).at("quote").at("status"), "ACCEPTED");
  auto audited = server->sql(
      "SELECT COUNT(*) FROM audit_log WHERE model = 'SalesOrderLine' AND operation = 'CREATE' AND "
      "parent_model = 'SalesOrder' AND parent_id = ?",
      {order.at("order").at("id").as_int64()});
  // One audit CREATE per order line, the text line included, all filed under the new order as
  // parent.
  EXPECT_EQ(audited.first().integer(0), 4);
  // The double click: one order only.
  EXPECT_EQ(server->post("/sales/orders/from-quote/" + id_text(q.at("id")), json::object{}, token).status, 409);
  // The database holds one order for this quote after the refused second conversion.
  EXPECT_EQ(
      server->sql("SELECT COUNT(*) FROM sales_order WHERE quote_id = ?", {q.at("id").as_int64()}).first().integer(0),
      1);
}

// The item starts with 10 in stock, and the order line asks for 12.
TEST_F(SalesDocuments, CompletionIssuesStockOnceAndNeverWhenShort) {
  auto [item, warehouse] = stock_item("SO-OUT-1", "10");
  auto o = server->post("/sales/orders", {{"title", "Con scarico"}, {"customer_resource_id", customers.at(0)}}, token)
               .json()
               .at("order")
               .as_object();
  std::string doc = opath(o);
  line(doc, {{"line_type", "COMPONENT"},
             {"description", "Pezzo"},
             {"item_id", item},
             {"quantity", "12"},
             {"unit_price", "30"}});
  ASSERT_EQ(status(doc, "CONFIRMED").status, 200);
  // The same completion options are used for every attempt below.
  json::object out{{"stock_out", true}, {"warehouse_id", warehouse}};
  // Short: refused whole, the order stays where it was and stock does not move.
  auto refused = status(doc, "COMPLETED", out);
  EXPECT_EQ(refused.status, 409) << refused.body;
  EXPECT_NE(refused.json().at("message").as_string().find("Giacenza insufficiente"), std::string::npos) << refused.body;
  EXPECT_EQ(detail(doc).at("order").at("status"), "CONFIRMED");
  // The refused completion moved no stock.
  EXPECT_EQ(stock_of(item), 10);

  auto l = detail(doc).at("lines").at(0);
  // Lowering the line to 4 needs that line's own version. 10 − 4 leaves 6.
  ASSERT_EQ(server->put(doc + "/lines/" + id_text(l.at("id")), {{"version", l.at("version")}, {"quantity", "4"}}, token)
                .status,
            200);
  std::int64_t before = movements_of(item);
  ASSERT_EQ(status(doc, "COMPLETED", out).status, 200);
  EXPECT_EQ(stock_of(item), 6);
  // A second completion of an already completed order is refused.
  EXPECT_EQ(status(doc, "COMPLETED", out).status, 409);  // the double click
  ASSERT_EQ(status(doc, "IN_PROGRESS").status, 200);     // "Riapri"
  // Reopening and completing again succeeds, but the stock stays at 6 and the movement count rises
  // by one in all. The stock is issued once per order, and stock_out_at records when.
  ASSERT_EQ(status(doc, "COMPLETED", out).status, 200);
  EXPECT_EQ(stock_of(item), 6);
  EXPECT_EQ(movements_of(item), before + 1);
  EXPECT_FALSE(detail(doc).at("order").at("stock_out_at").is_null());
}

TEST_F(SalesDocuments, WorkOrdersMakeDocumentsOnceAndFindThemByTheirLines) {
  // The work order is placed on the pump found at setup.
  auto wo = server->post(
      "/workorder/workorders",
      {{"title", "Revisione pompa per cliente"}, {"workorder_type", "SERVIZI"}, {"asset_location_id", pump}}, token);
  ASSERT_EQ(wo.status, 201) << wo.body;
  std::string wid = id_text(wo.json().at("workorder").at("id"));
  std::string wpath = "/workorder/workorders/" + wid;
  // Trace: component 2 × 75 = 150, service 120, subtotal 270.
  auto comp = server->post(wpath + "/components",
                           {{"procurement", "PRODUCE"},
                            {"description", "Girante rifatta"},
                            {"quantity_required", "2"},
                            {"unit_selling_price", "75"}},
                           token);
  ASSERT_EQ(comp.status, 201) << comp.body;
  auto op = server->post(wpath + "/services",
                         {{"service_kind", "RENDERED"}, {"description", "Collaudo"}, {"selling_price", "120"}}, token);
  ASSERT_EQ(op.status, 201) << op.body;

  // The quote carries the work order in its header and one line per component and service.
  auto made = server->post("/sales/quotes/from-workorder/" + wid, json::object{}, token);
  ASSERT_EQ(made.status, 201) << made.body;
  EXPECT_EQ(made.json().at("quote").at("workorder_id").as_int64(), std::stoll(wid));
  EXPECT_EQ(made.json().at("lines").as_array().size(), 2u);
  EXPECT_EQ(number(made.json().at("quote").at("subtotal")), 270);
  // A second quote from the same work order is refused, yet the first order from it is still
  // accepted.
  EXPECT_EQ(server->post("/sales/quotes/from-workorder/" + wid, json::object{}, token).status, 409);
  ASSERT_EQ(server->post("/sales/orders/from-workorder/" + wid, json::object{}, token).status, 201);

  // A quote without the work order in its header is found through a line taken from it.
  auto other = customer_quote();
  // Lines are taken from the chosen components; the empty service list adds none.
  auto added =
      server->post(qpath(other) + "/lines/from-workorders",
                   {{"component_ids", json::array{comp.json().at("id")}}, {"service_ids", json::array{}}}, token);
  ASSERT_EQ(added.status, 200) << added.body;
  EXPECT_EQ(added.json().at("lines").at(0).at("workorder_component_id"), comp.json().at("id"));
  std::vector<std::int64_t> found;
  // The filter finds two quotes: the one with the work order in its header, and the other through
  // the component line alone.
  for (const auto& x : rows(server->get("/sales/quotes?workorder_id=" + wid, token)))
    found.push_back(x.at("id").as_int64());
  EXPECT_EQ(found.size(), 2u);
  EXPECT_NE(std::find(found.begin(), found.end(), other.at("id").as_int64()), found.end());
  EXPECT_EQ(server->get("/sales/orders?workorder_id=" + wid, token).json().as_array().size(), 1u);
}

// CANCELLED here is an extra status set beside the life-cycle status. It needs the current version
// and stores its note.
TEST_F(SalesDocuments, ACancelledOrderIsFrozenAndDeletionIsRestorable) {
  auto o = server->post("/sales/orders", {{"title", "Da congelare"}, {"customer_resource_id", customers.at(0)}}, token)
               .json()
               .at("order")
               .as_object();
  std::string doc = opath(o);
  auto l = line(doc, {{"description", "Riga"}, {"unit_price", "5"}}).json();
  auto set = server->put(doc + "/extra-status",
                         {{"version", detail(doc).at("order").at("version")},
                          {"extra_status", "CANCELLED"},
                          {"note", "Il cliente ha rinunciato"}},
                         token);
  ASSERT_EQ(set.status, 200) << set.body;
  // Once frozen, the order offers no steps and refuses every change below: transition, line add,
  // edit and delete, header edit and another extra status.
  EXPECT_FALSE(set.json().at("editable").as_bool());
  EXPECT_TRUE(set.json().at("allowed_statuses").as_array().empty());
  EXPECT_EQ(status(doc, "CONFIRMED").status, 409);
  EXPECT_EQ(server->post(doc + "/lines", {{"description", "No"}}, token).status, 409);
  EXPECT_EQ(server->put(doc + "/lines/" + id_text(l.at("id")), {{"version", l.at("version")}, {"quantity", "3"}}, token)
                .status,
            409);
  EXPECT_EQ(server->del(doc + "/lines/" + id_text(l.at("id")), token).status, 409);
  // The version is read after freezing, so the 409s below come from the frozen state, not from a
  // stale version.
  auto h = detail(doc).at("order");
  EXPECT_EQ(server->put(doc, {{"version", h.at("version")}, {"title", "No"}}, token).status, 409);
  EXPECT_EQ(
      server->put(doc + "/extra-status", {{"version", h.at("version")}, {"extra_status", "BLOCKED"}}, token).status,
      409);

  // Deleted with a note: out of the lists, listed again on request, and restored.
  auto gone = server->request("DELETE", "/api" + doc, R"({"note":"Doppione"})", {{"Authorization", "Bearer " + token}});
  ASSERT_EQ(gone.status, 204) << gone.body;
  // Searches by the order's number and reports whether this order's id is among the rows.
  auto listed = [&](const std::string& query) {
    std::string number(o.at("order_number").as_string());
    for (const auto& x : rows(server->get("/sales/orders?q=" + number + query, token)))
      if (x.at("id") == o.at("id")) return true;
    return false;
  };
  EXPECT_FALSE(listed(""));
  EXPECT_TRUE(listed("&include_deleted=true"));
  // The deleted order can still be read, and its delete note sits under DELETED in
  // extra_status_notes.
  EXPECT_EQ(detail(doc).at("order").at("extra_status_notes").at("DELETED").at("note"), "Doppione");
  ASSERT_EQ(server->post(doc + "/restore", json::object{}, token).status, 200);
  EXPECT_TRUE(listed(""));
}

TEST_F(SalesDocuments, OthersSeeNothingAndReadersChangeNothing) {
  auto q = customer_quote();
  std::string out;
  // The CLI's output begins with the new company's id on its first line, which is passed on to the
  // user.
  ASSERT_EQ(server->cli({"company", "add", "Concorrente S.r.l."}, "", &out), 0) << out;
  std::string stranger =
      server->user_with("stranger", {"sales.quote.read", "sales.quote.update", "sales.salesorder.create"},
                        {"--company-id", out.substr(0, out.find('\n'))});
  // The stranger holds the permissions but belongs to another company. The quote answers 404, not
  // 403, for reads, steps, lines and conversion alike.
  EXPECT_EQ(server->get(qpath(q), stranger).status, 404);
  EXPECT_EQ(server->post(qpath(q) + "/status/SENT", json::object{}, stranger).status, 404);
  EXPECT_EQ(server->post(qpath(q) + "/lines", {{"description", "x"}}, stranger).status, 404);
  EXPECT_EQ(server->post("/sales/orders/from-quote/" + id_text(q.at("id")), json::object{}, stranger).status, 404);
  for (const auto& x : rows(server->get("/sales/quotes", stranger))) EXPECT_NE(x.at("id"), q.at("id"));

  // A reader with sales.quote.read alone sees the quote but is offered no steps. Every write
  // answers 403, and so does the order list, for which the reader has no permission.
  std::string reader = server->user_with("reader", {"sales.quote.read"});
  EXPECT_EQ(server->get(qpath(q), reader).status, 200);
  EXPECT_TRUE(server->get(qpath(q), reader).json().at("allowed_statuses").as_array().empty());
  EXPECT_EQ(server->post(qpath(q) + "/status/SENT", json::object{}, reader).status, 403);
  EXPECT_EQ(server->post(qpath(q) + "/lines", {{"description", "x"}}, reader).status, 403);
  EXPECT_EQ(server->post("/sales/quotes", {{"title", "x"}}, reader).status, 403);
  EXPECT_EQ(server->get("/sales/orders", reader).status, 403);
}

// A seller who may not read the registry picks customers by name only: the document still gets
// the customer's whole record, copied by the server whenever the customer is chosen or changed.
TEST_F(SalesDocuments, TheServerCopiesTheChosenCustomerWhateverTheFormKnew) {
  // This user has no asset.resource.read, so the registry lookups below use the suite token
  // instead.
  std::string seller = server->user_with("picker-only", {"sales.quote.read", "sales.quote.create", "sales.quote.update",
                                                         "sales.salesorder.create", "sales.salesorder.read"});
  auto registry = [](std::int64_t id) {
    return server->get("/asset/resources/" + std::to_string(id), token).json().as_object();
  };
  // The checks compare the document's customer fields with the registry record field by field.
  auto expect_copied = [](const json::object& h, const json::object& r) {
    EXPECT_EQ(h.at("customer_fiscal_code"), r.at("cf_piva"));
    EXPECT_EQ(h.at("customer_vat"), r.at("cf_piva"));  // eleven digits: a VAT number
    EXPECT_EQ(h.at("customer_pec"), r.at("pec"));
    EXPECT_EQ(h.at("customer_sdi_code"), r.at("codice_destinatario"));
    EXPECT_EQ(h.at("customer_street"), r.at("street"));
    EXPECT_EQ(h.at("customer_city"), r.at("city"));
    EXPECT_NE(h.at("customer_address"), "");
  };
  auto first = registry(customers.at(0));
  auto second = registry(customers.at(1));
  // A non-empty PEC lets the test tell a copied value from an empty one.
  ASSERT_NE(first.at("pec"), "");
  // What the form knows without the registry: the name from the picker, the rest empty.
  auto picked = [](const json::object& r) {
    // Every customer field but the name goes out empty. The server fills them from the registry
    // anyway.
    return json::object{{"customer_resource_id", r.at("id")},
                        {"customer_name", r.at("name")},
                        {"customer_vat", ""},
                        {"customer_fiscal_code", ""},
                        {"customer_pec", ""},
                        {"customer_sdi_code", ""},
                        {"customer_street", ""},
                        {"customer_city", ""}};
  };
  json::object body = picked(first);
  body["title"] = "Scelto dal solo nome";
  auto created = server->post("/sales/quotes", body, seller);
  ASSERT_EQ(created.status, 201) << created.body;
  auto q = created.json().at("quote").as_object();
  expect_copied(q, first);

  // The copy may be edited while the customer stays; choosing another copies that one.
  auto edited = server->put(qpath(q), {{"version", q.at("version")}, {"customer_pec", "ufficio@pec.example"}}, seller);
  ASSERT_EQ(edited.status, 200) << edited.body;
  EXPECT_EQ(edited.json().at("quote").at("customer_pec"), "ufficio@pec.example");
  // Sending the second customer's id with empty fields replaces the whole copy with the second's
  // record.
  json::object change = picked(second);
  change["version"] = edited.json().at("quote").at("version");
  auto changed = server->put(qpath(q), change, seller);
  ASSERT_EQ(changed.status, 200) << changed.body;
  expect_copied(changed.json().at("quote").as_object(), second);

  // A conversion keeps the document's own copy, edits included.
  auto v = changed.json().at("quote").at("version");
  // The order takes the quote's current PEC edit, and the second customer's SDI code copied from
  // the registry.
  ASSERT_EQ(server->put(qpath(q), {{"version", v}, {"customer_pec", "ordini@pec.example"}}, seller).status, 200);
  auto order = server->post("/sales/orders/from-quote/" + id_text(q.at("id")), json::object{}, seller);
  ASSERT_EQ(order.status, 201) << order.body;
  EXPECT_EQ(order.json().at("order").at("customer_pec"), "ordini@pec.example");
  EXPECT_EQ(order.json().at("order").at("customer_sdi_code"), second.at("codice_destinatario"));
}

TEST_F(SalesDocuments, ATemplateFillsOnlyWhatTheNewQuoteLeavesEmpty) {
  // Templates need settings permissions that the suite token lacks.
  std::string settings = server->user_with("office", {"sales.settings.read", "sales.settings.create"});
  auto t = server->post("/sales/templates",
                        {{"name", "Modello di prova"},
                         {"notes", "Note del modello"},
                         {"terms_and_conditions", "Condizioni del modello"},
                         {"corpo_preventivo", "## Oggetto"}},
                        settings);
  ASSERT_EQ(t.status, 201) << t.body;
  // The notes given by hand win. Terms and body, left empty, come from the template.
  auto q = quote({{"template_id", t.json().at("id")}, {"notes", "Note scritte a mano"}});
  EXPECT_EQ(q.at("notes"), "Note scritte a mano");
  EXPECT_EQ(q.at("terms_and_conditions"), "Condizioni del modello");
  EXPECT_EQ(q.at("corpo_preventivo"), "## Oggetto");
  // A template in use by a quote stays.
  EXPECT_EQ(server
                ->request("DELETE", "/api/sales/templates/" + id_text(t.json().at("id")), "",
                          {{"Authorization", "Bearer " + server->user_with("remover", {"sales.settings.delete"})}})
                .status,
            409);
}

TEST_F(SalesDocuments, ThePrintedQuoteIsAPdfNamedAfterItsNumber) {
  auto q = customer_quote();
  line(qpath(q), {{"description", "Stampata"}, {"unit_price", "10"}});
  // A revision is printed, so its number has a slash, as in root/R1.
  auto rev = server->post(qpath(q) + "/revision", json::object{}, token).json().at("quote");
  auto pdf = server->get("/pdf/print/quote/" + id_text(rev.at("id")), token);
  ASSERT_EQ(pdf.status, 200) << pdf.body;
  // Every PDF file begins with the bytes "%PDF-".
  EXPECT_EQ(pdf.body.substr(0, 5), "%PDF-");
  std::string name = std::string(rev.at("quote_number").as_string());
  // The slash becomes a hyphen in the file name, so root/R1 is sent as root-R1.pdf.
  std::replace(name.begin(), name.end(), '/', '-');
  EXPECT_NE(pdf.headers["content-disposition"].find(name + ".pdf"), std::string::npos)
      << pdf.headers["content-disposition"];

  // Archived among the quote's own documents.
  std::string archivist = server->user_with("archivist", {"sales.quote.read", "pdf.document.create",
                                                          "documenti.documento.create", "documenti.documento.read"});
  // With archive=true the print is also filed among the quote's documents. The revision is new, so
  // exactly one document is found for it.
  ASSERT_EQ(server->get("/pdf/print/quote/" + id_text(rev.at("id")) + "?archive=true", archivist).status, 200);
  auto filed = server->get("/documenti/documenti?entity_type=quote&entity_id=" + id_text(rev.at("id")), archivist);
  ASSERT_EQ(filed.status, 200) << filed.body;
  EXPECT_EQ(filed.json().as_array().size(), 1u);
}

}  // namespace
}  // namespace keldra::test
