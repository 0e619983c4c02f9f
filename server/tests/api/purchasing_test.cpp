// Purchasing over HTTP on the demo company: approval only by approvers, the order from a quote
// that accepts it and rejects its competitors at once, the comparison's best prices, the reorder
// proposal that skips what is already being bought, requests from one work-order component,
// supplier profile defaults on new documents, and conversions that a double click cannot repeat.
#include <algorithm>

#include "api/harness.hpp"

namespace keldra::test {
namespace {

// The fixture keeps one server and three tokens, made once in SetUpTestSuite and shared by every
// test. Each test therefore builds its own documents and checks only for them, not for totals
// across the company.
class Purchasing : public ::testing::Test {
 public:
  // When a Postgres run is wanted but no database is reachable, this returns before any server is
  // made. That leaves server null, so SetUp skips every test in the suite.
  static void SetUpTestSuite() {
    if (postgres_wanted() && !postgres_available()) return;
    server = new TestServer(TestServer::Options{{}, true});
    // The buyer gets create, read, update and delete on requests, quotes and orders. It also gets
    // read and update on suppliers, read on items, work orders and assets, and PDF creation.
    // Request approval is left out on purpose, so the buyer can prepare documents but never
    // approve them.
    std::vector<std::string> buyer_perms = {"purchasing.request.read",
                                            "purchasing.request.create",
                                            "purchasing.request.update",
                                            "purchasing.request.delete",
                                            "purchasing.quote.read",
                                            "purchasing.quote.create",
                                            "purchasing.quote.update",
                                            "purchasing.quote.delete",
                                            "purchasing.purchaseorder.read",
                                            "purchasing.purchaseorder.create",
                                            "purchasing.purchaseorder.update",
                                            "purchasing.purchaseorder.delete",
                                            "purchasing.supplier.read",
                                            "purchasing.supplier.update",
                                            "purchasing.supplier.delete",
                                            "warehouse.item.read",
                                            "workorder.workorder.read",
                                            "asset.asset.read",
                                            "pdf.document.create"};
    admin_token = server->admin_token();
    buyer = server->user_with("buyer", buyer_perms);
    // Approval is appended only after the buyer exists. The approver thus holds exactly the
    // buyer's rights plus approval, so any difference the tests see comes from that one
    // permission.
    buyer_perms.push_back("purchasing.request.approve");
    approver = server->user_with("approver", buyer_perms);
    // Supplier resources are recognised by the "SU#" prefix of code_text. Tests index this list up
    // to suppliers.at(2), so the demo data must hold at least three suppliers, or at() throws.
    for (const auto& r : rows(server->get("/asset/resources?limit=1000", approver)))
      if (std::string_view(r.at("code_text").as_string()).starts_with("SU#"))
        suppliers.push_back(r.at("id").as_int64());
  }
  // Deleting a null pointer does nothing, so teardown also works when SetUpTestSuite returned
  // early without a server.
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  // The skip happens per test, because GTEST_SKIP in the static suite setup would not reach the
  // individual tests.
  void SetUp() override {
    if (!server) GTEST_SKIP() << "KELDRA_TEST_PG is not set";
  }

 protected:
  // This expects the reply body to be a JSON array. An error reply with an object body would throw
  // here, not fail an expectation.
  static json::array rows(const Reply& r) { return r.json().as_array(); }
  // JSON ids are integers; this turns them into the text used to build paths.
  static std::string id_text(const json::value& v) { return std::to_string(v.as_int64()); }
  // Amounts are numbers, line quantities and prices the decimal text the editor sends.
  static double number(const json::value& v) {
    // Either shape compares equal to a double: "4.5" as text and 4.5 as a number both give 4.5.
    // Text that is not a number makes stod throw.
    return v.is_string() ? std::stod(std::string(v.as_string())) : v.to_number<double>();
  }
  // Details are always read as the buyer, so what it shows is what a user without approval rights
  // sees.
  static json::object detail(const std::string& path) { return server->get(path, buyer).json().as_object(); }

