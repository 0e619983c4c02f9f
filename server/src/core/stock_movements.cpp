/*
 * Posts one stock movement inside the caller's write transaction through a short-lived Posting
 * object. run checks the request, locks the item row, returns an earlier movement for the same
 * event key, and then receives into a location, takes from stock rows, or does both for a
 * transfer. Each stock row touched is collected in changes_, which write_movement stores as
 * movement rows after it numbers and audits the movement. refresh_total then recomputes the item's
 * total and reorder flag. The registry of origin codes is process-wide state guarded by
 * g_reference_mutex, and it must be filled before any movement is posted, or run rejects the
 * origin.
 */
#include "core/stock_movements.hpp"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "core/amount_text.hpp"
#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/numbering.hpp"
#include "db/database.hpp"

namespace keldra::stock {
namespace {

namespace json = boost::json;

// Coordinates of the fallback location that default_location creates per warehouse, and the key
// used to find it again when the insert conflicts.
constexpr const char* kDefaultCoordinates = "DEFAULT-01-A";
// Application label written into every audit entry made here.
constexpr const char* kApp = "warehouse";

// Guards g_reference_types: add_reference_type appends to it and run checks membership in it, both
// under this mutex.
std::mutex g_reference_mutex;
std::vector<std::string> g_reference_types;

// A stored value that does not parse as a decimal is read as zero rather than failing.
Decimal decimal_at(const db::Row& r, std::size_t i) { return Decimal::from_db(r.text(i)).value_or(Decimal()); }
// Binds an absent id as SQL NULL instead of a number.
db::Param opt(std::optional<std::int64_t> v) { return v ? db::Param(*v) : db::Param(db::Null{}); }
// JSON counterpart of opt, used for audit values.
json::value opt_json(std::optional<std::int64_t> v) { return v ? json::value(*v) : json::value(nullptr); }

// Snapshot of the item row, read by lock_item once the row is locked: strategy orders the rows
// take draws from, type and the reorder fields feed refresh_total, and unit_cost is the default
// receipt cost.
struct Item {
  std::int64_t id = 0;
  std::string name;
  std::string code;
  std::string type;
  std::string strategy;
  bool active = false;
  Decimal unit_cost;
  std::string um;
  bool reorder_check = false;
  Decimal reorder_point;
};

struct Warehouse {
  std::int64_t id = 0;
  std::string name;
};

struct Location {
  std::int64_t id = 0;
  std::string coordinates;
};

// One candidate row read by take, with the quantity and cost it held before this movement.
struct StockRow {
  std::int64_t id = 0;
  std::int64_t location_id = 0;
  std::optional<std::int64_t> lot_id;
  Decimal quantity;
  Decimal unit_cost;
};

// What the movement did to one row.
struct Change {
  std::int64_t stock_id;
  std::int64_t location_id;
  std::optional<std::int64_t> lot_id;
  Decimal quantity;  // signed
  // For a take, the row's cost before the movement; for a receipt, the incoming cost, not the
  // averaged cost the row ends with.
  Decimal unit_cost;
};

// Holds one movement's state while run executes. It borrows the ledger and the movement by
// reference, so both must outlive it, and changes_ only grows, so each instance is run once.
class Posting {
 public:
  Posting(Ledger& ledger, const Movement& m) : l_(ledger), db_(ledger.db), m_(m) {}

  Applied run();

 private:
  void lock_item();
  std::optional<Applied> earlier_event();
  Warehouse active_warehouse(std::int64_t id, const char* field);
  Location location_in(std::int64_t id, const Warehouse& w, const char* field);
  void check_accepts(const Location& loc);
  Location default_location(const Warehouse& w);
  Location receiving_location(const Warehouse& w, std::optional<std::int64_t> chosen, const char* field);
  void receive(const Warehouse& w, const Location& loc, std::optional<std::int64_t> lot, Decimal qty, Decimal cost);
  std::vector<Change> take(const Warehouse& w, Decimal qty, std::optional<std::int64_t> exclude_location);
  [[noreturn]] void insufficient(Decimal available);
  void refresh_total();
  std::int64_t write_movement(const Warehouse& w, std::optional<std::int64_t> dest_warehouse,
                              std::optional<std::int64_t> first_location, std::optional<std::int64_t> dest_location,
                              Decimal cost);

