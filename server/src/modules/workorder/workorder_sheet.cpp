// The printed work order: what the detail shows (data, people, notes, materials, operations and
// totals), read through the same detail the screen loads.
#include <boost/json.hpp>

#include <algorithm>
#include <optional>

#include "core/amount_text.hpp"
#include "core/clock.hpp"
#include "core/printables.hpp"
#include "core/services.hpp"
#include "modules/workorder/workorder.hpp"
#include "request/context.hpp"
#include "resource/values.hpp"

namespace keldra::workorder {
namespace {

namespace json = boost::json;

// A missing or null field gives an empty text and a string is returned as is. Any other value (a
// number, for instance) is serialised and then passed through resource::plain_number.
std::string text(const json::object& o, std::string_view field) {
  auto it = o.find(field);
  if (it == o.end() || it->value().is_null()) return {};
  if (it->value().is_string()) return std::string(it->value().as_string());
  return resource::plain_number(json::serialize(it->value()));
}

// Formats a stored UTC timestamp as local date and time. An empty or unparsable value gives an
// empty cell.
std::string when(const json::object& o, std::string_view field) {
  auto at = parse_utc_iso(text(o, field));
  return at ? local_date_time(*at) : std::string();
}

// Strings are parsed directly and other values are serialised first. The result is nullopt when
// the value isn't a decimal.
std::optional<Decimal> decimal(const json::value& v) {
  if (v.is_string()) return Decimal::from_db(v.as_string());
  return Decimal::from_db(resource::plain_number(json::serialize(v)));
}

// A value that can't be parsed prints as a zero amount, not as a blank.
std::string money(const json::value& v) { return money_text(decimal(v).value_or(Decimal())); }

// Null stays blank. A value that isn't a decimal is printed as plain text instead of being
// dropped.
std::string number(const json::value& v) {
  if (v.is_null()) return {};
  auto d = decimal(v);
  return d ? number_text(*d) : resource::plain_number(json::serialize(v));
}

// Only an integer id is looked up. Name and last name are joined and trimmed, so a missing last
// name leaves no trailing space. An unknown id prints as blank.
std::string person(RequestContext& ctx, const json::object& o, std::string_view field) {
  auto it = o.find(field);
  if (it == o.end() || !it->value().is_int64()) return {};
  auto r = ctx.db().query("SELECT TRIM(name || ' ' || lastname) FROM asset_resource WHERE id = ?", {it->value().as_int64()});
  return r.empty() ? std::string() : r.first().text(0);
}

// Reading the same detail as the screen means a missing work order gives the same not-found error,
// and the printed totals match the ones shown.
PrintedRecord sheet(RequestContext& ctx, const Collections& k, std::int64_t id) {
  json::object d = detail(ctx, k, id);
  const json::object& w = d.at("workorder").as_object();
  // The state cell is the main status label followed by each added status label, joined with " ·
  // ".
  std::string states = label("status", text(w, "status"));
  for (const auto& a : w.at("extra_statuses").as_array()) states += " · " + label("extra", a.as_string());

  pdf::Document doc;
  doc.title = "WorkOrder " + text(w, "number");
  doc.subtitle = text(w, "title");
  doc.blocks.emplace_back(pdf::Heading{"Dati"});
  // Two-column grid. The type shows the maintenance type after " · " only when one is set.
  doc.blocks.emplace_back(pdf::FieldGrid{{{"Numero", text(w, "number")},
                                          {"Stato", states},
                                          {"Tipo", label("type", text(w, "workorder_type")) +
                                                       (text(w, "maintenance_type").empty()
                                                            ? ""
                                                            : " · " + label("maint", text(w, "maintenance_type")))},
                                          {"Priorità", label("priority", text(w, "priority"))},
                                          {"Functional location", text(w, "asset_functional_location")},
                                          {"Asset", text(w, "asset_code") + " " + text(w, "asset_description")},
                                          {"Centro di costo", text(w, "asset_cost_centre_code")},
                                          {"WBS", text(w, "wbs_code")},
                                          {"Richiesta", when(w, "request_date")},
                                          {"Richiesto da", person(ctx, w, "requested_by_id")},
                                          {"Inizio pianificato", when(w, "planned_start_date")},
                                          {"Fine pianificata", when(w, "planned_end_date")},
                                          {"Inizio esecuzione", when(w, "execution_start_date")},
                                          {"Fine esecuzione", when(w, "execution_end_date")},
                                          {"Chiusura", when(w, "closed_date")},
                                          {"Eseguito da", person(ctx, w, "executed_by_id")}},
                                         2});
  // The free description is printed only when it has text.
  if (!text(w, "description").empty()) doc.blocks.emplace_back(pdf::Text{text(w, "description")});
  // Each kind of note gets its own heading and block, and only when its text is non-empty.
  for (auto [field, heading] : {std::pair{"request_notes", "Note di richiesta"}, {"planning_notes", "Note di pianificazione"},
                                {"execution_notes", "Note di esecuzione"}, {"closing_notes", "Note di chiusura"}})
    if (!text(w, field).empty()) {
      doc.blocks.emplace_back(pdf::Heading{heading});
      doc.blocks.emplace_back(pdf::Notes{text(w, field)});
    }

  // Column weights set the relative widths. "Nessun componente." is shown in place of rows when
  // the table is empty.
  pdf::Table parts{{{"Codice", 2.2}, {"Componente", 4}, {"Richiesta", 1.4, pdf::Align::kRight},
                    {"Usata", 1.2, pdf::Align::kRight}, {"Costo un.", 1.5, pdf::Align::kRight}},
                   {},
                   "Nessun componente."};
  for (const auto& v : d.at("components").as_array()) {
    const auto& c = v.as_object();
    // A line with an integer item_id is a warehouse item and shows the item's code and name. Any
    // other line is external, showing "esterno" and its own description.
    bool stock = c.at("item_id").is_int64();
    std::string um = text(c, "um_symbol");
    // The line's own unit cost wins over the item's. When both are null the cell stays blank
    // instead of showing 0.
    json::value cost = c.at("unit_cost").is_null() ? c.at("item_unit_cost") : c.at("unit_cost");
    parts.rows.push_back({stock ? text(c, "item_internal_code") : "esterno",
                          (stock ? text(c, "item_name") : text(c, "description")) +
                              (text(c, "detailed_description").empty() ? "" : "\n" + text(c, "detailed_description")),
                          number(c.at("quantity_required")) + (um.empty() ? "" : " " + um), number(c.at("quantity_used")),
                          cost.is_null() ? "" : money(cost)});
  }
  // The heading counts the rows actually added, so it matches the table.
  doc.blocks.emplace_back(pdf::Heading{"Componenti (" + std::to_string(parts.rows.size()) + ")"});
  doc.blocks.emplace_back(std::move(parts));

  pdf::Table ops{{{"Operazione", 4}, {"Assegnato a", 2}, {"Stato", 1.6}, {"Costo", 1.4, pdf::Align::kRight},
                  {"Prezzo", 1.4, pdf::Align::kRight}},
                 {},
                 "Nessuna operazione."};
  // The "assigned to" cell joins the assignee and the supplier with " · ", showing whichever of
  // them is present.
  for (const auto& v : d.at("services").as_array()) {
    const auto& s = v.as_object();
    std::string who = text(s, "assigned_to_name");
    if (!text(s, "supplier_name").empty()) who += (who.empty() ? "" : " · ") + text(s, "supplier_name");
    ops.rows.push_back({text(s, "description") +
                            (text(s, "detailed_description").empty() ? "" : "\n" + text(s, "detailed_description")),
                        who, text(s, "status"), money(s.at("cost")), money(s.at("selling_price"))});
  }
  doc.blocks.emplace_back(pdf::Heading{"Operazioni (" + std::to_string(ops.rows.size()) + ")"});
  doc.blocks.emplace_back(std::move(ops));

  doc.blocks.emplace_back(pdf::Heading{"Totali"});
  // Totals come from the detail already rounded to cents and are laid out in three columns.
  doc.blocks.emplace_back(pdf::FieldGrid{{{"Costo", money(d.at("total_cost"))},
                                          {"Vendita", money(d.at("total_selling_price"))},
                                          {"Margine", money(d.at("total_profit"))}},
                                         3});
  // The file name is the number with every '#' turned into '-', e.g. "WO#2-…" becomes
  // "WO-2-….pdf".
  std::string file = text(w, "number");
  std::replace(file.begin(), file.end(), '#', '-');
  return PrintedRecord{std::move(doc), file + ".pdf"};
}

}  // namespace

// The collections are copied into the lambda, so the printable doesn't depend on the lifetime of
// the caller's object. Printing requires the read permission.
void register_workorder_printable(Services& services, const Collections& m) {
  Collections k = m;
  services.printables.add({"workorder", "workorder.workorder.read", true,
                           [k](RequestContext& ctx, std::int64_t id) { return sheet(ctx, k, id); }});
}

}  // namespace keldra::workorder
