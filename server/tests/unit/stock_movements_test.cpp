// The stock-movement engine on a real database: each movement type, picking across rows by the
// item's strategy, the acceptance rule of locations, the first receipt's DEFAULT-01-A, non-stock
// items, refusals that write nothing, one movement per business event; and the numbering engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/api_error.hpp"
#include "core/numbering.hpp"
#include "core/stock_movements.hpp"
#include "core/users.hpp"
#include "db/database.hpp"
#include "db/migrations.hpp"

namespace keldra {
namespace {

// Each test gets a fresh SQLite file named by process id and test name, with the asset and
// warehouse migrations applied and MANUAL registered as a reference type. It also gets two
// warehouses, Centrale as store and Ricambi as other_store, and the unit pz. The helpers insert
// items and locations for the default company, post one movement per transaction, and read back
// rows per location, the item total and table counts.
class StockEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("keldra-stock-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    database = db::Database::open("sqlite:" + (dir / "t.db").string());
    db::migrate(*database, {"asset", "warehouse"}, "2026-01-01T00:00:00Z");
    conn.emplace(database->acquire());
    company = default_company_id(**conn);
    stock::add_reference_type("MANUAL");
    // 'x' fills the timestamp columns, which these tests never read.
    store = insert("INSERT INTO warehouse_warehouse (company_id, name, created_at, updated_at) VALUES (?, 'Centrale', 'x', 'x')");
    other_store =
        insert("INSERT INTO warehouse_warehouse (company_id, name, created_at, updated_at) VALUES (?, 'Ricambi', 'x', 'x')");
    um = insert("INSERT INTO asset_um (company_id, symbol, created_at, updated_at) VALUES (?, 'pz', 'x', 'x')");
  }
  void TearDown() override {
    conn.reset();
    database.reset();
    std::filesystem::remove_all(dir);
  }

  // Every statement here has company_id as its first placeholder: the company is put in front of
  // the params, and RETURNING id yields the new key.
  std::int64_t insert(const std::string& sql, db::Params params = {}) {
    params.insert(params.begin(), company);
    return (*conn)->query(sql + " RETURNING id", params).first().integer(0);
  }
  // Items are stored in store with unit pz and unit cost 2, and only the strategy, type and active
  // flag vary.
  std::int64_t item(const char* strategy = "FIFO", const char* type = "STOCK", bool active = true) {
    return insert(
        "INSERT INTO warehouse_item (company_id, warehouse_id, name, item_type, store_strategy, is_active, "
        "unit_of_measure_id, unit_cost, created_at, updated_at) VALUES (?, ?, 'Articolo', ?, ?, ?, ?, 2, 'x', 'x')",
        {store, std::string(type), std::string(strategy), active, um});
  }
  // The coordinates are also written as the aisle; mixed sets allow_mixed, which lets the location
  // hold several items.
  std::int64_t location(std::int64_t warehouse, const char* coordinates, bool mixed = false, bool active = true) {
    return insert(
        "INSERT INTO warehouse_location (company_id, warehouse_id, aisle, coordinates, allow_mixed, is_active, "
        "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, 'x', 'x')",
        {warehouse, std::string(coordinates), std::string(coordinates), mixed, active});
  }

