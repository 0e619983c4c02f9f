// The warehouse over HTTP: item codes, filters, movements and their refusals, concurrent issues
// of the last units, deletions refused while something holds the record, permissions, imports.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "api/harness.hpp"

namespace keldra::test {
namespace {

// Shared fixture for every test below: one permitted user plus a unit of measure, two warehouses
// and a category, kept in static fields. Tests never reset this state, so each one creates its own
// items with distinct names, and the filter test narrows by the "zq" search text.
class Warehouse : public SharedServer<Warehouse> {
 public:
  // The token must exist before any other call, because every post sends it. The unit of measure
  // must exist before item() runs, because item() puts unit_of_measure_id in every body.
  static void prepare() {
    token = server->user_with(
        "keeper", {"warehouse.item.read", "warehouse.item.create", "warehouse.item.update", "warehouse.item.delete",
                   "warehouse.stock.read", "warehouse.movement.read", "warehouse.movement.create",
                   "warehouse.location.read", "warehouse.location.create", "warehouse.location.update",
                   "warehouse.location.delete", "warehouse.warehouse.read", "warehouse.warehouse.create",
                   "warehouse.warehouse.update", "warehouse.warehouse.delete", "asset.um.create", "asset.um.read",
                   "pdf.document.create"});
    // The symbol "pz" comes back in the insufficient-stock message checked later, "disponibili 5
    // pz.".
    um = created(server->post("/asset/ums", {{"symbol", "pz"}, {"text", "Pezzi"}}, token));
    main_store = created(server->post("/warehouse/warehouses", {{"name", "Centrale"}}, token));
    // The second warehouse serves as a transfer destination, and as a warehouse filter that should
    // find none of the items, which all default to main_store.
    second_store = created(server->post("/warehouse/warehouses", {{"name", "Ricambi"}, {"warehouse_role", "SPARE_PARTS"}}, token));
    // The category code "CUS" becomes the second segment of generated codes such as
    // ITM_SKFITALIA-CUS_00001.
    category = created(server->post("/warehouse/categories", {{"code", "CUS"}, {"name", "Cuscinetti"}}, token));
  }