  // A request with the given lines (description, quantity), submitted and approved.
  static json::object approved_request(const std::string& title,
                                       std::initializer_list<std::pair<const char*, const char*>> lines) {
    // This drives the whole lifecycle: create the DRAFT, add the lines, submit as the buyer,
    // approve as the approver. The request returned comes from the approve reply. Failures are
    // only recorded with EXPECT, so a caller may go on with broken data.
    auto r = server->post("/purchasing/requests", {{"title", title}}, buyer);
    EXPECT_EQ(r.status, 201) << r.body;
    auto req = r.json().at("request").as_object();
    std::string path = "/purchasing/requests/" + id_text(req.at("id"));
    for (const auto& [d, q] : lines) {
      // Every request line is priced at 1. A quote line that quote_for does not reprice keeps that
      // price, which the order test relies on.
      auto l = server->post(path + "/lines", {{"description", d}, {"quantity", q}, {"unit_price", "1"}}, buyer);
      EXPECT_EQ(l.status, 201) << l.body;
    }
    // Submitting has to follow the lines, because a request without lines is refused with 409.
    EXPECT_EQ(server->post(path + "/status/SUBMITTED", json::object{}, buyer).status, 200);
    // Approval goes through the approver, because the buyer gets 403 on this command.
    auto a = server->post(path + "/approve", {{"notes", "ok"}}, approver);
    EXPECT_EQ(a.status, 200) << a.body;
    return a.json().at("request").as_object();
  }
  static json::object quote_for(const json::object& req, std::size_t supplier,
                                std::initializer_list<const char*> prices) {
    // The quote copies the request's lines for the supplier at that index of suppliers.
    auto q = server->post("/purchasing/quotes/from-request/" + id_text(req.at("id")),
                          {{"supplier_resource_id", suppliers.at(supplier)}}, buyer);
    EXPECT_EQ(q.status, 201) << q.body;
    auto d = q.json().as_object();
    std::string path = "/purchasing/quotes/" + id_text(d.at("quote").at("id"));
    auto lines = d.at("lines").as_array();
    // Prices are applied to the quote's lines in order, one per line. Lines beyond the given
    // prices keep what they copied. Giving more prices than there are lines makes lines.at throw.
    std::size_t i = 0;
    for (const char* price : prices) {
      const auto& l = lines.at(i++);
      // The PUT sends the line's version for the optimistic check. The version from the create
      // reply is still current, because each line is updated only once.
      auto u = server->put(path + "/lines/" + id_text(l.at("id")),
                           {{"version", l.at("version")}, {"unit_price", price}}, buyer);
      EXPECT_EQ(u.status, 200) << u.body;
    }
    // The quote is fetched again so its status and totals reflect the price updates, not the state
    // at creation.
    return detail(path).at("quote").as_object();
  }
  static std::int64_t stock_item(const std::string& name, const char* stock, const char* point, const char* reorder) {
    // Items and stock movements are created with the admin token, because the buyer may only read
    // items.
    const std::string& admin = admin_token;
    // The new item borrows the warehouse of whichever item comes first, so the demo needs at least
    // one warehouse item.
    auto items = server->get("/warehouse/items?limit=1", admin).json().as_array();
    // The item is a reorder-checked STOCK item with unit cost 7.5. The reorder point and reorder
    // quantity are passed as decimal text.
    auto created = server->post("/warehouse/items",
                                {{"name", name},
                                 {"item_type", "STOCK"},
                                 {"warehouse_id", items.at(0).at("warehouse_id")},
                                 {"unit_cost", "7.5"},
                                 {"reorder_check_enabled", true},
                                 {"reorder_point", point},
                                 {"reorder_quantity", reorder}},
                                admin);
    EXPECT_EQ(created.status, 201) << created.body;
    std::int64_t id = created.json().at("id").as_int64();
    // The compare is on text, so only the exact string "0" skips the IN movement and yields an
    // item that has never had stock. For example "2" posts one IN movement of 2.
    if (std::string_view(stock) != "0") {
      auto in = server->post("/warehouse/movements",
                             {{"movement_type", "IN"},
                              {"item_id", id},
                              {"warehouse_id", items.at(0).at("warehouse_id")},
                              {"quantity", stock}},
                             admin);
      EXPECT_EQ(in.status, 201) << in.body;
    }
    return id;
  }