  // Applies one movement in its own transaction, as a request would; the refusal's text otherwise.
  std::string apply(stock::Movement m) {
    // A movement with no warehouse of its own is posted to store.
    if (!m.warehouse_id) m.warehouse_id = store;
    db::Transaction tx(**conn, true);
    // The last Ledger field collects each text the engine announces into announced.
    stock::Ledger ledger{**conn, company, AuditActor{}, "Prova", [this](std::string p) { announced.push_back(p); }};
    try {
      stock::apply_movement(ledger, m);
      tx.commit();
      return "ok";
    } catch (const ApiError& e) {
      // A refusal is its HTTP status, a space and the message, for example "409 Giacenza
      // insufficiente: disponibili 9 pz.", so tests compare either the whole text or its first
      // three characters.
      return std::to_string(e.status()) + " " + e.what();
    }
  }
  static stock::Movement move(const char* type, std::int64_t item_id, const char* quantity) {
    stock::Movement m;
    m.movement_type = type;
    m.item_id = item_id;
    // The quantity text goes through Decimal::parse, which also takes a comma, as in the "2,5"
    // used below.
    m.quantity = *Decimal::parse(quantity);
    return m;
  }
  // Quantity per location code (warehouse name / coordinates) of an item's rows.
  std::map<std::string, std::string> rows(std::int64_t item_id) {
    // Keys are "warehouse name/coordinates"; quantities pass through Decimal::from_db and
    // to_string, so they compare as the short texts in the expected maps.
    std::map<std::string, std::string> out;
    for (const auto& r : (*conn)
                             ->query(
                                 "SELECT w.name || '/' || l.coordinates, s.quantity FROM warehouse_stock s JOIN "
                                 "warehouse_location l ON l.id = s.warehouse_location_id JOIN warehouse_warehouse w ON "
                                 "w.id = s.warehouse_id WHERE s.item_id = ?",
                                 {item_id})
                             .rows)
      out[r.text(0)] = Decimal::from_db(r.text(1))->to_string();
    return out;
  }
  std::string total(std::int64_t item_id) {
    return Decimal::from_db((*conn)->query("SELECT total_stock FROM warehouse_item WHERE id = ?", {item_id}).first().text(0))
        ->to_string();
  }
  std::int64_t count(const char* table) {
    // The table name is pasted into the SQL, and only literal names are passed in.
    return (*conn)->query(std::string("SELECT COUNT(*) FROM ") + table).first().integer(0);
  }