  Ledger& l_;
  db::Connection& db_;
  const Movement& m_;
  Item item_;
  std::vector<Change> changes_;
  // Fixed at construction and written as created_at/updated_at on every stock and location row, so
  // all rows of one movement share it; write_movement reads its own clock instead.
  std::string now_ = now_utc_iso();
};

void Posting::lock_item() {
  // The row lock (PostgreSQL) serialises every movement of the item, so that quantities read
  // below are the ones this movement changes; SQLite already holds its write lock.
  auto locked =
      db_.query("UPDATE warehouse_item SET version = version WHERE id = ? AND company_id = ?", {m_.item_id, l_.company_id});
  // No affected row means the id is unknown or belongs to another company.
  if (locked.affected == 0) throw ApiError::not_found("Articolo non trovato.");
  // The lock above already proved the item is this company's, so reading by id alone finds the row
  // and first() has a result.
  auto r = db_.query(
      "SELECT i.name, COALESCE(i.internal_code, ''), i.item_type, i.store_strategy, i.is_active, i.unit_cost, "
      "COALESCE(u.symbol, ''), i.reorder_check_enabled, i.reorder_point FROM warehouse_item i LEFT JOIN asset_um u ON "
      "u.id = i.unit_of_measure_id WHERE i.id = ?",
      {m_.item_id});
  const auto& row = r.first();
  // Positional: the order must match the SELECT column list above.
  item_ = Item{m_.item_id,   row.text(0),        row.text(1), row.text(2),     row.text(3),
               row.boolean(4), decimal_at(row, 5), row.text(6), row.boolean(7), decimal_at(row, 8)};
}

std::optional<Applied> Posting::earlier_event() {
  // Without an event key, every call posts a new movement.
  if (m_.event_key.empty()) return std::nullopt;
  auto r = db_.query("SELECT id, number FROM warehouse_movement WHERE company_id = ? AND event_key = ?",
                     {l_.company_id, m_.event_key});
  if (r.empty()) return std::nullopt;
  // repeated=true tells the caller that nothing changed now. Because run calls this after the item
  // lock, a concurrent post of the same event for the same item waits, then finds the first
  // movement.
  return Applied{r.first().integer(0), r.first().text(1), true};
}

Warehouse Posting::active_warehouse(std::int64_t id, const char* field) {
  auto r = db_.query("SELECT name, is_active FROM warehouse_warehouse WHERE id = ? AND company_id = ?", {id, l_.company_id});
  // An unknown warehouse is a validation error on the given field; an inactive one is a conflict.
  if (r.empty()) throw ApiError::validation(field, "Magazzino non trovato.");
  if (!r.first().boolean(1))
    throw ApiError::conflict("Il magazzino " + r.first().text(0) + " è disattivato: non può ricevere movimenti.");
  return {id, r.first().text(0)};
}

Location Posting::location_in(std::int64_t id, const Warehouse& w, const char* field) {
  auto r = db_.query("SELECT warehouse_id, coordinates FROM warehouse_location WHERE id = ? AND company_id = ?",
                     {id, l_.company_id});
  if (r.empty()) throw ApiError::validation(field, "Ubicazione non trovata.");
  // The location must belong to the warehouse being moved into or out of.
  if (r.first().integer(0) != w.id)
    throw ApiError::validation(field, "L'ubicazione " + r.first().text(1) + " non è del magazzino " + w.name + ".");
  return {id, r.first().text(1)};
}

void Posting::check_accepts(const Location& loc) {
  // Locked so that two items cannot both move into a single-item location at the same time.
  auto r = db_.query("UPDATE warehouse_location SET version = version WHERE id = ? RETURNING is_active, allow_mixed",
                     {loc.id});
  // Every item with a stock row here counts as an occupant, including rows at zero quantity.
  std::vector<std::int64_t> occupants;
  db_.each("SELECT DISTINCT item_id FROM warehouse_stock WHERE warehouse_location_id = ?", {loc.id},
           [&](const db::RowView& row) { occupants.push_back(row.integer(0)); });
  // r holds the RETURNING row of the locked location. accepts rejects an inactive location, and it
  // rejects a location that does not allow mixed items when another item already occupies it.
  if (!accepts(r.first().boolean(0), r.first().boolean(1), occupants, item_.id))
    throw ApiError::conflict("L'ubicazione " + loc.coordinates +
                             " non accetta l'articolo: è disattivata o contiene già un altro articolo.");
}

Location Posting::default_location(const Warehouse& w) {
  // Two first receipts at once may both find it missing: the second insert yields to the first.
  auto made = db_.query(
      "INSERT INTO warehouse_location (company_id, warehouse_id, aisle, bin, level, coordinates, allow_mixed, "
      "created_at, updated_at) VALUES (?, ?, 'DEFAULT', '01', 'A', ?, TRUE, ?, ?) ON CONFLICT DO NOTHING RETURNING id",
      {l_.company_id, w.id, std::string(kDefaultCoordinates), now_, now_});
  // ON CONFLICT DO NOTHING returns no row when the default location already exists, so the else
  // path looks it up instead.
  if (!made.empty()) {
    std::int64_t id = made.first().integer(0);
    AuditEntry e{"CREATE", kApp, "Location", id, kDefaultCoordinates};
    record_change(e, "warehouse_id", nullptr, w.id);
    record_change(e, "coordinates", nullptr, kDefaultCoordinates);
    record_change(e, "allow_mixed", nullptr, true);
    write_audit(db_, e, l_.actor);
    // A new location is audited and announced like one made by hand.
    l_.announce("/warehouse/locations/" + std::to_string(id));
    return {id, kDefaultCoordinates};
  }
  // Matched case-insensitively on coordinates within this warehouse.
  auto r = db_.query("SELECT id, coordinates FROM warehouse_location WHERE warehouse_id = ? AND LOWER(coordinates) = LOWER(?)",
                     {w.id, std::string(kDefaultCoordinates)});
  return {r.first().integer(0), r.first().text(1)};
}

// Tries three choices in order: the chosen location (checked to be in the warehouse), then the
// location of the item's default row in that warehouse, then DEFAULT-01-A, created if missing.
// Whichever is picked must still accept the item.
Location Posting::receiving_location(const Warehouse& w, std::optional<std::int64_t> chosen, const char* field) {
  Location loc;
  if (chosen) {
    loc = location_in(*chosen, w, field);
  } else {
    auto r = db_.query(
        "SELECT l.id, l.coordinates FROM warehouse_stock s JOIN warehouse_location l ON l.id = s.warehouse_location_id "
        "WHERE s.item_id = ? AND s.warehouse_id = ? AND s.is_default",
        {item_.id, w.id});
    loc = r.empty() ? default_location(w) : Location{r.first().integer(0), r.first().text(1)};
  }
  check_accepts(loc);
  return loc;
}

void Posting::receive(const Warehouse& w, const Location& loc, std::optional<std::int64_t> lot, Decimal qty,
                      Decimal cost) {
  // A stock row is identified by item, location and lot; COALESCE lets a receipt without a lot
  // match the row without a lot.
  auto r = db_.query(
      "SELECT id, quantity, unit_cost FROM warehouse_stock WHERE item_id = ? AND warehouse_location_id = ? AND "
      "COALESCE(lot_id, 0) = ?",
      {item_.id, loc.id, lot.value_or(0)});
  std::int64_t id;
  if (r.empty()) {
    // The item's first row in this warehouse becomes its default, which later receipts and MANUAL
    // takes use.
    bool first_here =
        db_.query("SELECT 1 FROM warehouse_stock WHERE item_id = ? AND warehouse_id = ? AND is_default", {item_.id, w.id})
            .empty();
    // A new row starts with exactly the incoming quantity and cost.
    id = db_.query(
                "INSERT INTO warehouse_stock (company_id, item_id, warehouse_id, warehouse_location_id, lot_id, quantity, "
                "unit_cost, is_default, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
                {l_.company_id, item_.id, w.id, loc.id, opt(lot), qty.to_string(), cost.to_string(), first_here, now_,
                 now_})
             .first()
             .integer(0);
    AuditEntry e{"CREATE", kApp, "StockRow", id, loc.coordinates, "Item", item_.id};
    record_change(e, "warehouse_location_id", nullptr, loc.id);
    record_change(e, "lot_id", nullptr, opt_json(lot));
    record_change(e, "is_default", nullptr, first_here);
    write_audit(db_, e, l_.actor);
  } else {
    id = r.first().integer(0);
    Decimal held = decimal_at(r.first(), 1);
    Decimal total = held + qty;
    // Weighted average cost of what the row now holds.
    Decimal value = held > Decimal() ? held * decimal_at(r.first(), 2) + qty * cost : qty * cost;
    // When the held quantity is zero or below, the old cost is ignored. Example: 10 held at 2.00
    // plus 5 received at 4.00 gives 20 + 20 = 40 over 15, so 2.666…. A total that is still not
    // positive keeps the incoming cost, which also avoids dividing by zero.
    Decimal unit = total > Decimal() ? (value / total) : cost;
    db_.query("UPDATE warehouse_stock SET quantity = ?, unit_cost = ?, updated_at = ?, version = version + 1 WHERE id = ?",
              {total.to_string(), unit.to_string(), now_, id});
  }
  // Recorded with its positive quantity and the incoming cost; write_movement later stores it as a
  // movement row.
  changes_.push_back({id, loc.id, lot, qty, cost});
  l_.announce("/warehouse/stock/" + std::to_string(id));
}

void Posting::insufficient(Decimal available) {
  // The unit symbol is appended, after a space, only when the item has one.
  std::string um = item_.um.empty() ? "" : " " + item_.um;
  throw ApiError::conflict("Giacenza insufficiente: disponibili " + quantity_text(available) + um + ".");
}

// Removes qty from the item's rows in this warehouse and returns one Change per row drawn, each
// with a negative quantity. Availability is checked before any update, so the call either takes
// all of qty or throws without changing a row.
std::vector<Change> Posting::take(const Warehouse& w, Decimal qty, std::optional<std::int64_t> exclude_location) {
  std::vector<StockRow> rows;
  auto read = [&](const db::Row& r) {
    rows.push_back({r.integer(0), r.integer(1), r.opt_integer(2), decimal_at(r, 3), decimal_at(r, 4)});
  };
  // item_id and warehouse_id are read only to check a chosen row; read uses the first five
  // columns.
  const char* columns = "SELECT id, warehouse_location_id, lot_id, quantity, unit_cost, item_id, warehouse_id ";
  if (m_.source_stock_id) {
    auto r = db_.query(std::string(columns) + "FROM warehouse_stock WHERE id = ? AND company_id = ?",
                       {*m_.source_stock_id, l_.company_id});
    if (r.empty()) throw ApiError::validation("location_id", "Collocazione di prelievo non trovata.");
    if (r.first().integer(5) != item_.id || r.first().integer(6) != w.id)
      throw ApiError::validation("location_id", "La collocazione di prelievo non è dell'articolo nel magazzino scelto.");
    // With a lot filter, the chosen row must carry that lot; a row without a lot fails this check.
    if (m_.lot_id && r.first().opt_integer(2) != m_.lot_id)
      throw ApiError::validation("location_id", "La collocazione di prelievo è di un altro lotto.");
    // In a transfer inside one warehouse, the source row cannot sit at the destination location.
    if (exclude_location && r.first().integer(1) == *exclude_location)
      throw ApiError::validation("destination_warehouse_location_id",
                                 "L'ubicazione di destinazione coincide con quella di prelievo.");
    read(r.first());
    // Only the chosen row counts toward the available quantity.
    if (rows[0].quantity < qty) insufficient(rows[0].quantity);
  } else {
    // FIFO takes the rows in the order they were first loaded, LIFO the latest first; a MANUAL
    // item is taken from where a person put it by default, unless a row is chosen.
    std::string sql = std::string(columns) +
                      "FROM warehouse_stock WHERE item_id = ? AND warehouse_id = ? AND quantity > 0 AND is_active";
    db::Params params{item_.id, w.id};
    if (m_.lot_id) {
      sql += " AND lot_id = ?";
      params.push_back(*m_.lot_id);
    }
    if (exclude_location) {
      sql += " AND warehouse_location_id <> ?";
      params.push_back(*exclude_location);
    }
    if (item_.strategy == "MANUAL") sql += " AND is_default";
    // Every strategy other than LIFO, MANUAL included, draws the oldest rows first.
    sql += item_.strategy == "LIFO" ? " ORDER BY id DESC" : " ORDER BY id";
    auto r = db_.query(sql, params);
    Decimal available;
    for (const auto& row : r.rows) {
      read(row);
      available += rows.back().quantity;
    }
    // All candidate rows are summed first, so a shortfall throws before any row is updated.
    if (available < qty) insufficient(available);
  }

  std::vector<Change> taken;
  Decimal left = qty;
  // Draws each row down in order until qty is covered. Example: rows of 3 and 5 with qty 6 give
  // parts 3 and 3, leaving the second row at 2; rows after that are not touched.
  for (const auto& row : rows) {
    if (left <= Decimal()) break;
    Decimal part = std::min(left, row.quantity);
    left -= part;
    db_.query("UPDATE warehouse_stock SET quantity = ?, updated_at = ?, version = version + 1 WHERE id = ?",
              {(row.quantity - part).to_string(), now_, row.id});
    // The negative quantity marks stock leaving, and the row's own cost travels with it into the
    // outgoing average and any transfer receipt.
    taken.push_back({row.id, row.location_id, row.lot_id, -part, row.unit_cost});
    l_.announce("/warehouse/stock/" + std::to_string(row.id));
  }
  // Also kept in changes_ so that write_movement stores these as movement rows.
  changes_.insert(changes_.end(), taken.begin(), taken.end());
  return taken;
}

// Sums every stock row of the item across all warehouses, inactive rows included, and stores the
// total on the item together with the reorder flag.
void Posting::refresh_total() {
  Decimal total;
  db_.each("SELECT quantity FROM warehouse_stock WHERE item_id = ?", {item_.id},
           [&](const db::RowView& row) { total += Decimal::from_db(row.text(0)).value_or(Decimal()); });
  // Derived values, not an edit of the item: its version stays, so open forms are not made stale.
  bool reorder = item_.active && item_.type == "STOCK" && item_.reorder_check && total < item_.reorder_point;
  // The flag needs an active STOCK item with the check enabled and a total strictly below the
  // point: with a point of 10 and a total of 10, the item stays unflagged.
  db_.query("UPDATE warehouse_item SET total_stock = ?, needs_reorder = ? WHERE id = ?",
            {total.to_string(), reorder, item_.id});
}

// Called after the stock changes. It numbers and inserts the movement, writes one movement row per
// entry of changes_, then audits and announces it.
std::int64_t Posting::write_movement(const Warehouse& w, std::optional<std::int64_t> dest_warehouse,
                                     std::optional<std::int64_t> first_location,
                                     std::optional<std::int64_t> dest_location, Decimal cost) {
  // One clock reading gives the movement's timestamp, its local day and its numbering year, so a
  // movement posted around midnight is numbered in the year of its local day.
  std::int64_t millis = now_unix_millis();
  std::string day = local_date(millis);
  // The local day is read as starting with a four-digit year.
  int year = std::stoi(day.substr(0, 4));
  std::string number =
      numbering::format("MOV-{year}.{nnnnnn}", year, numbering::next(db_, l_.company_id, "warehouse.movement", year));
  std::string at = utc_iso(millis);
  // The stored quantity is the request's signed quantity; cost is the per-unit value that run
  // settled on.
  std::int64_t id =
      db_.query(
             "INSERT INTO warehouse_movement (company_id, number, movement_date, movement_day, movement_type, item_id, "
             "warehouse_id, warehouse_location_id, destination_warehouse_id, destination_location_id, quantity, "
             "unit_cost, lot_id, reference_type, reference_id, reference_number, notes, event_key, created_by, "
             "created_by_name, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
             "?, ?, ?) RETURNING id",
             {l_.company_id, number, at, day, m_.movement_type, item_.id, w.id, opt(first_location), opt(dest_warehouse),
              opt(dest_location), m_.quantity.to_string(), cost.to_string(), opt(m_.lot_id), m_.reference_type,
              opt(m_.reference_id), m_.reference_number, m_.notes,
              m_.event_key.empty() ? db::Param(db::Null{}) : db::Param(m_.event_key), opt(l_.actor.user_id),
              l_.user_name, at, at})
          .first()
          .integer(0);
  // A NON_STOCK item has no changes, so its movement has no rows.
  for (const auto& c : changes_)
    db_.query(
        "INSERT INTO warehouse_movement_row (movement_id, stock_id, warehouse_location_id, lot_id, quantity) VALUES "
        "(?, ?, ?, ?, ?)",
        {id, c.stock_id, c.location_id, opt(c.lot_id), c.quantity.to_string()});

  AuditEntry e{"CREATE", kApp, "StockMovement", id, number, "Item", item_.id};
  record_change(e, "movement_type", nullptr, json::value(m_.movement_type));
  record_change(e, "quantity", nullptr, json::value(m_.quantity.to_string()));
  record_change(e, "warehouse_id", nullptr, w.id);
  record_change(e, "warehouse_location_id", nullptr, opt_json(first_location));
  record_change(e, "destination_warehouse_id", nullptr, opt_json(dest_warehouse));
  record_change(e, "destination_location_id", nullptr, opt_json(dest_location));
  record_change(e, "unit_cost", nullptr, json::value(cost.to_string()));
  record_change(e, "reference_type", nullptr, json::value(m_.reference_type));
  record_change(e, "reference_id", nullptr, opt_json(m_.reference_id));
  // The reference number is audited only when one was given.
  if (!m_.reference_number.empty()) record_change(e, "reference_number", nullptr, json::value(m_.reference_number));
  write_audit(db_, e, l_.actor);
  l_.announce("/warehouse/movements/" + std::to_string(id));
  l_.announce("/warehouse/items/" + std::to_string(item_.id));
  return id;
}

Applied Posting::run() {
  // The all-or-nothing write depends on the caller's transaction, so being called outside one is
  // treated as a programming error.
  if (!db_.in_transaction()) throw std::logic_error("apply_movement outside a write transaction");
  const auto& types = movement_types();
  if (std::none_of(types.begin(), types.end(), [&](const auto& t) { return t.first == m_.movement_type; }))
    throw ApiError::validation("movement_type", "Tipo di movimento non valido: " + m_.movement_type + ".");
  {
    // An unregistered origin is a programming error (logic_error), not a validation failure
    // reported to the user.
    std::lock_guard lock(g_reference_mutex);
    if (std::find(g_reference_types.begin(), g_reference_types.end(), m_.reference_type) == g_reference_types.end())
      throw std::logic_error("stock movement with an unregistered origin " + m_.reference_type);
  }
  bool adjustment = m_.movement_type == "ADJUSTMENT";
  // ADJUSTMENT accepts either sign but not zero; every other type needs a quantity above zero.
  if (adjustment ? m_.quantity == Decimal() : m_.quantity <= Decimal())
    throw ApiError::validation("quantity", adjustment ? "La quantità della rettifica non può essere zero."
                                                      : "La quantità deve essere maggiore di zero.");
  // Bounds the quantity on both sides, since adjustments may be negative.
  if (m_.quantity > Decimal::from_int(Decimal::kMaxTyped) || m_.quantity < Decimal::from_int(-Decimal::kMaxTyped))
    throw ApiError::validation("quantity", "La quantità di un movimento non può superare 1.000.000.000.");
  // in is true for IN and for an ADJUSTMENT at or above zero; a negative adjustment is taken from
  // stock like OUT.
  const bool in = incoming(m_.movement_type, m_.quantity);
  const bool transfer = m_.movement_type == "TRANSFER";
  // These checks of the request's shape run before any database access or lock.
  if (!transfer && (m_.destination_warehouse_id || m_.destination_location_id))
    throw ApiError::validation("destination_warehouse_id", "La destinazione vale solo per i trasferimenti.");
  if (in && m_.source_stock_id)
    throw ApiError::validation("location_id", "L'ubicazione di prelievo vale solo per i movimenti in uscita.");
  if (!in && m_.location_id)
    throw ApiError::validation("warehouse_location_id", "L'ubicazione di carico vale solo per i movimenti in entrata.");

  // The event lookup comes right after the lock and before the activity checks, so a repeated
  // event is returned even if the item or a warehouse has since been deactivated.
  lock_item();
  if (auto earlier = earlier_event()) return *earlier;
  if (!item_.active)
    throw ApiError::conflict("L'articolo " + item_.name + " è disattivato: non può ricevere movimenti.");
  Warehouse w = active_warehouse(m_.warehouse_id, "warehouse_id");
  std::optional<Warehouse> dest;
  // A transfer without a destination warehouse stays inside the source warehouse.
  if (transfer) dest = active_warehouse(m_.destination_warehouse_id.value_or(w.id), "destination_warehouse_id");

  // Example: an adjustment of -4 takes 4 from stock.
  const Decimal qty = m_.quantity < Decimal() ? -m_.quantity : m_.quantity;
  // The default cost for a receipt; for outgoing movements it is replaced below by the average
  // cost of what was taken.
  Decimal cost = m_.unit_cost.value_or(item_.unit_cost);
  std::optional<std::int64_t> first_location, dest_location;
  // A non-stock item is recorded with its movement and nothing else.
  if (item_.type != "NON_STOCK") {
    try {
      if (in) {
        Location loc = receiving_location(w, m_.location_id, "warehouse_location_id");
        receive(w, loc, m_.lot_id, qty, cost);
        first_location = loc.id;
      } else {
        std::optional<Location> target;
        bool same_warehouse = transfer && dest->id == w.id;
        if (same_warehouse && !m_.destination_location_id)
          throw ApiError::validation("destination_warehouse_location_id",
                                     "Per un trasferimento nello stesso magazzino scegliere l'ubicazione di destinazione.");
        if (transfer) {
          // The destination is resolved and must accept the item before anything is taken, so a
          // refused destination throws before any stock row changes.
          target = receiving_location(*dest, m_.destination_location_id, "destination_warehouse_location_id");
          dest_location = target->id;
        }
        // The destination location is excluded from the source rows only within one warehouse.
        auto taken = take(w, qty, same_warehouse ? dest_location : std::nullopt);
        // take returns at least one entry here, because qty is above zero and availability was
        // checked.
        first_location = taken.front().location_id;
        Decimal value;
        for (const auto& t : taken) value += -t.quantity * t.unit_cost;
        // Example: 3 taken at 2.00 and 3 at 4.00 give 18 over 6, a movement cost of 3.00.
        cost = value / qty;
        // What leaves a row arrives at the destination with its lot and its cost.
        if (transfer)
          for (const auto& t : taken) receive(*dest, *target, t.lot_id, -t.quantity, t.unit_cost);
      }
    } catch (const std::overflow_error&) {
      // An overflow in the decimal arithmetic of receive or take is reported as a validation error
      // on the quantity.
      throw ApiError::validation("quantity", "Quantità o valore fuori dai limiti.");
    }
    // Recomputed only after stock rows have changed; NON_STOCK items skip it.
    refresh_total();
  }
  // Only transfers pass a destination warehouse.
  std::int64_t id = write_movement(w, dest ? std::optional(dest->id) : std::nullopt, first_location, dest_location, cost);
  auto r = db_.query("SELECT number FROM warehouse_movement WHERE id = ?", {id});
  return Applied{id, r.first().text(0), false};
}

}  // namespace

// Built once on first call and shared afterwards.
const std::vector<std::pair<std::string, std::string>>& movement_types() {
  static const std::vector<std::pair<std::string, std::string>> types = {
      {"IN", "Carico"}, {"OUT", "Scarico"}, {"TRANSFER", "Trasferimento"}, {"ADJUSTMENT", "Rettifica"}};
  return types;
}

const std::vector<std::string>& reference_types() {
  std::lock_guard lock(g_reference_mutex);
  return g_reference_types;
}

// Registering a code that is already present does nothing.
void add_reference_type(std::string code) {
  std::lock_guard lock(g_reference_mutex);
  if (std::find(g_reference_types.begin(), g_reference_types.end(), code) == g_reference_types.end())
    g_reference_types.push_back(std::move(code));
}

bool incoming(std::string_view type, Decimal quantity) {
  // A zero adjustment counts as incoming here, but run rejects zero before this matters.
  return type == "IN" || (type == "ADJUSTMENT" && quantity >= Decimal());
}

bool accepts(bool active, bool allow_mixed, const std::vector<std::int64_t>& occupants, std::int64_t item_id) {
  if (!active) return false;
  // An empty occupant list satisfies all_of, so an active empty location accepts any item.
  return allow_mixed || std::all_of(occupants.begin(), occupants.end(), [&](std::int64_t o) { return o == item_id; });
}

// Each call gets a fresh Posting, so no state carries over between movements.
Applied apply_movement(Ledger& ledger, const Movement& m) { return Posting(ledger, m).run(); }

std::string quantity_text(Decimal q) { return number_text(q); }

}  // namespace keldra::stock