  // These are static inline members so the static suite setup can fill them and every test
  // instance can read them.
  static inline TestServer* server = nullptr;
  static inline std::string admin_token, buyer, approver;
  static inline std::vector<std::int64_t> suppliers;
};

TEST_F(Purchasing, OnlyApproversApproveAndRejectionNeedsAReason) {
  auto r = server->post("/purchasing/requests", {{"title", "Guarnizioni"}}, buyer);
  ASSERT_EQ(r.status, 201) << r.body;
  auto created = r.json();
  const auto& req = created.at("request");
  EXPECT_TRUE(std::string_view(req.at("number").as_string()).starts_with("RDA-"));
  EXPECT_EQ(req.at("status"), "DRAFT");
  std::string path = "/purchasing/requests/" + id_text(req.at("id"));
  // Nothing to approve without lines.
  EXPECT_EQ(server->post(path + "/status/SUBMITTED", json::object{}, buyer).status, 409);
  ASSERT_EQ(server->post(path + "/lines", {{"description", "Guarnizione DN50"}, {"quantity", "4"}}, buyer).status, 201);
  auto submitted = server->post(path + "/status/SUBMITTED", json::object{}, buyer);
  ASSERT_EQ(submitted.status, 200) << submitted.body;
  // The approvable flag depends on the user reading it. It is false in the buyer's reply and true
  // for the same request read by the approver.
  EXPECT_FALSE(submitted.json().at("approvable").as_bool());
  EXPECT_FALSE(submitted.json().at("editable").as_bool());
  EXPECT_TRUE(server->get(path, approver).json().at("approvable").as_bool());
  // Approval is a command of its own, never a status button.
  auto allowed = submitted.json().at("allowed_statuses").as_array();
  EXPECT_EQ(std::count(allowed.begin(), allowed.end(), json::value("APPROVED")), 0);
  // Even a user allowed to approve is refused with 409 when going through the generic status
  // route.
  EXPECT_EQ(server->post(path + "/status/APPROVED", json::object{}, approver).status, 409);

  // The buyer lacks purchasing.request.approve, so the approve command answers 403.
  EXPECT_EQ(server->post(path + "/approve", {{"notes", "io"}}, buyer).status, 403);
  // An empty rejection reason gets 400, and the next line confirms that the status stayed
  // SUBMITTED.
  EXPECT_EQ(server->post(path + "/reject", {{"notes", ""}}, approver).status, 400);
  EXPECT_EQ(detail(path).at("request").at("status"), "SUBMITTED");
  auto approved = server->post(path + "/approve", {{"notes", "Va bene"}}, approver);
  ASSERT_EQ(approved.status, 200) << approved.body;
  EXPECT_EQ(approved.json().at("request").at("status"), "APPROVED");
  EXPECT_EQ(approved.json().at("request").at("decision_notes"), "Va bene");
  // A second click finds it approved already.
  EXPECT_EQ(server->post(path + "/approve", json::object{}, approver).status, 409);
  EXPECT_EQ(server->post(path + "/reject", {{"notes", "no"}}, approver).status, 409);
}

TEST_F(Purchasing, OrderFromQuoteAcceptsItRejectsCompetitorsAndOrdersTheRequest) {
  // The request has two lines: 10 of the first item and 4 of the second. This test's worked totals
  // rest on those quantities.
  auto req = approved_request("Cuscinetti per pompa", {{"Cuscinetto 6205", "10"}, {"Cuscinetto 6206", "4"}});
  auto a = quote_for(req, 0, {"5", "8"});    // 50 + 32 = 82
  auto b = quote_for(req, 1, {"4.5", "9"});  // 45 + 36 = 81
  auto c = quote_for(req, 2, {"6"});         // the second line keeps the request price 1: 60 + 4 = 64
  EXPECT_TRUE(std::string_view(a.at("number").as_string()).starts_with("OFF-"));

  // The comparison lists the quotes in the order they were made, so offers and totals at index 0,
  // 1 and 2 belong to a, b and c.
  auto cmp = server->get("/purchasing/requests/" + id_text(req.at("id")) + "/comparison", buyer);
  ASSERT_EQ(cmp.status, 200) << cmp.body;
  auto comparison = cmp.json().as_object();
  ASSERT_EQ(comparison.at("quotes").as_array().size(), 3u);
  auto rows_of = comparison.at("rows").as_array();
  ASSERT_EQ(rows_of.size(), 2u);
  // Line by line: [unit price, line total], the cheapest offer marked.
  EXPECT_EQ(number(rows_of.at(0).at("offers").at(1).at(0)), 4.5);
  EXPECT_EQ(number(rows_of.at(0).at("offers").at(1).at(1)), 45);
  // On the first line, b's 4.5 beats 5 and 6.
  EXPECT_EQ(rows_of.at(0).at("best"), 1);
  // On the second line, quote c's unrepriced price of 1 beats 8 and 9.
  EXPECT_EQ(rows_of.at(1).at("best"), 2);
  EXPECT_EQ(number(comparison.at("totals").at(0)), 82);
  EXPECT_EQ(number(comparison.at("totals").at(2)), 64);
  // The cheapest overall is picked by total: 64 < 81 < 82, so it is quote c.
  EXPECT_EQ(comparison.at("cheapest"), 2);

  // The order is made from b, which is not the cheapest. This shows that conversion takes
  // whichever quote is named, not the comparison's choice.
  std::string from_b = "/purchasing/orders/from-quote/" + id_text(b.at("id"));
  auto order = server->post(from_b, json::object{}, buyer);
  ASSERT_EQ(order.status, 201) << order.body;
  auto order_json = order.json();
  const auto& o = order_json.at("order");
  EXPECT_TRUE(std::string_view(o.at("number").as_string()).starts_with("ODA-"));
  // The subtotal is 45 + 36 = 81, and the quantity ordered is 10 + 4 = 14.
  EXPECT_EQ(number(o.at("subtotal")), 81);
  EXPECT_EQ(number(o.at("quantity_ordered")), 14);
  EXPECT_EQ(o.at("purchase_request_id"), req.at("id"));
  // Every order line keeps links to both the quote line and the request line it came from.
  for (const auto& l : order_json.at("lines").as_array())
    EXPECT_TRUE(l.at("quote_line_id").is_int64() && l.at("request_line_id").is_int64()) << l;
  EXPECT_EQ(detail("/purchasing/quotes/" + id_text(b.at("id"))).at("quote").at("status"), "ACCEPTED");
  // Accepting b rejects every other quote for the same request in the same step.
  for (const auto* q : {&a, &c})
    EXPECT_EQ(detail("/purchasing/quotes/" + id_text(q->at("id"))).at("quote").at("status"), "REJECTED");
  EXPECT_EQ(detail("/purchasing/requests/" + id_text(req.at("id"))).at("request").at("status"), "ORDERED");

  // The double click: one order, never two.
  EXPECT_EQ(server->post(from_b, json::object{}, buyer).status, 409);
  // The order list filtered by request shows that the refused second call really created no order.
  auto orders = rows(server->get("/purchasing/orders?purchase_request_id=" + id_text(req.at("id")), buyer));
  EXPECT_EQ(orders.size(), 1u);
  // A rejected competitor does not become an order either.
  EXPECT_EQ(server->post("/purchasing/orders/from-quote/" + id_text(a.at("id")), json::object{}, buyer).status, 409);
}

TEST_F(Purchasing, ConversionsNeedAnApprovedRequestAndASupplier) {
  auto r = server->post("/purchasing/requests", {{"title", "Da approvare"}}, buyer);
  std::string id = id_text(r.json().at("request").at("id"));
  // The request stays DRAFT and its reply is not checked. It has one line with only a description,
  // just enough to make the conversion below fail for being unapproved.
  server->post("/purchasing/requests/" + id + "/lines", {{"description", "Filtro"}}, buyer);
  EXPECT_EQ(
      server->post("/purchasing/orders/from-request/" + id, {{"supplier_resource_id", suppliers.at(0)}}, buyer).status,
      409);
  // A quote is asked of a supplier resource only.
  const std::string& admin = admin_token;
  std::int64_t customer = 0;
  // A customer resource is found by the "CO#" prefix. The last match in the list is the one kept.
  for (const auto& res : rows(server->get("/asset/resources?limit=1000", admin)))
    if (std::string_view(res.at("code_text").as_string()).starts_with("CO#")) customer = res.at("id").as_int64();
  // The customer's id is refused with 400 as a supplier.
  EXPECT_EQ(server->post("/purchasing/quotes/from-request/" + id, {{"supplier_resource_id", customer}}, buyer).status,
            400);

  auto req = approved_request("Ordine diretto", {{"Cinghia", "2"}});
  std::string path = "/purchasing/orders/from-request/" + id_text(req.at("id"));
  // An approved request can become an order directly, without a quote. The supplier then comes
  // from the body.
  auto order = server->post(path, {{"supplier_resource_id", suppliers.at(1)}}, buyer);
  ASSERT_EQ(order.status, 201) << order.body;
  EXPECT_EQ(order.json().at("order").at("supplier_resource_id"), suppliers.at(1));
  // A second conversion of the same request conflicts, just as a second order from one quote does.
  EXPECT_EQ(server->post(path, {{"supplier_resource_id", suppliers.at(1)}}, buyer).status, 409);
}

TEST_F(Purchasing, SupplierProfileDefaultsFillNewDocuments) {
  const std::string& admin = admin_token;
  auto methods = server->get("/sales/payment-methods", admin).json().as_array();
  auto terms = server->get("/sales/payment-terms", admin).json().as_array();
  ASSERT_FALSE(methods.empty());
  ASSERT_FALSE(terms.empty());
  std::string profile = "/purchasing/suppliers/" + std::to_string(suppliers.at(2)) + "/profile";
  // This scans the supplier list as the buyer. It returns an empty object when the resource has no
  // row, and callers assert the result is non-empty.
  auto row_of = [&](std::int64_t resource) {
    for (const auto& s : rows(server->get("/purchasing/suppliers", buyer)))
      if (s.at("resource_id").as_int64() == resource) return s.as_object();
    return json::object{};
  };
  auto before = row_of(suppliers.at(2));
  ASSERT_FALSE(before.empty());
  // The version comes from the list row. The PUT advances it, which is why the same version is
  // refused later.
  auto put = server->put(profile,
                         {{"version", before.at("version")},
                          {"payment_method_id", methods.at(0).at("id")},
                          {"payment_term_id", terms.at(0).at("id")},
                          {"lead_time_days", 12},
                          {"default_vat_regime", "REVERSE_CHARGE"},
                          {"is_active", true}},
                         buyer);
  ASSERT_EQ(put.status, 200) << put.body;
  EXPECT_EQ(put.json().at("lead_time_days"), 12);
  // The PUT leaves the supplier with a profile, whether or not it had one before.
  EXPECT_FALSE(put.json().at("profile_id").is_null());

  // The order names only the supplier. Payment method, term and VAT regime are all filled from the
  // profile set just above.
  auto o = server->post("/purchasing/orders", {{"title", "Vernici"}, {"supplier_resource_id", suppliers.at(2)}}, buyer);
  ASSERT_EQ(o.status, 201) << o.body;
  auto order_json = o.json();
  const auto& order = order_json.at("order");
  EXPECT_EQ(order.at("payment_method_id"), methods.at(0).at("id"));
  EXPECT_EQ(order.at("payment_term_id"), terms.at(0).at("id"));
  EXPECT_EQ(order.at("vat_regime"), "REVERSE_CHARGE");
  // The supplier's city is copied from the resource record into the order, and the expected value
  // is demo data.
  EXPECT_EQ(order.at("supplier_city"), "Montegrotto Terme");
  // What the body names wins over the profile.
  auto q = server->post("/purchasing/quotes",
                        {{"title", "Vernici"}, {"supplier_resource_id", suppliers.at(2)}, {"vat_regime", "STANDARD"}},
                        buyer);
  ASSERT_EQ(q.status, 201) << q.body;
  EXPECT_EQ(q.json().at("quote").at("vat_regime"), "STANDARD");

  // Line defaults: the item's cost when the price is empty, its unit upper-cased, the VAT rate
  // the document's; a reverse-charge order charges none.
  std::int64_t item = stock_item("Vernice epossidica profilo", "0", "0", "0");
  std::string lines = "/purchasing/orders/" + id_text(order.at("id")) + "/lines";
  // The unit price is sent as an explicit null, so the line takes the item's cost: 2 × 7.5 = 15.
  auto l = server->post(
      lines, {{"description", "Vernice"}, {"item_id", item}, {"quantity", "2"}, {"unit_price", nullptr}}, buyer);
  ASSERT_EQ(l.status, 201) << l.body;
  auto d = detail("/purchasing/orders/" + id_text(order.at("id")));
  const auto& line = d.at("lines").at(0);
  EXPECT_EQ(number(line.at("line_total")), 15);
  EXPECT_EQ(line.at("unit_of_measure"), "PZ");
  // The order's VAT regime is REVERSE_CHARGE, so even with a 15 line no VAT amount is charged.
  EXPECT_EQ(number(d.at("order").at("vat_amount")), 0);

  // A stale version is refused; deleting the profile keeps the supplier, without one.
  EXPECT_EQ(server->put(profile, {{"version", before.at("version")}, {"lead_time_days", 1}}, buyer).status, 409);
  ASSERT_EQ(server->del(profile, buyer).status, 204);
  auto after = row_of(suppliers.at(2));
  ASSERT_FALSE(after.empty());
  // After the delete the supplier row is still listed, only with a null profile_id.
  EXPECT_TRUE(after.at("profile_id").is_null());
}

TEST_F(Purchasing, ReorderProposalSkipsItemsAlreadyBeingBought) {
  // Stock 2 is under reorder point 5, with reorder quantity 20, so this item should be proposed.
  std::int64_t low = stock_item("Riordino basso", "2", "5", "20");
  // Stock 1 is also under 5, but 10 are put on a sent order below, so this item should be skipped.
  std::int64_t ordered = stock_item("Riordino ordinato", "1", "5", "10");
  // Stock 50 is above point 5, so this item should not be proposed.
  std::int64_t fine = stock_item("Riordino sufficiente", "50", "5", "10");
  // One of them already on an order that waits for it.
  auto o = server->post("/purchasing/orders", {{"title", "Ordine aperto"}, {"supplier_resource_id", suppliers.at(0)}},
                        buyer);
  std::string opath = "/purchasing/orders/" + id_text(o.json().at("order").at("id"));
  ASSERT_EQ(
      server->post(opath + "/lines", {{"description", "x"}, {"item_id", ordered}, {"quantity", "10"}}, buyer).status,
      201);
  // The order is moved to SENT before the proposal is asked for, so the item's line sits on an
  // order awaiting delivery.
  ASSERT_EQ(server->post(opath + "/status/SENT", json::object{}, buyer).status, 200);

  // With no item_ids the server chooses the items itself, so other items may appear as well. The
  // test checks only its own three.
  auto r = server->post("/purchasing/requests/from-reorder", json::object{}, buyer);
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.json().at("request").at("source"), "REORDER");
  auto lines = r.json().at("lines").as_array();
  auto has = [&](std::int64_t item) {
    return std::any_of(lines.begin(), lines.end(), [&](const json::value& l) {
      return l.at("item_id").is_int64() && l.at("item_id").as_int64() == item;
    });
  };
  EXPECT_TRUE(has(low));
  EXPECT_FALSE(has(ordered));
  EXPECT_FALSE(has(fine));
  // The proposed quantity is the reorder quantity 20, not the shortfall 5 − 2 = 3. The price is
  // the item's unit cost.
  for (const auto& l : lines)
    if (l.at("item_id").as_int64() == low) {
      EXPECT_EQ(number(l.at("quantity")), 20);
      EXPECT_EQ(number(l.at("unit_price")), 7.5);
    }
  // Now in an open request: not proposed again.
  EXPECT_EQ(server->post("/purchasing/requests/from-reorder", {{"item_ids", json::array{low}}}, buyer).status, 409);
  // The item's open lines show exactly the one request line just made, found by the request
  // number.
  auto open = rows(server->get("/purchasing/items/" + std::to_string(low) + "/open-lines", buyer));
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open.at(0).at("number"), r.json().at("request").at("number"));
}