  std::filesystem::path dir;
  std::unique_ptr<db::Database> database;
  std::optional<db::PooledConnection> conn;
  std::int64_t company = 0, store = 0, other_store = 0, um = 0;
  std::vector<std::string> announced;
};

TEST_F(StockEngine, MovementTypesMoveStockAsTheirDirectionSays) {
  std::int64_t a = item();
  std::int64_t shelf = location(store, "S1");
  // The first receipt without a location creates DEFAULT-01-A and a default row there.
  EXPECT_EQ(apply(move("IN", a, "10")), "ok");
  EXPECT_EQ(rows(a), (std::map<std::string, std::string>{{"Centrale/DEFAULT-01-A", "10"}}));
  struct Step {
    const char* type;
    const char* quantity;
    std::optional<std::int64_t> destination_location;
    std::optional<std::int64_t> destination_warehouse;
    const char* outcome;
    const char* total;
  };
  // The total goes 10 - 2.5 = 7.5, then -0.5 = 7, then +3 = 10. A zero adjustment and a negative
  // OUT are refused, and the transfers keep the total at 10 while moving 4 to S1 and 1 to Ricambi.
  // The final OUT of 11 sees the 9 still in Centrale (5 at the default row and 4 at S1), because
  // the unit moved to Ricambi is not counted.
  const Step steps[] = {
      {"OUT", "2,5", {}, {}, "ok", "7.5"},
      {"ADJUSTMENT", "-0.5", {}, {}, "ok", "7"},
      {"ADJUSTMENT", "3", {}, {}, "ok", "10"},
      {"ADJUSTMENT", "0", {}, {}, "400 La quantità della rettifica non può essere zero.", "10"},
      {"OUT", "-1", {}, {}, "400 La quantità deve essere maggiore di zero.", "10"},
      {"TRANSFER", "4", shelf, {}, "ok", "10"},
      {"TRANSFER", "1", {}, {}, "400 Per un trasferimento nello stesso magazzino scegliere l'ubicazione di destinazione.",
       "10"},
      {"TRANSFER", "1", {}, other_store, "ok", "10"},
      {"OUT", "11", {}, {}, "409 Giacenza insufficiente: disponibili 9 pz.", "10"},
  };
  for (const auto& s : steps) {
    auto m = move(s.type, a, s.quantity);
    // Destinations are set only for the transfer steps; every other step leaves them empty.
    m.destination_location_id = s.destination_location;
    m.destination_warehouse_id = s.destination_warehouse;
    EXPECT_EQ(apply(m), s.outcome) << s.type << " " << s.quantity;
    EXPECT_EQ(total(a), s.total) << s.type << " " << s.quantity;
  }
  EXPECT_EQ(rows(a), (std::map<std::string, std::string>{
                         {"Centrale/DEFAULT-01-A", "5"}, {"Centrale/S1", "4"}, {"Ricambi/DEFAULT-01-A", "1"}}));
  // Six movements: the first IN and the five accepted steps. The four refused steps wrote none.
  EXPECT_EQ(count("warehouse_movement"), 6);
}

TEST_F(StockEngine, StrategiesPickRowsInTheirOrder) {
  struct Case {
    const char* strategy;
    std::map<std::string, std::string> after;  // from rows loaded 4 at P1, then 4 at P2, 4 at P3 (default P1)
  };
  // Taking 6 from three rows of 4: FIFO empties P1 and takes 2 from P2, while LIFO empties P3 and
  // takes 2 from P2.
  const Case cases[] = {
      {"FIFO", {{"Centrale/P1", "0"}, {"Centrale/P2", "2"}, {"Centrale/P3", "4"}}},
      {"LIFO", {{"Centrale/P1", "4"}, {"Centrale/P2", "2"}, {"Centrale/P3", "0"}}},
  };
  for (const auto& c : cases) {
    std::int64_t it = item(c.strategy);
    std::vector<std::int64_t> places;
    for (const char* p : {"P1", "P2", "P3"}) {
      // The second strategy finds P1 to P3 already made by the first and reuses them; they are
      // created as mixed, so both items can be stored in them.
      auto existing = (*conn)->query("SELECT id FROM warehouse_location WHERE coordinates = ?", {std::string(p)});
      places.push_back(existing.empty() ? location(store, p, true) : existing.first().integer(0));
      auto in = move("IN", it, "4");
      in.location_id = places.back();
      ASSERT_EQ(apply(in), "ok");
    }
    EXPECT_EQ(apply(move("OUT", it, "6")), "ok") << c.strategy;
    EXPECT_EQ(rows(it), c.after) << c.strategy;
  }

  // MANUAL without a chosen row takes from the default row only; a chosen row is taken as chosen.
  std::int64_t manual = item("MANUAL");
  std::int64_t m1 = location(store, "M1"), m2 = location(store, "M2");
  for (auto place : {m1, m2}) {
    auto in = move("IN", manual, "3");
    in.location_id = place;
    ASSERT_EQ(apply(in), "ok");
  }
  EXPECT_EQ(apply(move("OUT", manual, "4")), "409 Giacenza insufficiente: disponibili 3 pz.");
  EXPECT_EQ(apply(move("OUT", manual, "3")), "ok");
  auto chosen = move("OUT", manual, "2");
  // source_stock_id names the stock row at M2, so the take comes from there instead of from the
  // default row.
  chosen.source_stock_id =
      (*conn)->query("SELECT id FROM warehouse_stock WHERE warehouse_location_id = ?", {m2}).first().integer(0);
  EXPECT_EQ(apply(chosen), "ok");
  EXPECT_EQ(rows(manual), (std::map<std::string, std::string>{{"Centrale/M1", "0"}, {"Centrale/M2", "1"}}));
}

TEST_F(StockEngine, LocationsAcceptAsTheirRuleSays) {
  struct Case {
    bool active;
    bool mixed;
    std::vector<std::int64_t> occupants;
    bool accepts;
  };
  // Asked about item 7: an active single-item location takes it when empty or holding only 7, and
  // refuses it once any other item is there. A mixed location takes it alongside others, and an
  // inactive one refuses it even when mixed and empty.
  const Case cases[] = {{true, false, {}, true},   {true, false, {7}, true},      {true, false, {8}, false},
                        {true, false, {7, 8}, false}, {true, true, {8, 9}, true}, {false, true, {}, false}};
  for (const auto& c : cases) EXPECT_EQ(stock::accepts(c.active, c.mixed, c.occupants, 7), c.accepts);

  std::int64_t a = item(), b = item();
  std::int64_t single = location(store, "U1"), off = location(store, "U2", true, false);
  auto in = move("IN", a, "1");
  in.location_id = single;
  // U1 now holds item a, so item b is refused there next.
  EXPECT_EQ(apply(in), "ok");
  in.item_id = b;
  EXPECT_EQ(apply(in).substr(0, 3), "409");
  // U2 is inactive, so it refuses b even though it is mixed.
  in.location_id = off;
  EXPECT_EQ(apply(in).substr(0, 3), "409");
  // U3 belongs to Ricambi, while the movement is posted to store.
  in.location_id = location(other_store, "U3");
  EXPECT_EQ(apply(in).substr(0, 3), "400");  // not a location of the movement's warehouse
}

TEST_F(StockEngine, NonStockInactiveAndRepeatedEventsAreHandledWithoutSideEffects) {
  std::int64_t service = item("FIFO", "NON_STOCK");
  // A NON_STOCK item accepts an OUT with nothing in stock, and the movement creates no row and
  // leaves the total at 0.
  EXPECT_EQ(apply(move("OUT", service, "5")), "ok");
  EXPECT_TRUE(rows(service).empty());
  EXPECT_EQ(total(service), "0");

  std::int64_t off = item("FIFO", "STOCK", false);
  EXPECT_EQ(apply(move("IN", off, "1")), "409 L'articolo Articolo è disattivato: non può ricevere movimenti.");

  // One business event moves stock once, however often it is posted.
  std::int64_t a = item();
  auto once = move("IN", a, "2");
  // The event_key ties the movement to one business event; the second apply with the same key
  // still reports ok but moves nothing.
  once.event_key = "receipt-line:41";
  EXPECT_EQ(apply(once), "ok");
  EXPECT_EQ(apply(once), "ok");
  EXPECT_EQ(total(a), "2");
  EXPECT_EQ((*conn)->query("SELECT COUNT(*) FROM warehouse_movement WHERE item_id = ?", {a}).first().integer(0), 1);

  // A refusal writes nothing: no movement, no number taken, no row, no audit entry.
  std::int64_t before_audit = count("audit_log"), before_moves = count("warehouse_movement");
  // Only 2 are in stock, so an OUT of 3 is refused.
  EXPECT_EQ(apply(move("OUT", a, "3")).substr(0, 3), "409");
  EXPECT_EQ(count("audit_log"), before_audit);
  EXPECT_EQ(count("warehouse_movement"), before_moves);
  auto numbers = (*conn)->query("SELECT number FROM warehouse_movement ORDER BY id");
  // The last six characters of the numbers, read in id order, are 000001, 000002 and so on, so the
  // refused movement took no number and left no gap.
  for (std::size_t i = 0; i < numbers.rows.size(); ++i)
    EXPECT_EQ(numbers.rows[i].text(0).substr(numbers.rows[i].text(0).size() - 6), numbering::format("{nnnnnn}", 0, i + 1));
}

// format replaces {year} and a run of n with the counter, zero-padded to the run's length but
// never cut, so {nnn} with 12345 gives 12345. An unknown placeholder such as {x} and an unclosed
// brace are copied through as they are.
TEST(Numbering, PatternsAndCounters) {
  struct Case {
    const char* pattern;
    int year;
    std::int64_t n;
    const char* out;
  };
  const Case cases[] = {{"MOV-{year}.{nnnnnn}", 2026, 42, "MOV-2026.000042"},
                        {"{nnn}", 0, 12345, "12345"},
                        {"ITM_{n}", 0, 7, "ITM_7"},
                        {"{year}/{nn}-{x}", 2027, 3, "2027/03-{x}"},
                        {"{", 0, 1, "{"}};
  for (const auto& c : cases) EXPECT_EQ(numbering::format(c.pattern, c.year, c.n), c.out) << c.pattern;

  // The process id keeps this scratch directory apart from other test runs.
  auto dir = std::filesystem::temp_directory_path() / ("keldra-numbering-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto database = db::Database::open("sqlite:" + (dir / "t.db").string());
  db::migrate(*database, {}, "2026-01-01T00:00:00Z");
  auto conn = database->acquire();
  std::int64_t company = default_company_id(*conn);
  // Outside a transaction next throws std::logic_error, so a counter can only be taken inside one.
  EXPECT_THROW(numbering::next(*conn, company, "s", 2026), std::logic_error);
  {
    db::Transaction tx(*conn, true);
    EXPECT_EQ(numbering::next(*conn, company, "s", 2026), 1);
    EXPECT_EQ(numbering::next(*conn, company, "s", 2026), 2);
    // Counters are kept per sequence name and year, so 2027 starts at 1 while 2026 stands at 2.
    EXPECT_EQ(numbering::next(*conn, company, "s", 2027), 1);  // a new year starts again
    tx.commit();
  }
  {
    db::Transaction tx(*conn, true);
    // This transaction ends without a commit, so its 3 is not kept, and the next transaction gets
    // 3 again.
    EXPECT_EQ(numbering::next(*conn, company, "s", 2026), 3);
  }  // rolled back: the number is given back
  db::Transaction tx(*conn, true);
  EXPECT_EQ(numbering::next(*conn, company, "s", 2026), 3);
  tx.commit();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace keldra