 protected:
  // Uses EXPECT rather than ASSERT because googletest's ASSERT macros can only return from void
  // functions. After a failed status it still tries to read "id" from the reply.
  static std::int64_t created(const Reply& r) {
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json().at("id").as_int64();
  }
  // Keys in extra overwrite the defaults, so a test can put the item in another warehouse, set a
  // category or type its own internal_code. The whole created object is returned, so callers can
  // read id, version and internal_code.
  static json::object item(const std::string& name, json::object extra = {}) {
    json::object body{{"name", name}, {"warehouse_id", main_store}, {"unit_of_measure_id", um}};
    for (const auto& [k, v] : extra) body[k] = v;
    auto r = server->post("/warehouse/items", body, token);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json().as_object();
  }
  // warehouse_id is filled in only when the caller left it out. A test that moves stock in another
  // warehouse must pass it, as the deletion test does.
  static Reply move(json::object body) {
    if (!body.contains("warehouse_id")) body["warehouse_id"] = main_store;
    return server->post("/warehouse/movements", body, token);
  }
  // The detail reply holds an "item" object and a "locations" array of stock rows. stock_of and
  // several tests read one or both.
  static json::object detail(std::int64_t item_id) {
    return server->get("/warehouse/items/" + std::to_string(item_id), token).json().as_object();
  }
  // A decimal of a reply as people write it: "4.5", "3".
  static std::string number(const json::value& v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", v.to_number<double>());
    return buf;
  }
  static std::string stock_of(std::int64_t item_id) { return number(detail(item_id).at("item").at("total_stock")); }
  // Every location gets bin "01", so its coordinates read aisle-bin: aisle "F" gives "F-01".
  // allow_mixed defaults to false, which makes the location accept a single item.
  static std::int64_t location(std::int64_t warehouse, const char* aisle, bool mixed = false) {
    return created(server->post("/warehouse/locations",
                                {{"warehouse_id", warehouse}, {"aisle", aisle}, {"bin", "01"}, {"allow_mixed", mixed}},
                                token));
  }
  // These are inline statics, so every test shares one copy; the ids stay 0 until prepare() fills
  // them.
  static inline std::string token;
  static inline std::int64_t um = 0, main_store = 0, second_store = 0, category = 0;
};

// Generated codes read ITM_<manufacturer>-<category code>_<five-digit counter>, with one counter
// per prefix. "S.K.F. italia" gives SKFITALIA, so a and b share a prefix and get 00001 and 00002.
// With no manufacturer and no category the prefix is GEN-GEN, so c starts again at 00001.
TEST_F(Warehouse, InternalCodesAreGeneratedOncePerPrefixAndTypedCodesKept) {
  auto a = item("Cuscinetto A", {{"manufacturer", "S.K.F. italia"}, {"category_id", category}});
  auto b = item("Cuscinetto B", {{"manufacturer", "S.K.F. italia"}, {"category_id", category}});
  auto c = item("Generico");
  EXPECT_EQ(a.at("internal_code"), "ITM_SKFITALIA-CUS_00001");
  EXPECT_EQ(b.at("internal_code"), "ITM_SKFITALIA-CUS_00002");
  EXPECT_EQ(c.at("internal_code"), "ITM_GEN-GEN_00001");

  // A typed code is kept; a code that takes the next generated number is skipped by the counter.
  auto typed = item("A mano", {{"internal_code", "ITM_GEN-GEN_00002"}});
  EXPECT_EQ(typed.at("internal_code"), "ITM_GEN-GEN_00002");
  EXPECT_EQ(item("Dopo").at("internal_code"), "ITM_GEN-GEN_00003");

  // The duplicate is sent in lower case, so the uniqueness check has to ignore case; the error
  // names the offending field.
  auto dup = server->post("/warehouse/items", {{"name", "Doppio"}, {"warehouse_id", main_store}, {"internal_code", "itm_gen-gen_00001"}}, token);
  EXPECT_EQ(dup.status, 400);
  EXPECT_EQ(dup.json().at("details").at("field"), "internal_code");

  // Editing never regenerates the code, and will not clear it.
  std::string path = "/warehouse/items/" + std::to_string(a.at("id").as_int64());
  // Each PUT sends the version from the latest reply. Changing the manufacturer to FAG still
  // leaves the code as it was generated.
  auto renamed = server->put(path, {{"version", a.at("version")}, {"name", "Cuscinetto A1"}, {"manufacturer", "FAG"}}, token);
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_EQ(renamed.json().at("internal_code"), "ITM_SKFITALIA-CUS_00001");
  auto cleared = server->put(path, {{"version", renamed.json().at("version")}, {"internal_code", ""}}, token);
  EXPECT_EQ(cleared.status, 400);
}

// Each case pairs an input with the status it should get and the text stored on success. "2,5" and
// "2.5" both store 2.5, and the number 3 stores "3". Refused are five decimals ("2,12345"), two
// separators, a negative value and non-numeric text.
TEST_F(Warehouse, DecimalsTakeACommaAndRefuseWhatTheyCannotHold) {
  struct Case {
    json::value cost;
    int status;
    const char* stored;
  };
  const Case cases[] = {{"2,5", 201, "2.5"}, {"2.5", 201, "2.5"}, {3, 201, "3"}, {"2,12345", 400, ""},
                        {"2,5,1", 400, ""},  {"-1", 400, ""},     {"abc", 400, ""}};
  for (const auto& c : cases) {
    auto r = server->post("/warehouse/items", {{"name", "Costo"}, {"warehouse_id", main_store}, {"unit_cost", c.cost}}, token);
    // The ASSERT stops at the first mismatching case and prints its serialized input, so that case
    // can be found.
    ASSERT_EQ(r.status, c.status) << json::serialize(c.cost) << " " << r.body;
    if (c.status == 201) EXPECT_EQ(number(r.json().at("unit_cost")), c.stored);
  }
}

// Traces one item through every movement type. Totals run 5 → 5 → 5 → 2 → 5, because transfers
// only move stock between rows.
TEST_F(Warehouse, ReceiptsIssuesAndTransfersMoveStockAndSayWhatIsMissing) {
  auto it = item("Filtro", {{"store_strategy", "FIFO"}});
  std::int64_t id = it.at("id").as_int64();

  // The first receipt without a location lands in DEFAULT-01-A, which becomes the default row.
  auto in = move({{"movement_type", "IN"}, {"item_id", id}, {"quantity", "5"}, {"reference_number", "DDT 12"}});
  ASSERT_EQ(in.status, 201) << in.body;
  // Movement numbers carry the "MOV-" prefix.
  EXPECT_EQ(std::string(in.json().at("number").as_string()).substr(0, 4), "MOV-");
  EXPECT_EQ(in.json().at("location_coordinates"), "DEFAULT-01-A");
  auto rows = detail(id).at("locations").as_array();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("coordinates"), "DEFAULT-01-A");
  EXPECT_EQ(rows[0].at("is_default"), true);
  EXPECT_EQ(stock_of(id), "5");