TEST_F(Purchasing, RequestFromOneWorkOrderComponent) {
  const std::string& admin = admin_token;
  auto wos = rows(server->get("/workorder/workorders?limit=300", admin));
  std::int64_t wo = 0, component = 0, others = 0;
  // This walks up to 300 work orders for the first one with at least two components bought rather
  // than made. It keeps the first such component, and the count of the others in others.
  for (const auto& w : wos) {
    auto d = server->get("/workorder/workorders/" + id_text(w.at("id")), admin).json();
    std::vector<std::int64_t> buy;
    for (const auto& c : d.at("components").as_array())
      if (c.at("procurement") == "BUY") buy.push_back(c.at("id").as_int64());
    if (buy.size() >= 2) {
      wo = w.at("id").as_int64();
      component = buy.at(0);
      others = static_cast<std::int64_t>(buy.size()) - 1;
      break;
    }
  }
  ASSERT_NE(wo, 0) << "the demo has a work order with two bought components";
  std::string path = "/purchasing/requests/from-workorder/" + std::to_string(wo);
  // component_ids limits the request to the one named component, so exactly one line comes back.
  auto r = server->post(path, {{"component_ids", json::array{component}}}, buyer);
  ASSERT_EQ(r.status, 201) << r.body;
  auto lines = r.json().at("lines").as_array();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines.at(0).at("workorder_component_id"), component);
  EXPECT_FALSE(lines.at(0).at("workorder_number").is_null());
  EXPECT_EQ(r.json().at("request").at("workorder_id"), wo);
  // Asked again: already requested.
  EXPECT_EQ(server->post(path, {{"component_ids", json::array{component}}}, buyer).status, 409);
  // The whole work order takes what is left, never the component twice.
  auto whole = server->post(path, json::object{}, buyer);
  // Only a 201 reply is checked further; any other status passes this part of the test.
  if (whole.status == 201) {
    auto wl = whole.json().at("lines").as_array();
    // The whole-order request must not repeat the component already requested. It must still cover
    // at least the other bought components.
    EXPECT_FALSE(std::any_of(wl.begin(), wl.end(), [&](const json::value& l) {
      return l.at("workorder_component_id").is_int64() && l.at("workorder_component_id").as_int64() == component;
    }));
    EXPECT_GE(static_cast<std::int64_t>(wl.size()), others);
  }
  auto listed = rows(server->get("/purchasing/requests?workorder_id=" + std::to_string(wo), buyer));
  ASSERT_GE(listed.size(), 1u);
  // The work order's tab shows where each request came from and how many lines it has.
  for (const auto& row : listed) {
    EXPECT_EQ(row.at("source"), "WORKORDER");
    EXPECT_GE(row.at("lines_count").as_int64(), 1);
  }
  // Another company's work order, or none: 404.
  EXPECT_EQ(server->post("/purchasing/requests/from-workorder/999999", json::object{}, buyer).status, 404);
}

