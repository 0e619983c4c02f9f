#pragma once
// The one way stock changes. Manual movements, imports, inventories, goods receipts, work-order
// use and sales deliveries all post through `apply_movement`, inside the write transaction of the
// business event that causes them: the item is locked, the rows are picked or found, quantities
// and costs change, the movement is numbered and audited, and either all of it is written or none.
// The tables are the warehouse module's; modules that move stock depend on it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/audit.hpp"
#include "core/decimal.hpp"

namespace keldra {
namespace db {
class Connection;
}

namespace stock {

// What a movement needs from the request that posts it.
struct Ledger {
  db::Connection& db;
  std::int64_t company_id;
  AuditActor actor;
  std::string user_name;                      // the movement's author as people read it
  std::function<void(std::string)> announce;  // API path of a changed record ("/warehouse/items/5")
};

struct Movement {
  std::string movement_type;  // IN, OUT, TRANSFER, ADJUSTMENT
  std::int64_t item_id = 0;
  std::int64_t warehouse_id = 0;
  Decimal quantity;  // above zero; below zero only for a downward adjustment
  // Outgoing: the stock row to take from; without it the item's strategy picks (FIFO, LIFO; a
  // MANUAL item takes from its default row only).
  std::optional<std::int64_t> source_stock_id;
  // Incoming: the receiving location; without it the item's default row in the warehouse, else
  // the warehouse's location DEFAULT-01-A (created when missing).
  std::optional<std::int64_t> location_id;
  // Transfers: the destination warehouse (the source one when absent) and location (required
  // inside one warehouse; elsewhere the item's default there, else DEFAULT-01-A).
  std::optional<std::int64_t> destination_warehouse_id;
  std::optional<std::int64_t> destination_location_id;
  std::optional<std::int64_t> lot_id;     // only rows of this lot are taken; receipts go to rows of it
  std::optional<Decimal> unit_cost;       // the value of a receipt; the item's unit cost otherwise
  std::string reference_type = "MANUAL";  // the origin: one of `reference_types()`
  std::optional<std::int64_t> reference_id;
  std::string reference_number;
  std::string notes;
  // The business event that causes the movement ("workorder-component:15"): a second movement
  // for the same event is not made; the first one is returned instead.
  std::string event_key;
};

struct Applied {
  std::int64_t id = 0;
  std::string number;
  bool repeated = false;  // the event had already moved stock: nothing was done now
};

// Movement types as [code, label], in the order forms offer them.
const std::vector<std::pair<std::string, std::string>>& movement_types();
// Origins of movements; a module that moves stock adds its own once, at start.
const std::vector<std::string>& reference_types();
void add_reference_type(std::string code);

// Whether `quantity` of `type` brings stock in (IN, or ADJUSTMENT not below zero).
bool incoming(std::string_view type, Decimal quantity);

// A location accepts an item when it is active, and it allows mixed items or every item placed
// in it is that item (an empty location accepts any item).
bool accepts(bool active, bool allow_mixed, const std::vector<std::int64_t>& occupants, std::int64_t item_id);

// Inside the caller's write transaction. ApiError: 400 for a malformed movement, 404 for a missing
// item, warehouse, location or row, 409 for a refusal of the rules (inactive item or warehouse,
// a location that does not accept the item, "Giacenza insufficiente: …").
Applied apply_movement(Ledger& ledger, const Movement& m);

// Formats a quantity the Italian way, with a decimal comma: "2,5".
std::string quantity_text(Decimal q);

}  // namespace stock
}  // namespace keldra
