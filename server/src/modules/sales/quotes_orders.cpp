// Quotes and sales orders: the first two kinds of the document service. Their life cycles, the
// quote's revisions and expiry, the order's added statuses with deletion and restore, completion
// with the stock-out of its stock lines, and the conversions quote → order and work order →
// quote or order.
#include <algorithm>
#include <boost/json.hpp>

#include "core/added_status_filter.hpp"
#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/services.hpp"
#include "core/stock_movements.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/sales/sales.hpp"
#include "modules/warehouse/warehouse.hpp"
#include "request/body.hpp"
#include "request/context.hpp"
#include "resource/actions.hpp"
#include "resource/values.hpp"

namespace keldra::sales {
namespace {

namespace json = boost::json;
using resource::Field;
using resource::FieldType;

// Returns the label paired with `code`, or the code itself when the list lacks it. Callers rely on
// that echo: `order_conditions` treats "label differs from code" as "code is known", and the order
// machine's label falls back to the added statuses on it.
std::string label_in(const Choices& list, std::string_view code) {
  for (const auto& [c, l] : list)
    if (c == code) return l;
  return std::string(code);
}

using body::text_of;

// Leaving the draft needs a customer: a conversion may not know it yet, a sent document must.
void require_customer(states::Caller& c, const DocumentKind& k, const states::Record& r) {
  // Reads the stored customer name again by id rather than trusting the record in hand, so the
  // check sees what the table holds at transition time. A name that trims to nothing answers 409
  // and the document stays in DRAFT.
  auto row = c.db.query("SELECT customer_name FROM " + k.core.table + " WHERE id = ?", {r.id});
  if (resource::trimmed(row.first().text(0)).empty())
    throw ApiError::conflict("Indicare la ragione sociale del cliente prima di far uscire " + r.repr + " dalla bozza.");
}

// The business-local day, compared as text with `validity_date` in the quote detail. That
// comparison orders days correctly only when both sides share one fixed-width day format.
std::string today() { return local_date(now_unix_millis()); }

// The header fields a conversion carries from one document to another.
json::object carried_header(const json::object& from) {
  // `at` throws on a missing member, so the source must be a full header record as `find_record`
  // returns it, holding every field listed here and every snapshot field.
  json::object out;
  for (const char* f : {"title", "notes", "terms_and_conditions", "vat_regime", "vat_exemption_note", "vat_rate",
                        "payment_method_id", "payment_term_id", "workorder_id"})
    out[f] = from.at(f);
  // A source without a regime was ordinary; the copy stays so rather than take today's default.
  if (out["vat_regime"].is_null()) out["vat_regime"] = "STANDARD";
  // The party snapshot travels with the copy, so `create_document` keeps the source's customer
  // data instead of reading the registry again.
  for (const auto& s : docs::snapshot_fields()) out["customer_" + s] = from.at("customer_" + s);
  return out;
}

// ---- quotes

// Built in place: the collections' hooks keep the kind's address.
void make_quote_kind(DocumentKind& k) {
  k.core.name = "quote";
  k.core.table = "sales_quote";
  k.core.line_table = "sales_quote_line";
  k.core.line_parent = "quote_id";
  k.core.number_column = "quote_number";
  k.core.series = "sales.quote";
  k.core.number_pattern = "QT-{year}.{nnnn}";
  // The party resource of the header is the customer, whose snapshot fields are the `customer_`
  // ones that `carried_header` copies.
  k.core.party = "customer";
  // Maps the header's VAT regime code to whether VAT is charged, split payment and the nature of
  // 0% lines.
  k.core.regime = regime_of;
  // Lines made from a work order's parts and labour keep them.
  k.core.extra_line_columns = {"workorder_component_id", "workorder_service_id"};
  k.family = sales_family();
  k.path = "/sales/quotes";
  k.permission = "sales.quote";
  k.model = "Quote";
  k.line_model = "QuoteLine";
  k.label = "Preventivo";
  k.date_field = "issue_date";
  k.print_kind = "quote";
  // A quote's header and lines change only in DRAFT. A sent quote is reopened for editing through
  // the SENT → DRAFT transition.
  k.editable_states = {"DRAFT"};

  // The machine's own table and repr column give `r.repr`, the number every state message names.
  states::Machine& m = k.core.machine;
  m.table = "sales_quote";
  m.repr_column = "quote_number";
  m.app = "sales";
  m.model = "Quote";
  // An unknown code is shown as itself, through `label_in`.
  m.label = [](std::string_view code) { return label_in(quote_statuses(), code); };
  // The machine's states follow the order of `quote_statuses`.
  for (const auto& [code, label] : quote_statuses()) m.states.push_back(code);
  // The hook calls `quote_kind()` instead of capturing `k`. It runs only at transition time, long
  // after the static kind has been built.
  auto leave_draft = [](states::Caller& c, const states::Record& r) { require_customer(c, quote_kind(), r); };
  // An accepted quote that became an order stays accepted.
  auto no_order = [](states::Caller& c, const states::Record& r) -> std::optional<std::string> {
    auto o = c.db.query("SELECT order_number FROM sales_order WHERE quote_id = ? AND deleted_at IS NULL", {r.id});
    if (!o.empty()) return "Il preventivo è diventato l'ordine " + o.first().text(0) + ".";
    return std::nullopt;
  };
  // CANCELLED has no way out. ACCEPTED can only return to SENT, through `no_order`. EXPIRED and
  // REJECTED lead back to SENT and DRAFT respectively. Only DRAFT → SENT requires the customer
  // name.
  m.transitions = {
      {"DRAFT", "SENT", "", {}, leave_draft}, {"DRAFT", "CANCELLED", "", {}, {}},
      {"SENT", "ACCEPTED", "", {}, {}},       {"SENT", "REJECTED", "", {}, {}},
      {"SENT", "EXPIRED", "", {}, {}},        {"SENT", "DRAFT", "", {}, {}},
      {"SENT", "CANCELLED", "", {}, {}},      {"EXPIRED", "SENT", "", {}, {}},
      {"EXPIRED", "CANCELLED", "", {}, {}},   {"REJECTED", "DRAFT", "", {}, {}},
      {"ACCEPTED", "SENT", "", no_order, {}},
  };

  // On create, `revision` defaults to 0 unless the caller supplied one, as `new_revision` does.
  // Every new quote starts as the latest of its family; `new_revision` clears the flag on the old
  // one before creating.
  k.validate = [](RequestContext& ctx, json::object& values, const json::object* before) {
    if (!before) {
      if (!values.contains("revision")) values["revision"] = 0;
      values["is_latest"] = true;
      // The template fills what the new quote leaves empty.
      if (auto t = values.find("template_id"); t != values.end() && t->value().is_int64()) {
        auto r = ctx.db().query(
            "SELECT notes, terms_and_conditions, corpo_preventivo FROM sales_quote_template WHERE id = ? AND "
            "company_id = ?",
            {t->value().as_int64(), ctx.company_id()});
        if (r.empty()) throw ApiError::validation("template_id", "Modello di preventivo non trovato.");
        // The three names match the SELECT's columns 0, 1 and 2 by position.
        const char* fields[] = {"notes", "terms_and_conditions", "corpo_preventivo"};
        for (std::size_t i = 0; i < 3; ++i)
          if (resource::trimmed(text_of(values, fields[i])).empty()) values[fields[i]] = r.first().text(i);
      }
    } else if (auto t = values.find("template_id");
               t != values.end() && t->value().is_int64() &&
               ctx.db()
                   .query("SELECT 1 FROM sales_quote_template WHERE id = ? AND company_id = ?",
                          {t->value().as_int64(), ctx.company_id()})
                   .empty()) {
      throw ApiError::validation("template_id", "Modello di preventivo non trovato.");
    }
  };
  // The family's root is `root_quote_id`, or the quote's own id when it is the first revision. The
  // revisions list holds every undeleted quote of that family, the shown one included, by
  // revision.
  k.extend_detail = [](RequestContext& ctx, json::object& d, const json::object& header) {
    std::int64_t root =
        header.at("root_quote_id").is_int64() ? header.at("root_quote_id").as_int64() : header.at("id").as_int64();
    json::array revisions;
    ctx.db().each(
        "SELECT id, quote_number, revision, status, issue_date, total_with_vat FROM sales_quote WHERE company_id = ? "
        "AND "
        "(id = ? OR root_quote_id = ?) AND deleted_at IS NULL ORDER BY revision, id",
        {ctx.company_id(), root, root}, [&](const db::RowView& r) {
          revisions.push_back({{"id", r.integer(0)},
                               {"quote_number", r.text(1)},
                               {"revision", r.integer(2)},
                               {"status", r.text(3)},
                               {"issue_date", r.is_null(4) ? json::value(nullptr) : json::value(r.text(4))},
                               {"total_with_vat", Decimal::from_db(r.text(5)).value_or(Decimal()).to_double()}});
        });
    d["revisions"] = std::move(revisions);
    // Expired: the validity has passed, in the business time zone, while the quote still waits
    // for an answer. Only the detail shows it, so lists need not pay for it on every row.
    std::string validity = text_of(header, "validity_date"), status = text_of(header, "status");
    // The detail must already carry a `quote` object, since `as_object` throws otherwise. A
    // validity day before today marks a DRAFT or SENT quote as expired. An ACCEPTED one with the
    // same day does not, and neither does an empty validity.
    d["quote"].as_object()["is_expired"] =
        !validity.empty() && validity < today() && (status == "DRAFT" || status == "SENT");
  };
  // The quote's own header fields, added by `build_collections` to the common ones. `root_number`
  // is read through a subquery on every row that shows it.
  std::vector<Field> own = {
      // Required (a new quote is dated today) so that the list's order is the bare column and
      // walks its index instead of sorting every quote.
      Field::date("issue_date", "Emissione").mark_sortable().mark_required(),
      Field::date("validity_date", "Validità").mark_nullable(),
      Field::integer("template_id", "Modello")
          .mark_nullable()
          .references("sales_quote_template", "Il modello è usato da {n} preventivi.")
          .when_not_found("Modello di preventivo non trovato."),
      Field::text("corpo_preventivo", "Corpo del preventivo").with_max_length(50000),
      Field::integer("revision", "Revisione").mark_read_only(),
      Field::integer("root_quote_id", "Prima revisione").mark_read_only().mark_nullable(),
      Field::computed_from("root_number", "Prima revisione", FieldType::kText,
                           "(SELECT r.quote_number FROM sales_quote r WHERE r.id = sales_quote.root_quote_id)"),
      Field::boolean("is_latest", "Ultima revisione").mark_read_only(),
  };
  // The collections exist only from here on, so the hooks below must be attached after this call.
  build_collections(k, std::move(own));
  auto& c = *k.headers;
  // A list filter restricting the quotes to the latest revision of each family.
  c.filters = {{"only_latest", "sales_quote.is_latest = TRUE", true}};
  // Deleting the latest revision makes the one before it the latest again.
  c.after_delete = [](RequestContext& ctx, const json::object& q) {
    if (!q.at("is_latest").as_bool()) return;
    std::int64_t root = q.at("root_quote_id").is_int64() ? q.at("root_quote_id").as_int64() : q.at("id").as_int64();
    auto prev = ctx.db().query(
        "SELECT id FROM sales_quote WHERE company_id = ? AND (id = ? OR root_quote_id = ?) AND deleted_at IS NULL "
        "ORDER BY "
        "revision DESC LIMIT 1",
        {ctx.company_id(), root, root});
    if (!prev.empty())
      ctx.db().query("UPDATE sales_quote SET is_latest = TRUE WHERE id = ?", {prev.first().integer(0)});
  };
}

// ---- orders

// The stock lines of a completed order leave the chosen warehouse, once: each line's movement is
// keyed by the line, so a reopened and completed again order never issues it a second time.
void stock_out(RequestContext& ctx, const states::Record& r) {
  // Stock-out is opt-in: only a boolean `true` in the transition's body issues stock. Without it
  // the order completes, `stock_out_at` stays null, and a later completion can still issue.
  const json::object& body = ctx.body();
  auto flag = body.find("stock_out");
  if (flag == body.end() || !flag->value().is_bool() || !flag->value().as_bool()) return;
  // The warehouse permission is asked only when stock-out was requested.
  if (!ctx.can("warehouse.movement.create"))
    throw ApiError::forbidden("Permesso negato: lo scarico dal magazzino richiede warehouse.movement.create.");
  // `warehouse_id` may come as an integer or as a string `std::stoll` reads. A string it cannot
  // read leaves the warehouse empty, which the check below turns into a 400.
  auto w = body.find("warehouse_id");
  std::optional<std::int64_t> warehouse;
  if (w != body.end() && w->value().is_int64()) warehouse = w->value().as_int64();
  if (w != body.end() && w->value().is_string()) {
    try {
      warehouse = std::stoll(std::string(w->value().as_string()));
    } catch (const std::exception&) {
    }
  }
  // Zero and negative ids are rejected like a missing one.
  if (!warehouse || *warehouse <= 0)
    throw ApiError::validation("warehouse_id", "Indicare il magazzino di prelievo (\"warehouse_id\").");
  // The warehouse must belong to the caller's company.
  if (ctx.db()
          .query("SELECT 1 FROM warehouse_warehouse WHERE id = ? AND company_id = ?", {*warehouse, ctx.company_id()})
          .empty())
    throw ApiError::validation("warehouse_id", "Magazzino non trovato.");
  // The body and the warehouse are checked before this, so a completion after an earlier issue
  // still needs a valid request even though it then issues nothing.
  auto done = ctx.db().query("SELECT stock_out_at FROM sales_order WHERE id = ?", {r.id});
  if (!done.first().is_null(0)) return;  // issued at an earlier completion

  struct Line {
    std::int64_t id, item;
    std::string quantity, code;
  };
  std::vector<Line> lines;
  // The inner join skips lines without an item. Only STOCK items count, and DESCRIPTION lines
  // never do. Movements follow the lines' order in the document.
  ctx.db().each(
      "SELECT l.id, l.item_id, l.quantity, COALESCE(i.internal_code, i.name) FROM sales_order_line l JOIN "
      "warehouse_item i "
      "ON i.id = l.item_id WHERE l.order_id = ? AND i.item_type = 'STOCK' AND l.line_type <> 'DESCRIPTION' ORDER BY "
      "l.sequence, l.id",
      {r.id}, [&](const db::RowView& row) {
        lines.push_back({row.integer(0), row.integer(1), std::string(row.text(2)), std::string(row.text(3))});
      });
  // One ledger serves every line of the order.
  stock::Ledger ledger = warehouse::ledger_of(ctx);
  for (const auto& l : lines) {
    // An unreadable quantity counts as zero. Zero and negative quantities issue nothing.
    Decimal q = Decimal::from_db(l.quantity).value_or(Decimal());
    if (q <= Decimal()) continue;
    stock::Movement m;
    m.movement_type = "OUT";
    m.item_id = l.item;
    m.warehouse_id = *warehouse;
    m.quantity = q;
    m.reference_type = "SALESORDER";
    m.reference_id = r.id;
    m.reference_number = r.repr;
    m.notes = "Scarico per l'ordine di vendita " + r.repr;
    m.event_key = "salesorder-line:" + std::to_string(l.id) + ":out";
    // A 409 from the ledger is rethrown with the item's code or name in front, so the message says
    // which line failed. Any other error passes unchanged.
    try {
      stock::apply_movement(ledger, m);
    } catch (const ApiError& e) {
      if (e.status() != 409) throw;
      throw ApiError::conflict(l.code + ": " + e.what());
    }
  }
  // The order is marked as issued only after every line's movement went through, together with the
  // warehouse used.
  ctx.db().query("UPDATE sales_order SET stock_out_at = ?, stock_out_warehouse_id = ? WHERE id = ?",
                 {now_utc_iso(), *warehouse, r.id});
}

// The order's added statuses as the list filters ask for them; `NONE` is an order without any.
void order_conditions(RequestContext& ctx, std::string& sql, db::Params& params) {
  // Built once. A code is valid exactly when `order_extra_statuses` holds a label for it, since
  // `label_in` echoes unknown codes.
  static const states::AddedStatusFilter filter{
      "sales_order", [](const std::string& code) { return label_in(order_extra_statuses(), code) != code; }, {}};
  // Reads the repeated query parameters `extra_status` and `exclude_extra_status` and appends
  // their SQL and parameters.
  states::add_added_status_conditions(filter, ctx.query_list("extra_status"), ctx.query_list("exclude_extra_status"),
                                      sql, params);
}

void make_order_kind(DocumentKind& k) {
  k.core.name = "order";
  k.core.table = "sales_order";
  k.core.line_table = "sales_order_line";
  k.core.line_parent = "order_id";
  k.core.number_column = "order_number";
  k.core.series = "sales.order";
  k.core.number_pattern = "OV-{year}.{nnnn}";
  k.core.party = "customer";
  // Order lines copied from a quote record their source line in `quote_line_id`.
  k.core.source_line_column = "quote_line_id";
  k.core.source_kind = "quote";
  k.core.regime = regime_of;
  // Lines made from a work order's parts and labour keep them.
  k.core.extra_line_columns = {"workorder_component_id", "workorder_service_id"};
  k.family = sales_family();
  k.path = "/sales/orders";
  k.permission = "sales.salesorder";
  k.model = "SalesOrder";
  k.line_model = "SalesOrderLine";
  k.label = "Ordine";
  k.date_field = "order_date";
  k.print_kind = "salesorder";
  // An order stays editable until it is completed or cancelled.
  k.editable_states = {"DRAFT", "CONFIRMED", "IN_PROGRESS"};

  states::Machine& m = k.core.machine;
  m.table = "sales_order";
  m.repr_column = "order_number";
  m.app = "sales";
  m.model = "SalesOrder";
  // Main statuses come first: CANCELLED, present in both lists, takes the main label. SENT and
  // ACCEPTED are not main order statuses, so they get the added-status labels.
  m.label = [](std::string_view code) {
    std::string s = label_in(order_statuses(), code);
    return s != code ? s : label_in(order_extra_statuses(), code);
  };
  for (const auto& [code, label] : order_statuses()) m.states.push_back(code);
  for (const auto& [code, label] : order_extra_statuses()) m.added_statuses.push_back(code);
  // Cancelled or deleted orders are frozen. DELETED is reserved: the delete route sets it through
  // `set_added` with its final `true`, and the detail never offers it.
  m.freezing = {"CANCELLED", "DELETED"};
  m.reserved = {"DELETED"};
  auto leave_draft = [](states::Caller& c, const states::Record& r) { require_customer(c, order_kind(), r); };
  // Both routes into COMPLETED issue stock, and `stock_out` itself skips an order issued before.
  auto complete = [](states::Caller& c, const states::Record& r) { stock_out(*c.context, r); };
  // CANCELLED has no way out. COMPLETED can only reopen to IN_PROGRESS. Completing again passes
  // through `stock_out`, which returns early on `stock_out_at`.
  m.transitions = {
      {"DRAFT", "CONFIRMED", "", {}, leave_draft},
      {"DRAFT", "CANCELLED", "", {}, {}},
      {"CONFIRMED", "IN_PROGRESS", "", {}, {}},
      {"CONFIRMED", "COMPLETED", "", {}, complete},
      {"CONFIRMED", "DRAFT", "", {}, {}},
      {"CONFIRMED", "CANCELLED", "", {}, {}},
      {"IN_PROGRESS", "COMPLETED", "", {}, complete},
      {"IN_PROGRESS", "CONFIRMED", "", {}, {}},
      {"IN_PROGRESS", "CANCELLED", "", {}, {}},
      {"COMPLETED", "IN_PROGRESS", "", {}, {}},
  };

  // A new order always starts with no added statuses and no notes, whatever the body held. On
  // create and on update, an integer `quote_id` must name a quote of the company.
  k.validate = [](RequestContext& ctx, json::object& values, const json::object* before) {
    if (!before) {
      values["extra_statuses"] = json::array{};
      values["extra_status_notes"] = json::object{};
    }
    if (auto q = values.find("quote_id"); q != values.end() && q->value().is_int64() &&
                                          ctx.db()
                                              .query("SELECT 1 FROM sales_quote WHERE id = ? AND company_id = ?",
                                                     {q->value().as_int64(), ctx.company_id()})
                                              .empty())
      throw ApiError::validation("quote_id", "Preventivo non trovato.");
  };
  k.extend_detail = [](RequestContext& ctx, json::object& d, const json::object& header) {
    json::array added;
    // A deleted order, or a user who may not update, gets an empty list. DELETED is left out
    // because only its own route sets it.
    if (!header.at("deleted").as_bool() && ctx.can("sales.salesorder.update")) {
      states::Caller caller = caller_of(ctx);
      auto r = states::read(order_kind().core.machine, ctx.db(), ctx.company_id(), header.at("id").as_int64());
      for (const auto& a : states::allowed_added(order_kind().core.machine, caller, r))
        if (a != "DELETED") added.push_back(json::value(a));
    }
    d["allowed_extra_statuses"] = std::move(added);
    // No "invoices" member until invoices are kept: the detail then shows no invoices tab.
  };
  std::vector<Field> own = {
      Field::date("order_date", "Data ordine").mark_sortable().mark_required(),  // as the quote's date
      Field::date("delivery_date", "Consegna prevista").mark_nullable(),
      Field::text("purchase_order_reference", "Rif. ordine cliente").mark_searchable().with_max_length(200),
      Field::integer("quote_id", "Preventivo")
          .mark_nullable()
          .references("sales_quote", "Il preventivo è all'origine di {n} ordini.")
          .when_not_found("Preventivo non trovato."),
      Field::computed_from("quote_number", "Preventivo", FieldType::kText,
                           "(SELECT q.quote_number FROM sales_quote q WHERE q.id = sales_order.quote_id)"),
      Field::json("extra_statuses", "Stati aggiunti"),
      Field::json("extra_status_notes", "Note degli stati aggiunti"),
      Field::date_time("stock_out_at", "Scarico di magazzino").mark_read_only(),
      Field::integer("stock_out_warehouse_id", "Magazzino di scarico").mark_read_only().mark_nullable(),
  };
  build_collections(k, std::move(own));
  // Turns off the generic delete so that `DELETE /sales/orders/{id}` below, which takes a note,
  // serves it.
  k.headers->routes.remove = false;  // deletion takes a note: its own route
}

// Function-local statics: the first call builds the kind exactly once. Its address never changes
// afterwards, which the collections' hooks depend on.
DocumentKind& quote_kind_mut() {
  static DocumentKind k;
  static const bool built = (make_quote_kind(k), true);
  (void)built;
  return k;
}
DocumentKind& order_kind_mut() {
  static DocumentKind k;
  static const bool built = (make_order_kind(k), true);
  (void)built;
  return k;
}

// The optimistic version the client sends, when it sends one.
std::optional<std::int64_t> version_in(const json::object& body) { return body::version_of(body); }

// Up to 5000 characters, kept untrimmed.
std::string note_in(const json::object& body) {
  return body::checked_text(body, "note", {.label = "Nota", .max = 5000, .trim = false});
}

// A new revision copies the quote whole under the family's next number; only the latest revision
// of a family can be revised, so a second click finds a newer one and gets 409.
json::object new_revision(RequestContext& ctx, std::int64_t id) {
  const DocumentKind& k = quote_kind();
  states::Caller caller = caller_of(ctx);
  // `states::load` reads the record through the machine, which is why the header below is
  // dereferenced without a check.
  auto r = states::load(k.core.machine, caller, id);
  auto q = *resource::find_record(ctx, *k.headers, id);
  if (q.at("deleted").as_bool()) throw ApiError::conflict("Il preventivo " + r.repr + " è eliminato.");
  // The first revision is its own root.
  std::int64_t root = q.at("root_quote_id").is_int64() ? q.at("root_quote_id").as_int64() : id;
  // Revising an older revision answers 409, naming the family's current latest when one remains.
  if (!q.at("is_latest").as_bool()) {
    auto newer = ctx.db().query(
        "SELECT quote_number FROM sales_quote WHERE (id = ? OR root_quote_id = ?) AND is_latest = TRUE AND deleted_at "
        "IS "
        "NULL",
        {root, root});
    throw ApiError::conflict("Esiste già una revisione più recente" +
                             (newer.empty() ? std::string(".") : ": " + newer.first().text(0) + "."));
  }
  auto root_row = ctx.db().query("SELECT quote_number FROM sales_quote WHERE id = ?", {root});
  // The maximum covers deleted revisions too, so a number freed by a deletion is never reused. A
  // family whose highest revision is 1 gets revision 2, numbered "<root number>/R2".
  auto last = ctx.db().query("SELECT MAX(revision) FROM sales_quote WHERE id = ? OR root_quote_id = ?", {root, root});
  std::int64_t revision = last.first().integer(0) + 1;
  json::object body = carried_header(q);
  for (const char* f : {"validity_date", "template_id", "corpo_preventivo", "price_list_id"}) body[f] = q.at(f);
  // Nulling the template keeps `validate` from filling texts again on create.
  body["template_id"] = nullptr;  // the texts are copied already
  // Cleared before the create, whose `validate` marks the new revision as latest, so the family
  // keeps one latest quote.
  ctx.db().query("UPDATE sales_quote SET is_latest = FALSE WHERE id = ?", {id});
  json::object created = create_document(ctx, k, body,
                                         {{"quote_number", root_row.first().text(0) + "/R" + std::to_string(revision)},
                                          {"revision", revision},
                                          {"root_quote_id", root}});
  std::int64_t new_id = created.at("id").as_int64();
  copy_lines(ctx, k, id, k, new_id);
  // Totals are computed again once all the copied lines are in.
  docs::recompute(ctx.db(), k.core, ctx.company_id(), new_id);
  // The old quote changed too, since it lost `is_latest`.
  ctx.announce(k.path + "/" + std::to_string(id));
  return created;
}

// An order from a quote copies its header and every line, each linked to its source; a sent
// quote is accepted with it. A quote becomes one order: a second request gets 409.
json::object order_from_quote(RequestContext& ctx, std::int64_t quote_id) {
  const DocumentKind& qk = quote_kind();
  const DocumentKind& ok = order_kind();
  states::Caller caller = caller_of(ctx);
  auto r = states::load(qk.core.machine, caller, quote_id);
  auto q = *resource::find_record(ctx, *qk.headers, quote_id);
  if (q.at("deleted").as_bool()) throw ApiError::conflict("Il preventivo " + r.repr + " è eliminato.");
  // Only DRAFT, SENT and ACCEPTED quotes become orders.
  if (r.status == "CANCELLED" || r.status == "REJECTED" || r.status == "EXPIRED")
    throw ApiError::conflict("Il preventivo " + r.repr + " è " + label_in(quote_statuses(), r.status) +
                             ": non diventa un ordine.");
  // Only an undeleted order blocks a new one. After deleting it the quote can become an order
  // again.
  auto existing = ctx.db().query(
      "SELECT order_number FROM sales_order WHERE quote_id = ? AND company_id = ? AND deleted_at IS NULL",
      {quote_id, ctx.company_id()});
  if (!existing.empty())
    throw ApiError::conflict("Il preventivo " + r.repr + " è già diventato l'ordine " + existing.first().text(0) + ".");
  json::object body = carried_header(q);
  body["quote_id"] = quote_id;
  json::object order = create_document(ctx, ok, body);
  std::int64_t order_id = order.at("id").as_int64();
  // Copying from the quote kind links each order line to its quote line through `quote_line_id`.
  copy_lines(ctx, qk, quote_id, ok, order_id);
  docs::recompute(ctx.db(), ok.core, ctx.company_id(), order_id);
  // The quote became an order: it is accepted, a draft being sent first, and no longer editable.
  if (r.status == "DRAFT") states::transition(qk.core.machine, caller, r, "SENT");
  if (r.status == "SENT") {
    states::transition(qk.core.machine, caller, r, "ACCEPTED");
    ctx.announce(qk.path + "/" + std::to_string(quote_id));
  }
  return order;
}

// A quote or order from a work order: its title, and its produced components and rendered
// operations as lines. While the work order already has a draft of that kind, a second request
// gets 409 instead of a second draft.
json::object from_workorder(RequestContext& ctx, const DocumentKind& k, std::int64_t workorder_id) {
  // The work order's row lock keeps two requests from both finding no draft.
  ctx.db().query("UPDATE workorder_workorder SET version = version WHERE id = ? AND company_id = ?",
                 {workorder_id, ctx.company_id()});
  // Missing work orders answer 404; cancelled or deleted ones 409.
  WorkOrderSource wo = workorder_source(ctx, workorder_id);
  // Only a DRAFT of the same kind blocks. Sent, confirmed or deleted documents from the same work
  // order do not.
  auto draft =
      ctx.db().query("SELECT " + k.core.number_column + " FROM " + k.core.table +
                         " WHERE workorder_id = ? AND company_id = ? AND status = 'DRAFT' AND deleted_at IS NULL",
                     {workorder_id, ctx.company_id()});
  if (!draft.empty())
    throw ApiError::conflict("Il WorkOrder " + wo.number + " ha già " +
                             (k.core.name == "quote" ? "il preventivo " : "l'ordine ") + draft.first().text(0) +
                             " in bozza.");
  // The document starts with no party: the body names nobody, so the snapshot is left to the
  // registry rules of `create_document`.
  json::object doc = create_document(ctx, k, {{"title", wo.title}, {"workorder_id", workorder_id}});
  std::int64_t id = doc.at("id").as_int64();
  // The count of added lines is not used. An empty work order gives a document without lines.
  add_workorder_lines(ctx, k, id, wo.components, wo.services);
  return doc;
}

void install_routes(Router& router) {
  const DocumentKind& q = quote_kind();
  const DocumentKind& o = order_kind();
  router.add("POST", "/sales/orders/from-quote/{id}", Access::permission_code("sales.salesorder.create"),
             [](RequestContext& ctx) {
               ctx.body();
               // Creating an order from a quote also needs read access to quotes.
               if (!ctx.can("sales.quote.read")) throw ApiError::forbidden("Permesso negato: serve sales.quote.read.");
               json::object order = ctx.write([&] { return order_from_quote(ctx, ctx.id_param()); });
               // The detail is built after the write returns, from what was stored.
               return json_reply(document_detail(ctx, order_kind(), order.at("id").as_int64()), 201);
             });
  // The handlers capture pointers to the static kinds, which live as long as the program.
  for (const DocumentKind* k : {&q, &o}) {
    router.add("POST", k->path + "/from-workorder/{id}", Access::permission_code(k->permission + ".create"),
               [k](RequestContext& ctx) {
                 ctx.body();
                 if (!ctx.can("workorder.workorder.read"))
                   throw ApiError::forbidden("Permesso negato: serve workorder.workorder.read.");
                 json::object doc = ctx.write([&] { return from_workorder(ctx, *k, ctx.id_param()); });
                 return json_reply(document_detail(ctx, *k, doc.at("id").as_int64()), 201);
               });
  }

  // Added statuses of orders, and deletion as the added status DELETED with its note.
  router.add("PUT", "/sales/orders/{id}/extra-status", Access::permission_code("sales.salesorder.update"),
             [](RequestContext& ctx) {
               // The body is parsed and the note checked before the write, so a bad note answers
               // 400 before any database work.
               const json::object& body = ctx.body();
               std::int64_t id = ctx.id_param();
               auto version = version_in(body);
               std::string code = text_of(body, "extra_status");
               // Only a boolean `true` removes the status. Anything else sets it.
               bool remove = body.contains("remove") && body.at("remove").is_bool() && body.at("remove").as_bool();
               std::string note = note_in(body);
               ctx.write([&] {
                 const auto& m = order_kind().core.machine;
                 states::Caller caller = caller_of(ctx);
                 auto r = states::load(m, caller, id);
                 // A deleted order refuses every added-status change, removals included.
                 if (r.has("DELETED")) throw ApiError::conflict("L'ordine " + r.repr + " è eliminato.");
                 if (remove)
                   states::remove_added(m, caller, r, code, version);
                 else
                   states::set_added(m, caller, r, code, note, version);
                 ctx.announce("/sales/orders/" + std::to_string(id));
               });
               return json_reply(document_detail(ctx, order_kind(), id));
             });
  router.add("DELETE", "/sales/orders/{id}", Access::permission_code("sales.salesorder.delete"),
             [](RequestContext& ctx) {
               std::string note = note_in(ctx.body());
               std::int64_t id = ctx.id_param();
               ctx.write([&] {
                 const auto& m = order_kind().core.machine;
                 states::Caller caller = caller_of(ctx);
                 auto r = states::load(m, caller, id);
                 if (r.has("DELETED")) throw ApiError::conflict("L'ordine " + r.repr + " è già eliminato.");
                 // DELETED is set with its note and without a version check.
                 states::set_added(m, caller, r, "DELETED", note, std::nullopt, true);
                 // `deleted_at` is what the quote checks and the restore check look at, so only
                 // from here does the quote become free to make a new order.
                 ctx.db().query("UPDATE sales_order SET deleted_at = ? WHERE id = ?", {now_utc_iso(), id});
                 ctx.announce("/sales/orders/" + std::to_string(id));
               });
               // 204 with no body.
               return no_content();
             });
}

}  // namespace

docs::Regime regime_of(std::string_view code) {
  // Each regime other than the ordinary one and split payment charges no VAT; its 0% lines
  // carry the nature electronic invoices name.
  static const std::vector<std::pair<std::string, std::string>> natures = {
      {"REVERSE_CHARGE", "N6.9"}, {"EXEMPT", "N4"},         {"NON_TAXABLE", "N3.6"}, {"EXPORT", "N3.1"},
      {"INTRA_EU", "N3.2"},       {"OUT_OF_SCOPE", "N2.2"}, {"FLAT_RATE", "N2.2"},   {"EXCLUDED", "N1"}};
  // Any code outside the table and other than SPLIT_PAYMENT, "STANDARD" included, returns the
  // default `Regime`. SPLIT_PAYMENT keeps the default VAT charge.
  docs::Regime r;
  if (code == "SPLIT_PAYMENT") r.split_payment = true;
  for (const auto& [regime, nature] : natures)
    if (regime == code) {
      r.charges_vat = false;
      r.nature = nature;
    }
  return r;
}

// The order here is the order of the quote machine's states.
const Choices& quote_statuses() {
  static const Choices list = {{"DRAFT", "Bozza"},        {"SENT", "Inviato"},    {"ACCEPTED", "Accettato"},
                               {"REJECTED", "Rifiutato"}, {"EXPIRED", "Scaduto"}, {"CANCELLED", "Annullato"}};
  return list;
}

const Choices& order_statuses() {
  static const Choices list = {{"DRAFT", "Bozza"},
                               {"CONFIRMED", "Confermato"},
                               {"IN_PROGRESS", "In lavorazione"},
                               {"COMPLETED", "Completato"},
                               {"CANCELLED", "Annullato"}};
  return list;
}

// SENT, ACCEPTED and CANCELLED reuse codes of the main statuses under their own labels. The order
// machine's label prefers the main list.
const Choices& order_extra_statuses() {
  static const Choices list = {{"BLOCKED", "Bloccato"},        {"SHIPPING", "In spedizione"},
                               {"SENT", "Inviato al cliente"}, {"ACCEPTED", "Accettato dal cliente"},
                               {"DELIVERED", "Consegnato"},    {"CANCELLED", "Annullato"},
                               {"DELETED", "Eliminato"}};
  return list;
}

const DocumentKind& quote_kind() { return quote_kind_mut(); }
const DocumentKind& order_kind() { return order_kind_mut(); }

void install_quotes_orders(Router& router, Services& services) {
  // The reference type the completed order's stock movements carry.
  stock::add_reference_type("SALESORDER");
  DocumentKind& q = quote_kind_mut();
  DocumentKind& o = order_kind_mut();
  // The workorder filter joins lines, so it is written per kind.
  q.headers->where = [](RequestContext& ctx, std::string& sql, db::Params& params) {
    docs::workorder_condition(ctx, quote_kind(), sql, params);
  };
  o.headers->where = [](RequestContext& ctx, std::string& sql, db::Params& params) {
    order_conditions(ctx, sql, params);
    docs::workorder_condition(ctx, order_kind(), sql, params);
  };
  // Routes with literal segments first: "/from-quote/{id}" must not be read as a document id.
  install_routes(router);
  // A deleted quote answers 409 with its number rather than 404.
  q.headers->actions.push_back({"revision", "sales.quote.create",
                                [](RequestContext& ctx, const json::object& quote, const json::object&) -> json::value {
                                  json::object created = new_revision(ctx, quote.at("id").as_int64());
                                  return document_detail(ctx, quote_kind(), created.at("id").as_int64());
                                },
                                true, 201});
  // A quote becomes one live order: the one made again after this was deleted stays.
  o.headers->actions.push_back(resource::restore_action(
      *o.headers,
      {.permission = "sales.salesorder.delete",
       .machine = []() -> const states::Machine& { return order_kind().core.machine; },
       .check =
           [](RequestContext& ctx, const states::Record& r) {
             // Finds another undeleted order made from the restored order's quote. An order
             // without a quote joins nothing, so it always restores.
             auto other = ctx.db().query(
                 "SELECT o.order_number, q.quote_number FROM sales_order o JOIN sales_order me ON me.quote_id = "
                 "o.quote_id JOIN sales_quote q ON q.id = o.quote_id WHERE me.id = ? AND o.id <> me.id AND "
                 "o.deleted_at IS NULL",
                 {r.id});
             if (!other.empty())
               throw ApiError::conflict("Il preventivo " + other.first().text(1) + " è già diventato l'ordine " +
                                        other.first().text(0) + ": l'ordine " + r.repr +
                                        " non può essere ripristinato.");
           },
       .reply = [](RequestContext& ctx, std::int64_t id) -> json::value {
         return document_detail(ctx, order_kind(), id);
       }}));
  // Each kind's header and line collections, then its shared document routes.
  for (DocumentKind* k : {&q, &o}) {
    resource::register_collection(router, k->headers);
    resource::register_collection(router, k->lines);
    register_document_routes(router, *k);
  }
  // Maps a document id of the company to a one-item path holding its number, or nothing when no
  // such document exists in the company.
  auto path_of = [](const char* table, const char* column) {
    return [table, column](RequestContext& ctx, std::int64_t id) -> std::optional<std::vector<std::string>> {
      auto r = ctx.db().query(std::string("SELECT ") + column + " FROM " + table + " WHERE id = ? AND company_id = ?",
                              {id, ctx.company_id()});
      if (r.empty()) return std::nullopt;
      return std::vector<std::string>{r.first().text(0)};
    };
  };
  // Quotes and sales orders as document entities, each with its read permission and its number as
  // path.
  services.document_entities.add(
      {"quote", "Preventivo", "sales.quote.read", "Vendite", "Preventivi", path_of("sales_quote", "quote_number")});
  services.document_entities.add({"salesorder", "Ordine di vendita", "sales.salesorder.read", "Vendite", "Ordini",
                                  path_of("sales_order", "order_number")});
  // Registers the sales documents as printable records.
  register_document_printables(services);
}

}  // namespace keldra::sales
