#pragma once
// What the files of the purchasing module share: its three document kinds on the shared
// document service, their choice lists, and the rules the conversions and the supplier
// profiles apply.
#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <vector>

#include "modules/sales/document_routes.hpp"

namespace keldra {
class DemoSeed;
class RequestContext;
class Router;
struct Services;
}  // namespace keldra

namespace keldra::purchasing {

using docs::Choices;
using docs::DocumentKind;

// ---- documents.cpp
const DocumentKind& request_kind();
const DocumentKind& quote_kind();
const DocumentKind& order_kind();
const Choices& request_statuses();
const Choices& quote_statuses();
const Choices& order_statuses();
const Choices& priorities();
const Choices& units_of_measure();
std::string label_in(const Choices& list, std::string_view code);
std::string today();
// Order states that still wait for goods.
const std::vector<std::string>& awaiting_states();
// Registers the three kinds' collections and shared routes.
void register_documents(Router& router);

// ---- suppliers.cpp
// The profile of a supplier resource, when it has one: what new documents take as defaults.
struct SupplierDefaults {
  std::optional<std::int64_t> payment_method_id, payment_term_id;
  std::string vat_regime;
};
std::optional<SupplierDefaults> supplier_defaults(RequestContext& ctx, std::int64_t resource_id);
void register_supplier_routes(Router& router);
// Who reads supplier profiles outside their routes (history_visibility.cpp).
void register_record_readers();

// ---- conversions.cpp: approval, conversions, comparison, work orders and reorder.
void register_conversion_routes(Router& router);

// ---- document_pdf.cpp
void register_printables(Services& services);

// ---- demo.cpp
void seed_demo(DemoSeed& seed);

}  // namespace keldra::purchasing
