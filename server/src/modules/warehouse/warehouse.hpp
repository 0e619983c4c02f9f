#pragma once
// What the files of the warehouse module share: its collections, the checks they have in common
// and the stock ledger a request posts movements through.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/stock_movements.hpp"
#include "resource/collection.hpp"

namespace keldra {
class DemoSeed;
class RequestContext;
class Router;
struct Services;
}  // namespace keldra

namespace keldra::warehouse {

using resource::Collection;

struct Catalogue {
  std::shared_ptr<Collection> categories;
  std::shared_ptr<Collection> warehouses;
  std::shared_ptr<Collection> locations;
  std::shared_ptr<Collection> items;
  std::shared_ptr<Collection> stock;
  std::shared_ptr<Collection> movements;
};

using Choices = std::vector<std::pair<std::string, std::string>>;

// items.cpp
const Choices& item_types();
const Choices& expense_types();
const Choices& warehouse_roles();
std::shared_ptr<Collection> category_collection();
std::shared_ptr<Collection> warehouse_collection();
std::shared_ptr<Collection> item_collection();
void register_item_routes(Router& router, const Catalogue& catalogue);

// stock.cpp
std::shared_ptr<Collection> location_collection();
std::shared_ptr<Collection> stock_collection();
std::shared_ptr<Collection> movement_collection();
void register_movement_routes(Router& router, const Catalogue& catalogue);

// The ledger of the calling request: its transaction, company, author and announcements.
stock::Ledger ledger_of(RequestContext& ctx);

// warehouse_imports.cpp, item_sheet.cpp
void register_warehouse_imports(Services& services, const Catalogue& catalogue);
void register_item_printable(Services& services);
void register_warehouse_label_sources(Services& services);

// Throws a validation error on `field` unless `id` names a record of `table` in the company.
void require_own(RequestContext& ctx, const char* table, std::int64_t id, std::string_view field,
                 const std::string& message);
// A decimal as a body sends it (text with point or comma, or a number) or a record holds it.
std::optional<Decimal> decimal_in(const boost::json::value& v);
// The text of a stored or body value, "" for null.
std::string text_of(const boost::json::object& values, std::string_view field);

void seed_demo(DemoSeed& seed);

}  // namespace keldra::warehouse