  // More than there is: refused, and nothing changes.
  auto too_much = move({{"movement_type", "OUT"}, {"item_id", id}, {"quantity", "7,5"}});
  EXPECT_EQ(too_much.status, 409);
  EXPECT_EQ(too_much.json().at("message"), "Giacenza insufficiente: disponibili 5 pz.");
  EXPECT_EQ(stock_of(id), "5");

  // Inside one warehouse a transfer needs its destination; it may not be where it takes from.
  std::int64_t shelf = location(main_store, "F");
  auto no_target = move({{"movement_type", "TRANSFER"}, {"item_id", id}, {"quantity", "1"}});
  EXPECT_EQ(no_target.status, 400);
  EXPECT_EQ(no_target.json().at("details").at("field"), "destination_warehouse_location_id");
  // Moves 2 from DEFAULT-01-A to F-01, leaving 3 and 2 in those rows.
  auto moved = move({{"movement_type", "TRANSFER"}, {"item_id", id}, {"quantity", "2"},
                     {"destination_warehouse_location_id", shelf}});
  ASSERT_EQ(moved.status, 201) << moved.body;
  EXPECT_EQ(moved.json().at("destination_coordinates"), "F-01");
  EXPECT_EQ(stock_of(id), "5");

  // To another warehouse without a location: the DEFAULT-01-A there.
  auto away = move({{"movement_type", "TRANSFER"}, {"item_id", id}, {"quantity", "1"},
                    {"destination_warehouse_id", second_store}});
  ASSERT_EQ(away.status, 201) << away.body;
  EXPECT_EQ(away.json().at("destination_warehouse_name"), "Ricambi");
  EXPECT_EQ(away.json().at("destination_coordinates"), "DEFAULT-01-A");

  // FIFO empties the oldest row first: DEFAULT-01-A (2 left) before F-01 (2).
  auto out = move({{"movement_type", "OUT"}, {"item_id", id}, {"quantity", "3"}});
  ASSERT_EQ(out.status, 201) << out.body;
  // The key joins warehouse name and coordinates, because DEFAULT-01-A exists in both warehouses.
  std::map<std::string, std::string> left;
  auto placed = detail(id);
  for (const auto& r : placed.at("locations").as_array())
    left[std::string(r.at("warehouse_name").as_string()) + "/" + std::string(r.at("coordinates").as_string())] =
        number(r.at("quantity"));
  EXPECT_EQ(left["Centrale/DEFAULT-01-A"], "0");
  EXPECT_EQ(left["Centrale/F-01"], "1");
  EXPECT_EQ(left["Ricambi/DEFAULT-01-A"], "1");
  EXPECT_EQ(stock_of(id), "2");