TEST_F(Purchasing, RevisionsPrintsAndTheAssetsPurchases) {
  auto req = approved_request("Ricambi per revisione", {{"Girante pompa", "1"}});
  auto q = quote_for(req, 0, {"900"});
  std::string qpath = "/purchasing/quotes/" + id_text(q.at("id"));
  // Steps the table does not list are refused.
  EXPECT_EQ(server->post(qpath + "/status/ACCEPTED", json::object{}, buyer).status, 409);
  auto rev = server->post(qpath + "/revision", json::object{}, buyer);
  ASSERT_EQ(rev.status, 201) << rev.body;
  auto revision = rev.json().as_object();
  // The revision's number is the original's number with "-R1" appended. The revisions list then
  // holds both the original and the revision.
  EXPECT_EQ(revision.at("quote").at("number"), json::value(std::string(q.at("number").as_string()) + "-R1"));
  EXPECT_EQ(revision.at("revisions").as_array().size(), 2u);
  // The original is no longer the latest, so revising it again is refused with 409.
  EXPECT_EQ(server->post(qpath + "/revision", json::object{}, buyer).status, 409);  // only the latest is revised
  auto latest =
      rows(server->get("/purchasing/quotes?only_latest=true&purchase_request_id=" + id_text(req.at("id")), buyer));
  ASSERT_EQ(latest.size(), 1u);
  EXPECT_EQ(latest.at(0).at("id"), revision.at("quote").at("id"));
  // The revision answers the same request line: the comparison still finds its offer.
  auto cmp = server->get("/purchasing/requests/" + id_text(req.at("id")) + "/comparison", buyer).json();
  // The revision is the first offer on the only line: 900 × 1 = 900.
  EXPECT_EQ(number(cmp.at("rows").at(0).at("offers").at(0).at(1)), 900);

  // An order for an asset shows among the asset's purchases.
  auto tree = server->get("/asset/assets", admin_token).json();
  // Each entry in the asset tree wraps its record under "asset". The first entry's id is used.
  std::int64_t asset = tree.as_array().at(0).at("asset").at("id").as_int64();
  auto o = server->post(
      "/purchasing/orders",
      {{"title", "Per l'asset"}, {"supplier_resource_id", suppliers.at(0)}, {"destination_asset_id", asset}}, buyer);
  ASSERT_EQ(o.status, 201) << o.body;
  std::string opath = "/purchasing/orders/" + id_text(o.json().at("order").at("id"));
  ASSERT_EQ(
      server->post(opath + "/lines", {{"description", "Motore 4 kW"}, {"quantity", "1"}, {"unit_price", "640"}}, buyer)
          .status,
      201);
  auto related = server->get("/asset/assets/" + std::to_string(asset) + "/related", buyer).json();
  auto lines = related.at("purchase_lines").as_array();
  // The order line for the asset shows in the asset's related purchases with its total, 1 × 640 =
  // 640.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const json::value& l) {
    return l.at("description") == "Motore 4 kW" && number(l.at("line_total")) == 640;
  }));

  for (const auto& [kind, path] : {std::pair{"purchaserequest", "/purchasing/requests/" + id_text(req.at("id"))},
                                   {"purchasequote", qpath},
                                   {"purchaseorder", opath}}) {
    // The id is the text after the last slash of each document's path.
    auto id = path.substr(path.rfind('/') + 1);
    auto pdf = server->get(std::string("/pdf/print/") + kind + "/" + id, buyer);
    EXPECT_EQ(pdf.status, 200) << kind << pdf.body.substr(0, 200);
    // The body must start with the "%PDF" signature. A 200 reply with an error page would fail
    // this check.
    EXPECT_TRUE(pdf.body.starts_with("%PDF")) << kind;
  }

  // Soft delete: gone from the list, back with the "eliminati" filter, and no longer editable.
  ASSERT_EQ(server->del(opath, buyer).status, 204);
  // The default order list leaves out the soft-deleted order, while include_deleted brings it
  // back.
  auto listed = rows(server->get("/purchasing/orders?limit=300", buyer));
  auto shown = [&](const json::array& a) {
    return std::any_of(a.begin(), a.end(),
                       [&](const json::value& r) { return r.at("id") == o.json().at("order").at("id"); });
  };
  EXPECT_FALSE(shown(listed));
  EXPECT_TRUE(shown(rows(server->get("/purchasing/orders?include_deleted=true&limit=300", buyer))));
  // A deleted order accepts no new lines, so this answers 409.
  EXPECT_EQ(server->post(opath + "/lines", {{"description", "dopo"}}, buyer).status, 409);
}

