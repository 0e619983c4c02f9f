// Purchase requests, supplier quotes and purchase orders as kinds of the document service: their
// life cycles, the defaults of their lines (the item's cost and unit), the supplier profile's
// defaults on new documents, and the members their details add.
#include <algorithm>
#include <boost/json.hpp>
#include <cctype>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "http/router.hpp"
#include "modules/purchasing/purchasing.hpp"
#include "modules/sales/sales.hpp"
#include "request/body.hpp"
#include "request/context.hpp"
#include "resource/values.hpp"

namespace keldra::purchasing {
namespace {

namespace json = boost::json;
using resource::Field;
using resource::FieldType;

using body::text_of;

// A field counts as blank when it is absent, null, or a string that is empty after trimming. A
// number or a boolean is never blank, so a unit_price of 0 sent as a number is kept.
bool blank(const json::object& values, std::string_view field) {
  auto it = values.find(field);
  if (it == values.end() || it->value().is_null()) return true;
  return it->value().is_string() && resource::trimmed(it->value().as_string()).empty();
}

// Starts from the sales family and changes only the party, the labels and the price expressions.
// Lines added from components and services therefore take purchase costs instead of selling
// prices.
docs::Family purchasing_family() {
  docs::Family f = sales::sales_family();
  f.app = "purchasing";
  f.party_type = "RTYPE004";
  f.party_label = "fornitore";
  f.party_mismatch = "Il fornitore scelto non è una risorsa di tipo Supplier dell'anagrafica.";
  f.documents_label = "documenti d'acquisto";
  // What buying it costs: the component's own cost, else its item's.
  f.component_price = "COALESCE(c.unit_cost, i.unit_cost, 0)";
  f.service_price = "s.cost";
  return f;
}

// The label lambda keeps a reference to `statuses`. Callers pass the static lists from the
// *_statuses() functions, which outlive the machine. States follow the list's order.
states::Machine machine_of(const std::string& table, const std::string& model, const Choices& statuses) {
  states::Machine m;
  m.table = table;
  m.repr_column = "number";
  m.app = "purchasing";
  m.model = model;
  m.label = [&statuses](std::string_view code) { return label_in(statuses, code); };
  for (const auto& [code, label] : statuses) m.states.push_back(code);
  return m;
}

// The line table is the header table plus "_line", so "purchasing_quote" gets
// "purchasing_quote_line". The extra columns are line columns beyond the core set.
void fill_kind(DocumentKind& k, const char* name, const char* table, const char* parent, const char* series,
               const char* pattern) {
  k.core.name = name;
  k.core.table = table;
  k.core.line_table = std::string(table) + "_line";
  k.core.line_parent = parent;
  k.core.number_column = "number";
  k.core.series = series;
  k.core.number_pattern = pattern;
  k.core.party = "supplier";
  k.core.regime = sales::regime_of;
  k.core.extra_line_columns = {"unit_of_measure", "needed_by", "asset_id", "workorder_component_id",
                               "workorder_service_id"};
  k.family = purchasing_family();
}

// Leaving the draft needs a supplier and something to buy.
void require_supplier_and_lines(states::Caller& c, const DocumentKind& k, const states::Record& r) {
  // A supplier name of only spaces counts as missing.
  auto row = c.db.query("SELECT supplier_name FROM " + k.core.table + " WHERE id = ?", {r.id});
  if (resource::trimmed(row.first().text(0)).empty())
    throw ApiError::conflict("Indicare il fornitore prima di far uscire " + r.repr + " dalla bozza.");
  // DESCRIPTION lines do not count, so a document holding only text lines cannot leave DRAFT.
  auto lines = c.db.query("SELECT COUNT(*) FROM " + k.core.line_table + " WHERE " + k.core.line_parent +
                              " = ? AND line_type <> 'DESCRIPTION'",
                          {r.id});
  if (lines.first().integer(0) == 0) throw ApiError::conflict(r.repr + " non ha righe.");
}

// Every purchase document has a title (the forms mark it as required); an edit that leaves it
// out keeps the one it has.
void require_title(const json::object& values, const json::object* before) {
  // On create the title is always checked. On edit it is checked only when sent, so a PUT without
  // a title passes and one with "  " fails.
  if ((!before || values.contains("title")) && blank(values, "title"))
    throw ApiError::validation("title", "Il campo \"Titolo\" è obbligatorio.");
}

// Whether a line may name `unit`: "PZ" or one of the company's units of measure (letter case aside).
bool known_unit(RequestContext& ctx, const std::string& unit) {
  // "PZ" is accepted without a lookup. Other units are compared with the upper-cased symbols, and
  // line_defaults has already upper-cased the unit.
  if (unit == "PZ") return true;
  return !ctx.db()
              .query("SELECT 1 FROM asset_um WHERE company_id = ? AND UPPER(symbol) = ?", {ctx.company_id(), unit})
              .empty();
}

// The line's unit and price when the editor left them to the server: the item's unit symbol in
// upper case (else "PZ") and the item's cost. What is bought is never a negative quantity.
void line_defaults(RequestContext& ctx, json::object& values, const json::object* before) {
  // On edit, a body without item_id uses the line's stored item, so the defaults follow the item
  // already on the line.
  const json::value* item = nullptr;
  if (auto it = values.find("item_id"); it != values.end())
    item = &it->value();
  else if (before)
    item = &before->at("item_id");
  std::optional<db::Result> row;
  // The item is looked up only when its id is an integer and it belongs to the caller's company.
  // Otherwise have_item stays false.
  if (item && item->is_int64())
    row = ctx.db().query(
        "SELECT i.unit_cost, COALESCE(u.symbol, '') FROM warehouse_item i LEFT JOIN asset_um u ON u.id = "
        "i.unit_of_measure_id WHERE i.id = ? AND i.company_id = ?",
        {item->as_int64(), ctx.company_id()});
  bool have_item = row && !row->empty();
  // The unit is worked out on create or when the edit sends one. A sent " kg " becomes "KG". A
  // blank unit takes the item's symbol upper-cased, and with no item or no symbol it becomes "PZ".
  if (!before || values.contains("unit_of_measure")) {
    std::string unit = blank(values, "unit_of_measure") ? std::string() : text_of(values, "unit_of_measure");
    if (unit.empty() && have_item) unit = row->first().text(1);
    unit = resource::trimmed(unit);
    std::transform(unit.begin(), unit.end(), unit.begin(), [](unsigned char c) { return std::toupper(c); });
    if (unit.empty()) unit = "PZ";
    // Twenty characters matches the UM field's max length in line_fields.
    if (unit.size() > 20) throw ApiError::validation("unit_of_measure", "Unità di misura troppo lunga.");
    // An edit that resends the unit the line already has skips the lookup. A unit since removed
    // from the company's list is therefore kept rather than rejected.
    bool unchanged =
        before && before->contains("unit_of_measure") && before->at("unit_of_measure") == json::value(unit);
    if (!unchanged && !known_unit(ctx, unit))
      throw ApiError::validation(
          "unit_of_measure", "Unità di misura sconosciuta: " + unit + ". Scegliere PZ o una delle unità di misura.");
    values["unit_of_measure"] = unit;
  }
  // Only negative quantities are refused here. A number is serialized and normalized before
  // parsing, and a value that does not parse is not rejected at this step.
  if (auto it = values.find("quantity"); it != values.end()) {
    const json::value& q = it->value();
    std::optional<Decimal> d;
    if (q.is_string())
      d = Decimal::parse(q.as_string());
    else if (q.is_number())
      d = Decimal::parse(resource::plain_number(json::serialize(q)));
    if (d && *d < Decimal()) throw ApiError::validation("quantity", "La quantità non può essere negativa.");
  }
  bool price_sent = values.contains("unit_price");
  // On create, or when an edit sends a blank price, the item's cost is used. With no item, or a
  // cost that does not parse, the price is "0". An edit that omits the price keeps the stored one.
  if ((!before || price_sent) && blank(values, "unit_price")) {
    values["unit_price"] =
        have_item ? Decimal::from_db(row->first().text(0)).value_or(Decimal()).to_string() : std::string("0");
  }
}

// New documents with a supplier take its profile's payment and VAT defaults where the body left
// them empty.
void supplier_profile_defaults(RequestContext& ctx, json::object& values) {
  // Only an integer supplier id is looked up. With no profile nothing changes, and values already
  // in the body always win.
  auto it = values.find("supplier_resource_id");
  if (it == values.end() || !it->value().is_int64()) return;
  auto d = supplier_defaults(ctx, it->value().as_int64());
  if (!d) return;
  if (blank(values, "payment_method_id") && d->payment_method_id) values["payment_method_id"] = *d->payment_method_id;
  if (blank(values, "payment_term_id") && d->payment_term_id) values["payment_term_id"] = *d->payment_term_id;
  if (blank(values, "vat_regime") && !d->vat_regime.empty()) values["vat_regime"] = d->vat_regime;
}

// `where` is appended after the company and not-deleted filters. `params` must therefore start
// with the company id, followed by the values for where's placeholders. Amounts that do not parse
// become 0.
json::array quote_rows(RequestContext& ctx, const std::string& where, db::Params params) {
  json::array out;
  ctx.db().each(
      "SELECT id, number, supplier_name, revision, status, issue_date, validity_date, subtotal, total_with_vat, "
      "supplier_resource_id FROM purchasing_quote WHERE company_id = ? AND deleted_at IS NULL AND " +
          where + " ORDER BY number, revision, id",
      params, [&](const db::RowView& r) {
        out.push_back({{"id", r.integer(0)},
                       {"number", r.text(1)},
                       {"supplier_name", r.text(2)},
                       {"revision", r.integer(3)},
                       {"status", r.text(4)},
                       {"issue_date", r.is_null(5) ? json::value(nullptr) : json::value(r.text(5))},
                       {"validity_date", r.is_null(6) ? json::value(nullptr) : json::value(r.text(6))},
                       {"subtotal", Decimal::from_db(r.text(7)).value_or(Decimal()).to_double()},
                       {"total_with_vat", Decimal::from_db(r.text(8)).value_or(Decimal()).to_double()},
                       {"supplier_resource_id", r.is_null(9) ? json::value(nullptr) : json::value(r.integer(9))}});
      });
  return out;
}

// The computed columns are correlated subqueries on the line table's name. The work order number
// comes from the linked component's work order, else from the linked service's.
std::vector<Field> line_fields(const DocumentKind& k) {
  const std::string t = k.core.line_table;
  return {
      Field::text("unit_of_measure", "UM").with_max_length(20),
      Field::date("needed_by", "Entro").mark_nullable(),
      Field::integer("asset_id", "Asset")
          .mark_nullable()
          .references("asset_asset", "L'asset è in {n} righe di documenti d'acquisto.")
          .when_not_found("Asset non trovato."),
      Field::computed_from("asset_code", "Asset", FieldType::kText,
                           "(SELECT k.code_id FROM asset_asset a JOIN asset_code k ON k.id = a.code_id WHERE a.id = " +
                               t + ".asset_id)"),
      Field::computed_from("item_stock", "Giacenza", FieldType::kDecimal,
                           "(SELECT i.total_stock FROM warehouse_item i WHERE i.id = " + t + ".item_id)"),
      Field::computed_from(
          "workorder_number", "WorkOrder", FieldType::kText,
          "COALESCE((SELECT w.number FROM workorder_component c JOIN workorder_workorder w ON w.id = c.workorder_id "
          "WHERE c.id = " +
              t +
              ".workorder_component_id), (SELECT w.number FROM workorder_service s JOIN workorder_workorder w ON "
              "w.id = s.workorder_id WHERE s.id = " +
              t + ".workorder_service_id))"),
  };
}

// ---- requests

void make_request_kind(DocumentKind& k) {
  // Numbers follow the "RDA-{year}.{nnnn}" pattern of the "purchasing.request" series.
  fill_kind(k, "request", "purchasing_request", "request_id", "purchasing.request", "RDA-{year}.{nnnn}");
  k.path = "/purchasing/requests";
  k.permission = "purchasing.request";
  k.model = "PurchaseRequest";
  k.line_model = "PurchaseRequestLine";
  k.label = "Richiesta d'acquisto";
  k.feminine = true;
  k.date_field = "request_date";
  k.print_kind = "purchaserequest";
  k.editable_states = {"DRAFT"};
  // The demo reaches APPROVED and REJECTED through the /approve and /reject commands rather than
  // the /status/ route.
  k.command_only = {"APPROVED", "REJECTED", "ORDERED"};
  states::Machine& m = k.core.machine = machine_of("purchasing_request", "PurchaseRequest", request_statuses());
  // The DRAFT to SUBMITTED guard returns a message instead of throwing. Its line count also leaves
  // out DESCRIPTION lines.
  auto has_lines = [](states::Caller& c, const states::Record& r) -> std::optional<std::string> {
    auto n = c.db.query(
        "SELECT COUNT(*) FROM purchasing_request_line WHERE request_id = ? AND line_type <> 'DESCRIPTION'", {r.id});
    if (n.first().integer(0) == 0) return "La richiesta " + r.repr + " non ha righe.";
    return std::nullopt;
  };
  const std::string approve = "purchasing.request.approve";
  // Each entry lists the from state, the to state, the permission needed (empty for none), a guard
  // returning an optional refusal, and a throwing check. Only approving and rejecting need
  // purchasing.request.approve.
  m.transitions = {
      {"DRAFT", "SUBMITTED", "", has_lines, {}},  {"DRAFT", "CANCELLED", "", {}, {}},
      {"SUBMITTED", "DRAFT", "", {}, {}},         {"SUBMITTED", "APPROVED", approve, {}, {}},
      {"SUBMITTED", "REJECTED", approve, {}, {}}, {"SUBMITTED", "CANCELLED", "", {}, {}},
      {"REJECTED", "DRAFT", "", {}, {}},          {"APPROVED", "ORDERED", "", {}, {}},
      {"APPROVED", "CANCELLED", "", {}, {}},
  };
  k.validate = [](RequestContext& ctx, json::object& values, const json::object* before) {
    require_title(values, before);
    if (!before) {
      // The requester is always the caller, whatever the body says. The name is "first last"
      // trimmed, falling back to the username from the row. With no user row it is the context's
      // username.
      values["requester_id"] = ctx.user().id;
      auto u = ctx.db().query("SELECT first_name, last_name, username FROM users WHERE id = ?", {ctx.user().id});
      std::string name =
          u.empty() ? ctx.user().username : resource::trimmed(u.first().text(0) + " " + u.first().text(1));
      values["requester_name"] = name.empty() && !u.empty() ? u.first().text(2) : name;
    }
    // An empty priority becomes MEDIUM. label_in returns the code itself when it is unknown, so
    // "CRITICAL" maps to "CRITICAL" and is refused, while "HIGH" maps to "Alta".
    if (values.contains("priority")) {
      std::string p = text_of(values, "priority");
      if (p.empty()) p = "MEDIUM";
      if (label_in(priorities(), p) == p)
        throw ApiError::validation("priority", "Priorità non valida: LOW, MEDIUM, HIGH o URGENT.");
      values["priority"] = p;
    }
  };
  k.validate_line = line_defaults;
  k.extend_detail = [](RequestContext& ctx, json::object& d, const json::object& header) {
    bool deleted = header.at("deleted").as_bool();
    // Approvable only when the request is not deleted, is SUBMITTED and the caller may approve.
    // The quotes list needs quote read rights and is otherwise empty.
    d["approvable"] = !deleted && text_of(header, "status") == "SUBMITTED" && ctx.can("purchasing.request.approve");
    d["quotes"] = ctx.can("purchasing.quote.read")
                      ? quote_rows(ctx, "purchase_request_id = ?", {ctx.company_id(), header.at("id").as_int64()})
                      : json::array{};
  };
  std::vector<Field> own = {
      Field::date("request_date", "Data richiesta").mark_sortable().mark_required(),
      Field::date("needed_by", "Necessaria entro").mark_nullable(),
      Field::text("priority", "Priorità").with_default("MEDIUM").with_max_length(20).mark_filterable(),
      Field::integer("asset_id", "Asset")
          .mark_nullable()
          .references("asset_asset", "L'asset è indicato in {n} richieste d'acquisto.")
          .when_not_found("Asset non trovato."),
      Field::integer("requester_id", "Richiedente").mark_read_only().mark_nullable(),
      Field::text("requester_name", "Richiedente").mark_read_only().mark_searchable(),
      Field::text("decided_by_name", "Deciso da").mark_read_only(),
      Field::text("decided_at", "Deciso il").mark_read_only().mark_nullable(),
      Field::text("decision_notes", "Nota della decisione").mark_read_only(),
      Field::text("supplier_reference", "Riferimento fornitore").with_max_length(200),
      Field::text("source", "Origine").mark_read_only().mark_filterable(),
      Field::computed_from(
          "lines_count", "Righe", FieldType::kInteger,
          "(SELECT COUNT(*) FROM purchasing_request_line l WHERE l.request_id = purchasing_request.id)"),
  };
  docs::build_collections(k, std::move(own), line_fields(k));
}

// ---- quotes

void make_quote_kind(DocumentKind& k) {
  // Quote lines are copied from request lines, which is the source kind, and they record the
  // origin in request_line_id.
  fill_kind(k, "quote", "purchasing_quote", "quote_id", "purchasing.quote", "OFF-{year}.{nnnn}");
  k.core.source_line_column = "request_line_id";
  k.core.source_kind = "request";
  // Revisions and orders keep the request line a quote line answers.
  k.core.extra_line_columns.push_back("request_line_id");
  k.path = "/purchasing/quotes";
  k.permission = "purchasing.quote";
  k.model = "PurchaseQuote";
  k.line_model = "PurchaseQuoteLine";
  k.label = "Offerta fornitore";
  k.feminine = true;
  k.date_field = "issue_date";
  k.print_kind = "purchasequote";
  // Quotes stay editable until they are accepted, rejected, expired or cancelled.
  k.editable_states = {"DRAFT", "REQUESTED", "RECEIVED"};
  states::Machine& m = k.core.machine = machine_of("purchasing_quote", "PurchaseQuote", quote_statuses());
  // The supplier-and-lines check runs whichever way the quote leaves DRAFT.
  auto leave_draft = [](states::Caller& c, const states::Record& r) { require_supplier_and_lines(c, quote_kind(), r); };
  // An accepted quote that became an order stays accepted.
  auto no_order = [](states::Caller& c, const states::Record& r) -> std::optional<std::string> {
    auto o = c.db.query("SELECT number FROM purchasing_order WHERE quote_id = ? AND deleted_at IS NULL", {r.id});
    if (!o.empty()) return "L'offerta è diventata l'ordine " + o.first().text(0) + ".";
    return std::nullopt;
  };
  // CANCELLED has no way out. ACCEPTED can only return to RECEIVED, and only through the no_order
  // guard.
  m.transitions = {
      {"DRAFT", "REQUESTED", "", {}, leave_draft}, {"DRAFT", "RECEIVED", "", {}, leave_draft},
      {"DRAFT", "REJECTED", "", {}, {}},           {"DRAFT", "CANCELLED", "", {}, {}},
      {"REQUESTED", "RECEIVED", "", {}, {}},       {"REQUESTED", "REJECTED", "", {}, {}},
      {"REQUESTED", "DRAFT", "", {}, {}},          {"REQUESTED", "CANCELLED", "", {}, {}},
      {"RECEIVED", "ACCEPTED", "", {}, {}},        {"RECEIVED", "REJECTED", "", {}, {}},
      {"RECEIVED", "EXPIRED", "", {}, {}},         {"RECEIVED", "CANCELLED", "", {}, {}},
      {"EXPIRED", "RECEIVED", "", {}, {}},         {"EXPIRED", "REJECTED", "", {}, {}},
      {"EXPIRED", "CANCELLED", "", {}, {}},        {"REJECTED", "RECEIVED", "", {}, {}},
      {"ACCEPTED", "RECEIVED", "", no_order, {}},
  };
  k.validate = [](RequestContext& ctx, json::object& values, const json::object* before) {
    require_title(values, before);
    if (!before) {
      // A new quote starts as revision 0 unless the body sets one, and it is always marked as the
      // latest.
      if (!values.contains("revision")) values["revision"] = 0;
      values["is_latest"] = true;
      supplier_profile_defaults(ctx, values);
    }
  };
  k.validate_line = line_defaults;
  k.extend_detail = [](RequestContext& ctx, json::object& d, const json::object& header) {
    std::int64_t id = header.at("id").as_int64();
    // The first revision has no root_quote_id, so its own id is the root. The revisions list takes
    // the root plus every quote pointing to it, including this one.
    std::int64_t root = header.at("root_quote_id").is_int64() ? header.at("root_quote_id").as_int64() : id;
    d["revisions"] = quote_rows(ctx, "(id = ? OR root_quote_id = ?)", {ctx.company_id(), root, root});
    const auto& request = header.at("purchase_request_id");
    // Lists the latest revisions of other suppliers' quotes for the same request. The COALESCE
    // leaves out this quote's own revision chain. Viewing A2, a revision of A, lists B but neither
    // A nor A2.
    d["competitors"] =
        request.is_int64()
            ? quote_rows(
                  ctx, "purchase_request_id = ? AND is_latest = TRUE AND id <> ? AND COALESCE(root_quote_id, id) <> ?",
                  {ctx.company_id(), request.as_int64(), id, root})
            : json::array{};
  };
  std::vector<Field> own = {
      Field::date("issue_date", "Data offerta").mark_sortable().mark_required(),
      Field::date("validity_date", "Validità").mark_nullable(),
      Field::text("supplier_reference", "Rif. offerta fornitore").mark_searchable().with_max_length(200),
      Field::integer("purchase_request_id", "Richiesta")
          .mark_nullable()
          .mark_filterable()
          .references("purchasing_request", "La richiesta è all'origine di {n} offerte.")
          .when_not_found("Richiesta d'acquisto non trovata."),
      Field::computed_from(
          "request_number", "Richiesta", FieldType::kText,
          "(SELECT r.number FROM purchasing_request r WHERE r.id = purchasing_quote.purchase_request_id)"),
      Field::integer("revision", "Revisione").mark_read_only(),
      Field::integer("root_quote_id", "Prima revisione").mark_read_only().mark_nullable(),
      Field::computed_from("root_number", "Prima revisione", FieldType::kText,
                           "(SELECT r.number FROM purchasing_quote r WHERE r.id = purchasing_quote.root_quote_id)"),
      Field::boolean("is_latest", "Ultima revisione").mark_read_only(),
  };
  auto lines = line_fields(k);
  lines.push_back(Field::integer("request_line_id", "Riga di richiesta").mark_read_only().mark_nullable());
  docs::build_collections(k, std::move(own), std::move(lines));
  // Expired: the validity has passed (business time zone) while the quote still waits for an
  // answer; computed on every read, lists included.
  k.headers->decorate = [](RequestContext&, json::array& records) {
    // The check is strict: a validity equal to today is not yet expired. Accepted, rejected and
    // cancelled quotes never show as expired.
    std::string now = today();
    for (auto& v : records) {
      auto& q = v.as_object();
      std::string validity = text_of(q, "validity_date"), status = text_of(q, "status");
      q["is_expired"] =
          !validity.empty() && validity < now && (status == "DRAFT" || status == "REQUESTED" || status == "RECEIVED");
    }
  };
  // The list filter keeps only each chain's latest revision.
  k.headers->filters = {{"only_latest", "purchasing_quote.is_latest = TRUE", true}};
  // Deleting the latest revision makes the one before it the latest again.
  k.headers->after_delete = [](RequestContext& ctx, const json::object& q) {
    // Deleting an older revision changes nothing. Otherwise the highest remaining non-deleted
    // revision of the chain becomes the latest. If none remains, no row is updated.
    if (!q.at("is_latest").as_bool()) return;
    std::int64_t root = q.at("root_quote_id").is_int64() ? q.at("root_quote_id").as_int64() : q.at("id").as_int64();
    auto prev = ctx.db().query(
        "SELECT id FROM purchasing_quote WHERE company_id = ? AND (id = ? OR root_quote_id = ?) AND deleted_at IS "
        "NULL ORDER BY revision DESC LIMIT 1",
        {ctx.company_id(), root, root});
    if (!prev.empty())
      ctx.db().query("UPDATE purchasing_quote SET is_latest = TRUE WHERE id = ?", {prev.first().integer(0)});
  };
}

// ---- orders

void make_order_kind(DocumentKind& k) {
  // Order lines come mainly from quote lines and can also come from request lines, which is why
  // request_line_id is stored.
  fill_kind(k, "order", "purchasing_order", "order_id", "purchasing.order", "ODA-{year}.{nnnn}");
  k.core.source_line_column = "quote_line_id";
  k.core.source_kind = "quote";
  k.core.more_sources = {{"request", "request_line_id"}};
  k.core.extra_line_columns.push_back("request_line_id");
  k.path = "/purchasing/orders";
  k.permission = "purchasing.purchaseorder";
  k.model = "PurchaseOrder";
  k.line_model = "PurchaseOrderLine";
  k.label = "Ordine d'acquisto";
  k.date_field = "order_date";
  k.print_kind = "purchaseorder";
  // Orders stay editable while SENT, before the supplier confirms.
  k.editable_states = {"DRAFT", "SENT"};
  // Reached by goods receipts only.
  k.command_only = {"PARTIALLY_RECEIVED"};
  states::Machine& m = k.core.machine = machine_of("purchasing_order", "PurchaseOrder", order_statuses());
  auto leave_draft = [](states::Caller& c, const states::Record& r) { require_supplier_and_lines(c, order_kind(), r); };
  // Once any line has received goods, the order cannot go back to DRAFT or SENT, nor be cancelled.
  auto nothing_received = [](states::Caller& c, const states::Record& r) -> std::optional<std::string> {
    auto n =
        c.db.query("SELECT COUNT(*) FROM purchasing_order_line WHERE order_id = ? AND quantity_received > 0", {r.id});
    if (n.first().integer(0) > 0) return "Sull'ordine " + r.repr + " è già stata ricevuta merce.";
    return std::nullopt;
  };
  // PARTIALLY_RECEIVED can only move on to RECEIVED, so a partly received order can no longer be
  // cancelled.
  m.transitions = {
      {"DRAFT", "SENT", "", {}, leave_draft},
      {"DRAFT", "CANCELLED", "", {}, {}},
      {"SENT", "CONFIRMED", "", {}, {}},
      {"SENT", "DRAFT", "", nothing_received, {}},
      {"SENT", "CANCELLED", "", nothing_received, {}},
      {"CONFIRMED", "RECEIVED", "", {}, {}},
      {"CONFIRMED", "SENT", "", nothing_received, {}},
      {"CONFIRMED", "CANCELLED", "", nothing_received, {}},
      {"PARTIALLY_RECEIVED", "RECEIVED", "", {}, {}},
  };
  k.validate = [](RequestContext& ctx, json::object& values, const json::object* before) {
    require_title(values, before);
    if (!before) supplier_profile_defaults(ctx, values);
  };
  k.validate_line = line_defaults;
  k.extend_detail = [](RequestContext&, json::object& d, const json::object& header) {
    // Receivable when the order is not deleted, awaits goods and has received less than it
    // ordered. With 400 ordered and 150 received this is true, and with 400 received it is false.
    const auto& awaiting = awaiting_states();
    std::string status = text_of(header, "status");
    double ordered = header.at("quantity_ordered").is_null() ? 0 : header.at("quantity_ordered").to_number<double>();
    double received = header.at("quantity_received").is_null() ? 0 : header.at("quantity_received").to_number<double>();
    d["receivable"] = !header.at("deleted").as_bool() &&
                      std::find(awaiting.begin(), awaiting.end(), status) != awaiting.end() && received < ordered;
  };
  // Sums one line column as NUMERIC over the order's non-description lines, giving 0 when there
  // are none.
  const std::string sum_of =
      "(SELECT COALESCE(SUM(CAST(l.{col} AS NUMERIC)), 0) FROM purchasing_order_line l WHERE "
      "l.order_id = purchasing_order.id AND l.line_type <> 'DESCRIPTION')";
  auto sum = [&](const char* col) {
    std::string s = sum_of;
    // Replaces the five-character "{col}" placeholder with the column name.
    s.replace(s.find("{col}"), 5, col);
    return s;
  };
  std::vector<Field> own = {
      Field::date("order_date", "Data ordine").mark_sortable().mark_required(),
      Field::date("expected_date", "Consegna prevista").mark_nullable(),
      Field::text("supplier_reference", "Conferma fornitore").mark_searchable().with_max_length(200),
      Field::integer("destination_warehouse_id", "Magazzino destinazione")
          .mark_nullable()
          .references("warehouse_warehouse", "Il magazzino è la destinazione di {n} ordini d'acquisto.")
          .when_not_found("Magazzino non trovato."),
      Field::integer("destination_asset_id", "Asset destinazione")
          .mark_nullable()
          .references("asset_asset", "L'asset è la destinazione di {n} ordini d'acquisto.")
          .when_not_found("Asset non trovato."),
      Field::integer("quote_id", "Offerta")
          .mark_nullable()
          .references("purchasing_quote", "L'offerta è all'origine di {n} ordini.")
          .when_not_found("Offerta non trovata."),
      Field::integer("purchase_request_id", "Richiesta")
          .mark_nullable()
          .mark_filterable()
          .references("purchasing_request", "La richiesta è all'origine di {n} ordini.")
          .when_not_found("Richiesta d'acquisto non trovata."),
      Field::computed_from(
          "request_number", "Richiesta", FieldType::kText,
          "(SELECT r.number FROM purchasing_request r WHERE r.id = purchasing_order.purchase_request_id)"),
      Field::computed_from("quote_number", "Offerta", FieldType::kText,
                           "(SELECT q.number FROM purchasing_quote q WHERE q.id = purchasing_order.quote_id)"),
      Field::computed_from("quantity_ordered", "Quantità ordinata", FieldType::kDecimal, sum("quantity")),
      Field::computed_from("quantity_received", "Quantità ricevuta", FieldType::kDecimal, sum("quantity_received")),
  };
  auto lines = line_fields(k);
  lines.push_back(Field::decimal("quantity_received", "Ricevuta").mark_read_only());
  lines.push_back(Field::integer("request_line_id", "Riga di richiesta").mark_read_only().mark_nullable());
  docs::build_collections(k, std::move(own), std::move(lines));
  // These three states must match awaiting_states(), which the detail and the overdue flag use.
  k.headers->filters = {{"awaiting", "purchasing_order.status IN ('SENT', 'CONFIRMED', 'PARTIALLY_RECEIVED')", true}};
  // Overdue: the expected date has passed (business time zone) and goods are still awaited.
  k.headers->decorate = [](RequestContext&, json::array& records) {
    // Strict comparison again: an order due today is not overdue. Deleted orders are never
    // flagged.
    std::string now = today();
    const auto& awaiting = awaiting_states();
    for (auto& v : records) {
      auto& o = v.as_object();
      std::string expected = text_of(o, "expected_date"), status = text_of(o, "status");
      o["is_overdue"] = !expected.empty() && expected < now &&
                        std::find(awaiting.begin(), awaiting.end(), status) != awaiting.end() &&
                        !o.at("deleted").as_bool();
    }
  };
  // An order that goods were received against stays: its receipts refer to it.
  k.headers->before_delete = [](RequestContext& ctx, const json::object& o) {
    // Refuses the delete when any line has a received quantity above zero.
    auto n = ctx.db().query("SELECT COUNT(*) FROM purchasing_order_line WHERE order_id = ? AND quantity_received > 0",
                            {o.at("id").as_int64()});
    if (n.first().integer(0) > 0)
      throw ApiError::conflict("L'ordine " + text_of(o, "number") + " ha già merce ricevuta: non si elimina.");
  };
}

// The kind is built once, on the first call, through the static initializer, and C++ makes that
// initialization thread-safe. Every call returns the same object, so the stored pointers stay
// valid.
DocumentKind& request_mut() {
  static DocumentKind k;
  static const bool built = (make_request_kind(k), true);
  (void)built;
  return k;
}
DocumentKind& quote_mut() {
  static DocumentKind k;
  static const bool built = (make_quote_kind(k), true);
  (void)built;
  return k;
}
DocumentKind& order_mut() {
  static DocumentKind k;
  static const bool built = (make_order_kind(k), true);
  (void)built;
  return k;
}

}  // namespace

// Unknown codes come back unchanged, which request validation uses to spot an invalid priority.
std::string label_in(const Choices& list, std::string_view code) {
  for (const auto& [c, l] : list)
    if (c == code) return l;
  return std::string(code);
}

// The business day as date text, which the expired and overdue flags compare with.
std::string today() { return local_date(now_unix_millis()); }

const std::vector<std::string>& awaiting_states() {
  static const std::vector<std::string> s = {"SENT", "CONFIRMED", "PARTIALLY_RECEIVED"};
  return s;
}

const Choices& request_statuses() {
  static const Choices list = {{"DRAFT", "Bozza"},        {"SUBMITTED", "Inviata"}, {"APPROVED", "Approvata"},
                               {"REJECTED", "Rifiutata"}, {"ORDERED", "Ordinata"},  {"CANCELLED", "Annullata"}};
  return list;
}

const Choices& quote_statuses() {
  static const Choices list = {{"DRAFT", "Bozza"},        {"REQUESTED", "Richiesta"}, {"RECEIVED", "Ricevuta"},
                               {"ACCEPTED", "Accettata"}, {"REJECTED", "Rifiutata"},  {"EXPIRED", "Scaduta"},
                               {"CANCELLED", "Annullata"}};
  return list;
}

const Choices& order_statuses() {
  static const Choices list = {{"DRAFT", "Bozza"},          {"SENT", "Inviato"},
                               {"CONFIRMED", "Confermato"}, {"PARTIALLY_RECEIVED", "Ricevuto in parte"},
                               {"RECEIVED", "Ricevuto"},    {"CANCELLED", "Annullato"}};
  return list;
}

const Choices& priorities() {
  static const Choices list = {{"LOW", "Bassa"}, {"MEDIUM", "Media"}, {"HIGH", "Alta"}, {"URGENT", "Urgente"}};
  return list;
}

const Choices& units_of_measure() {
  static const Choices list = {{"PZ", "Pezzi"}, {"KG", "Chilogrammi"}, {"M", "Metri"},        {"L", "Litri"},
                               {"H", "Ore"},    {"CF", "Confezioni"},  {"M2", "Metri quadri"}};
  return list;
}

const DocumentKind& request_kind() { return request_mut(); }
const DocumentKind& quote_kind() { return quote_mut(); }
const DocumentKind& order_kind() { return order_mut(); }

// Every kind's list gets the work order condition as an extra where clause. The lambda captures a
// pointer to the static kind, which lives as long as the program.
void register_documents(Router& router) {
  for (DocumentKind* k : {&request_mut(), &quote_mut(), &order_mut()}) {
    const DocumentKind* kp = k;
    k->headers->where = [kp](RequestContext& ctx, std::string& sql, db::Params& params) {
      docs::workorder_condition(ctx, *kp, sql, params);
    };
    resource::register_collection(router, k->headers);
    resource::register_collection(router, k->lines);
    docs::register_document_routes(router, *k);
  }
}

}  // namespace keldra::purchasing