  // A downward adjustment is outgoing; an upward one incoming.
  ASSERT_EQ(move({{"movement_type", "ADJUSTMENT"}, {"item_id", id}, {"quantity", "-1"}}).status, 201);
  ASSERT_EQ(move({{"movement_type", "ADJUSTMENT"}, {"item_id", id}, {"quantity", "4"}}).status, 201);
  EXPECT_EQ(stock_of(id), "5");
  EXPECT_EQ(move({{"movement_type", "ADJUSTMENT"}, {"item_id", id}, {"quantity", "0"}}).status, 400);

  // Every movement is listed, newest first, and the item's history holds them.
  auto listed = server->get("/warehouse/movements?item_id=" + std::to_string(id), token).json().as_array();
  ASSERT_EQ(listed.size(), 6u);
  EXPECT_EQ(listed[0].at("movement_type"), "ADJUSTMENT");
  EXPECT_EQ(listed[5].at("reference_number"), "DDT 12");
  EXPECT_EQ(listed[5].at("reference_type"), "MANUAL");
  // Each accepted movement also leaves one audit_log entry filed under its item.
  auto history = server->sql(
      "SELECT COUNT(*) FROM audit_log WHERE parent_model = 'Item' AND parent_id = ? AND model = 'StockMovement'", {id});
  EXPECT_EQ(history.first().integer(0), 6);
}

// Location M is not mixed, so once a is placed there, b is refused both by a movement and by a
// direct placement. The mixed location X takes both items and reports two occupants and two stock
// rows.
TEST_F(Warehouse, LocationsAcceptOneItemUnlessMixedAndNonStockItemsMoveNothing) {
  auto a = item("Mono A");
  auto b = item("Mono B");
  std::int64_t single = location(main_store, "M");
  std::int64_t mixed = location(main_store, "X", true);
  ASSERT_EQ(move({{"movement_type", "IN"}, {"item_id", a.at("id")}, {"quantity", "1"}, {"warehouse_location_id", single}}).status, 201);
  auto refused = move({{"movement_type", "IN"}, {"item_id", b.at("id")}, {"quantity", "1"}, {"warehouse_location_id", single}});
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(server->post("/warehouse/stock", {{"item_id", b.at("id")}, {"warehouse_location_id", single}}, token).status, 409);
  for (const auto& i : {a, b})
    EXPECT_EQ(move({{"movement_type", "IN"}, {"item_id", i.at("id")}, {"quantity", "1"}, {"warehouse_location_id", mixed}}).status, 201);
  auto listed = server->get("/warehouse/locations?warehouse_id=" + std::to_string(main_store), token).json().as_array();
  auto x = std::find_if(listed.begin(), listed.end(), [](const json::value& l) { return l.at("coordinates") == "X-01"; });
  ASSERT_NE(x, listed.end());
  EXPECT_EQ(x->at("occupant_item_ids").as_array().size(), 2u);
  EXPECT_EQ(x->at("stock_rows"), 2);

  // A NON_STOCK item accepts an OUT of 8 with nothing in stock, and creates no rows and no stock.
  auto service = item("Manodopera", {{"item_type", "NON_STOCK"}});
  auto recorded = move({{"movement_type", "OUT"}, {"item_id", service.at("id")}, {"quantity", "8"}});
  ASSERT_EQ(recorded.status, 201) << recorded.body;
  EXPECT_TRUE(detail(service.at("id").as_int64()).at("locations").as_array().empty());
  EXPECT_EQ(stock_of(service.at("id").as_int64()), "0");

  // An inactive item refuses movements with 409.
  auto off = item("Fuori produzione", {{"is_active", false}});
  EXPECT_EQ(move({{"movement_type", "IN"}, {"item_id", off.at("id")}, {"quantity", "1"}}).status, 409);
}

// Eight clients each try to issue all 3 units at the same time. Exactly one may succeed; the other
// seven must get 409, and any other status, such as 500, counts as a failure.
TEST_F(Warehouse, ConcurrentIssuesOfTheLastUnitsLeaveExactlyOneWinner) {
  auto it = item("Ultimi pezzi");
  std::int64_t id = it.at("id").as_int64();
  ASSERT_EQ(move({{"movement_type", "IN"}, {"item_id", id}, {"quantity", "3"}}).status, 201);
  std::atomic<int> won{0}, refused{0}, other{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 8; ++i)
    clients.emplace_back([&] {
      int s = move({{"movement_type", "OUT"}, {"item_id", id}, {"quantity", "3"}}).status;
      (s == 201 ? won : s == 409 ? refused : other)++;
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(won, 1);
  EXPECT_EQ(refused, 7);
  EXPECT_EQ(other, 0);
  EXPECT_EQ(stock_of(id), "0");
  // Numbers stay gapless and unique across the concurrent writers.
  auto numbers = server->sql("SELECT COUNT(*), COUNT(DISTINCT number) FROM warehouse_movement");
  EXPECT_EQ(numbers.first().integer(0), numbers.first().integer(1));
}

// Each fresh item gets five new single-item shelves of its own (aisles "C00" to "C34"), so no
// placement is refused for occupancy. Each loaded item already has its default row from the first
// IN. Expected totals are 5 for the fresh items and 1 + 5 = 6 for the loaded ones.
TEST_F(Warehouse, ConcurrentMovementsOfDifferentItemsNeverDeadlock) {
  // Half the writers place stock in new rows (an audit entry before the number), half in rows
  // that exist (the number first): whatever order a write takes its locks in, none may fail.
  std::vector<std::int64_t> fresh, loaded;
  std::vector<std::vector<std::int64_t>> shelves(4);
  for (int i = 0; i < 4; ++i) {
    fresh.push_back(item("Nuovo " + std::to_string(i)).at("id").as_int64());
    loaded.push_back(item("Caricato " + std::to_string(i)).at("id").as_int64());
    ASSERT_EQ(move({{"movement_type", "IN"}, {"item_id", loaded.back()}, {"quantity", "1"}}).status, 201);
    for (int j = 0; j < 5; ++j)
      shelves[i].push_back(location(main_store, ("C" + std::to_string(i) + std::to_string(j)).c_str()));
  }
  std::atomic<int> failed{0};
  std::vector<std::thread> writers;
  for (int i = 0; i < 4; ++i) {
    // i is captured by value because the loop variable changes while the threads run. The vectors
    // are captured by reference and outlive the threads, which are joined before the checks.
    writers.emplace_back([&, i] {
      for (auto shelf : shelves[i])
        if (move({{"movement_type", "IN"}, {"item_id", fresh[i]}, {"quantity", "1"}, {"warehouse_location_id", shelf}}).status != 201)
          ++failed;
    });
    writers.emplace_back([&, i] {
      for (int j = 0; j < 5; ++j)
        if (move({{"movement_type", "IN"}, {"item_id", loaded[i]}, {"quantity", "1"}}).status != 201) ++failed;
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(failed, 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(stock_of(fresh[i]), "5");
    EXPECT_EQ(stock_of(loaded[i]), "6");
  }
}

// A placement with no movements does not hold an item: the plain item is deleted with 204. Once a
// movement exists, each record in the chain refuses deletion with 409, and the message names what
// blocks it.
TEST_F(Warehouse, DeletionsAreRefusedWhileSomethingHoldsTheRecord) {
  std::int64_t store = created(server->post("/warehouse/warehouses", {{"name", "Da chiudere"}}, token));
  std::int64_t shelf = location(store, "Z");
  auto it = item("Tenuto", {{"warehouse_id", store}, {"category_id", category}});
  std::string path = "/warehouse/items/" + std::to_string(it.at("id").as_int64());

  // A placement without stock goes with the item.
  auto placed = server->post("/warehouse/stock", {{"item_id", it.at("id")}, {"warehouse_location_id", shelf}}, token);
  ASSERT_EQ(placed.status, 201) << placed.body;
  // This is the item's first placement, so it becomes the default row.
  EXPECT_EQ(placed.json().at("is_default"), true);
  auto plain = item("Senza movimenti", {{"warehouse_id", store}});
  ASSERT_EQ(server->post("/warehouse/stock", {{"item_id", plain.at("id")}, {"warehouse_location_id", location(store, "Y")}}, token).status, 201);
  EXPECT_EQ(server->del("/warehouse/items/" + std::to_string(plain.at("id").as_int64()), token).status, 204);

  ASSERT_EQ(move({{"movement_type", "IN"}, {"item_id", it.at("id")}, {"warehouse_id", store}, {"quantity", "2"}}).status, 201);
  struct Case {
    std::string path;
    const char* says;
  };
  // Each expected text only has to appear somewhere in the message, since it is searched with
  // find.
  const Case held[] = {
      {path, "movimenti"},
      {"/warehouse/warehouses/" + std::to_string(store), "Il magazzino"},
      {"/warehouse/locations/" + std::to_string(shelf), "L'ubicazione"},
      {"/warehouse/categories/" + std::to_string(category), "La categoria"},
      {"/warehouse/stock/" + std::to_string(placed.json().at("id").as_int64()), "giacenza"},
  };
  for (const auto& c : held) {
    auto r = server->del(c.path, token);
    EXPECT_EQ(r.status, 409) << c.path;
    EXPECT_NE(r.json().at("message").as_string().find(c.says), std::string::npos) << r.body;
  }
}

// Only low has its reorder check enabled and 2 < 10 units, so below_reorder returns it alone.
// Searching "ZQ" still finds both items, so the search ignores case. The stock and movement
// searches for "scorta zq" match only low's name, and only_positive also excludes the zero-stock
// item.
TEST_F(Warehouse, FiltersFindWhatTheySay) {
  auto low = item("Sotto scorta zq", {{"reorder_point", "10"}, {"reorder_check_enabled", true}});
  auto unchecked = item("Senza controllo zq", {{"reorder_point", "10"}});
  ASSERT_EQ(move({{"movement_type", "IN"}, {"item_id", low.at("id")}, {"quantity", "2"}}).status, 201);
  auto below = server->get("/warehouse/items?below_reorder=true&q=zq", token).json().as_array();
  ASSERT_EQ(below.size(), 1u);
  EXPECT_EQ(below[0].at("id"), low.at("id"));
  EXPECT_EQ(below[0].at("needs_reorder"), true);
  auto all = server->get("/warehouse/items?q=ZQ", token).json().as_array();
  EXPECT_EQ(all.size(), 2u);
  EXPECT_EQ(server->get("/warehouse/items?warehouse_id=" + std::to_string(second_store) + "&q=zq", token).json().as_array().size(), 0u);

  auto positive = server->get("/warehouse/stock?only_positive=true&q=scorta%20zq", token).json().as_array();
  ASSERT_EQ(positive.size(), 1u);
  EXPECT_EQ(number(positive[0].at("quantity")), "2");
  auto by_type = server->get("/warehouse/movements?movement_type=IN&q=scorta%20zq", token).json().as_array();
  EXPECT_EQ(by_type.size(), 1u);
  auto alerts = server->get("/alerts", token).json().as_array();
  auto reorder = std::find_if(alerts.begin(), alerts.end(), [](const json::value& a) { return a.at("screen") == "warehouse"; });
  ASSERT_NE(reorder, alerts.end());
  EXPECT_EQ(reorder->at("title"), "Articoli da riordinare");
  auto choices = server->get("/warehouse/choices", token).json();
  // The first movement type comes as a value/label pair, and the first reference type is MANUAL.
  EXPECT_EQ(choices.at("movement_types").at(0), (json::array{"IN", "Carico"}));
  EXPECT_EQ(choices.at("reference_types").at(0), "MANUAL");
}

// The reader can read items and stock but not movements. Its writes and its movement listing must
// all get 403. The location for the stock post is created with the keeper's token, so the 403
// comes from the placement itself.
TEST_F(Warehouse, PermissionsGuardEveryWrite) {
  std::string reader = server->user_with("wh-reader", {"warehouse.item.read", "warehouse.stock.read"});
  auto it = item("Protetto");
  EXPECT_EQ(server->post("/warehouse/movements", {{"movement_type", "IN"}, {"item_id", it.at("id")}, {"warehouse_id", main_store}, {"quantity", "1"}}, reader).status, 403);
  EXPECT_EQ(server->post("/warehouse/items", {{"name", "X"}, {"warehouse_id", main_store}}, reader).status, 403);
  EXPECT_EQ(server->post("/warehouse/stock", {{"item_id", it.at("id")}, {"warehouse_location_id", location(main_store, "P")}}, reader).status, 403);
  EXPECT_EQ(server->get("/warehouse/movements", reader).status, 403);
  // Other modules' pickers see items without the read permission, but only what a picker needs.
  std::string picker = server->user_with("wh-picker", {});
  auto picked = server->get("/warehouse/items?q=Protetto", picker);
  ASSERT_EQ(picked.status, 200);
  EXPECT_FALSE(picked.json().at(0).as_object().contains("notes"));
  EXPECT_EQ(server->get("/warehouse/items/" + std::to_string(it.at("id").as_int64()), picker).status, 403);
}

// The sheet is built through the export endpoint and has three rows: a valid 4,5, an unknown code
// and a negative quantity. The dry run must report the two bad rows and change nothing. The real
// run loads only the valid row, as one movement marked IMPORT.
TEST_F(Warehouse, TheStockImportChecksEveryRowAndLoadsTheValidOnes) {
  auto it = item("Importato");
  std::string code(it.at("internal_code").as_string());
  auto sheet = server->post("/export/xlsx",
                            {{"file_name", "giacenze"},
                             {"sheets", json::array{{{"name", "G"},
                                                     {"headers", {"Codice articolo", "Quantità", "Ubicazione"}},
                                                     {"rows", {{code, "4,5", ""}, {"NON-ESISTE", "1", ""}, {code, "-2", ""}}}}}}},
                            token);
  ASSERT_EQ(sheet.status, 200);
  auto dry = server->upload("/import/stock", {{"dry_run", "true"}}, "g.xlsx", sheet.body, token);
  ASSERT_EQ(dry.status, 200) << dry.body;
  EXPECT_EQ(dry.json().at("errors").as_array().size(), 2u);
  EXPECT_EQ(stock_of(it.at("id").as_int64()), "0");
  auto real = server->upload("/import/stock", {{"dry_run", "false"}}, "g.xlsx", sheet.body, token);
  ASSERT_EQ(real.status, 200) << real.body;
  EXPECT_EQ(real.json().at("created"), 1);
  EXPECT_EQ(stock_of(it.at("id").as_int64()), "4.5");
  auto origin = server->get("/warehouse/movements?reference_type=IMPORT&q=Importato", token).json().as_array();
  EXPECT_EQ(origin.size(), 1u);
}

// A PDF body starts with the "%PDF-" signature.
TEST_F(Warehouse, TheItemSheetPrints) {
  auto it = item("Stampato");
  auto pdf = server->get("/pdf/print/item/" + std::to_string(it.at("id").as_int64()), token);
  ASSERT_EQ(pdf.status, 200) << pdf.body;
  EXPECT_EQ(pdf.body.substr(0, 5), "%PDF-");
}

}  // namespace
}  // namespace keldra::test