// Another company's documents, suppliers and items are not there for this one; a user without
// the kind's permissions is refused.
TEST_F(Purchasing, OtherCompaniesAndMissingPermissions) {
  // The quote is made in the test's own company before the second company exists.
  auto req = approved_request("Solo nostra", {{"Valvola", "1"}});
  auto q = quote_for(req, 0, {"10"});
  std::string out;
  // The CLI exits with 0 on success, and the first line of its output is used as the new company's
  // id.
  ASSERT_EQ(server->cli({"company", "add", "Altra Officina Acquisti S.r.l."}, "", &out), 0) << out;
  std::vector<std::string> all = {"purchasing.request.read",         "purchasing.request.create",
                                  "purchasing.request.approve",      "purchasing.quote.read",
                                  "purchasing.quote.create",         "purchasing.purchaseorder.read",
                                  "purchasing.purchaseorder.create", "purchasing.supplier.read",
                                  "purchasing.supplier.update",      "pdf.document.create"};
  // The stranger holds every purchasing permission the cases need, so any refusal comes from the
  // company boundary, not from missing rights.
  std::string stranger = server->user_with("purchasing-stranger", all, {"--company-id", out.substr(0, out.find('\n'))});
  std::string rid = id_text(req.at("id")), qid = id_text(q.at("id"));
  const struct {
    const char* what;
    std::string method, path;
    json::object body;
  } cases[] = {
      {"request", "GET", "/purchasing/requests/" + rid, {}},
      {"comparison", "GET", "/purchasing/requests/" + rid + "/comparison", {}},
      {"approval", "POST", "/purchasing/requests/" + rid + "/reject", {{"notes", "no"}}},
      {"quote from request",
       "POST",
       "/purchasing/quotes/from-request/" + rid,
       {{"supplier_resource_id", suppliers.at(0)}}},
      {"order from quote", "POST", "/purchasing/orders/from-quote/" + qid, {}},
      {"printed quote", "GET", "/pdf/print/purchasequote/" + qid, {}},
      {"supplier profile", "PUT", "/purchasing/suppliers/" + std::to_string(suppliers.at(0)) + "/profile", {}},
  };
  // The method text picks the call; anything that is neither GET nor PUT is sent as a POST.
  for (const auto& c : cases) {
    auto r = c.method == "GET"   ? server->get(c.path, stranger)
             : c.method == "PUT" ? server->put(c.path, c.body, stranger)
                                 : server->post(c.path, c.body, stranger);
    // A quote asked of our supplier is refused on the supplier (not theirs) or on the request.
    EXPECT_TRUE(r.status == 404 || (r.status == 400 && std::string_view(c.what) == "quote from request"))
        << c.what << " " << r.status << " " << r.body;
  }
  // The stranger's lists come back empty, not with an error, because nothing in them belongs to
  // their company.
  EXPECT_TRUE(rows(server->get("/purchasing/requests?limit=300", stranger)).empty());
  EXPECT_TRUE(rows(server->get("/purchasing/suppliers", stranger)).empty());
  // The quote is still DRAFT, which confirms the stranger's order-from-quote attempt made no order
  // and accepted nothing.
  EXPECT_EQ(detail("/purchasing/quotes/" + qid).at("quote").at("status"), "DRAFT");  // untouched

  // The reader holds only request read, so creating a request, converting a quote and reading a
  // quote each lack their own kind's permission and answer 403.
  std::string reader = server->user_with("purchasing-reader", {"purchasing.request.read"});
  EXPECT_EQ(server->post("/purchasing/requests", {{"title", "x"}}, reader).status, 403);
  EXPECT_EQ(server->post("/purchasing/orders/from-quote/" + qid, json::object{}, reader).status, 403);
  EXPECT_EQ(server->get("/purchasing/quotes/" + qid, reader).status, 403);
}

}  // namespace
}  // namespace keldra::test
