// The routes every priced business document shares (see document_routes.hpp). The kinds
// themselves are declared by the modules that own them.
#include "modules/sales/document_routes.hpp"

#include <algorithm>
#include <boost/json.hpp>
#include <cctype>

#include "core/amount_text.hpp"
#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "request/body.hpp"
#include "request/context.hpp"
#include "resource/actions.hpp"
#include "resource/values.hpp"

namespace keldra::docs {
namespace {

namespace json = boost::json;
using resource::Collection;
using resource::Field;
using resource::FieldType;

// Quantities and prices a person types; beyond these the request is a mistake, and the exact
// arithmetic of the totals stays far from its limits.
constexpr std::int64_t kMaxAmount = Decimal::kMaxTyped;
// Lines one request may add from work orders: a few hundred is already a very long document.
constexpr std::size_t kMaxLinesPerRequest = 500;

using body::text_of;

// Looks in the submitted values first, then in the stored record (before), and finally returns a
// shared static null. A partial update is therefore checked against the full record. The result is
// a reference, so it should not be kept after values is modified.
const json::value& current(const json::object& values, const json::object* before, std::string_view field) {
  static const json::value null;
  if (auto it = values.find(field); it != values.end()) return it->value();
  if (before)
    if (auto it = before->find(field); it != before->end()) return it->value();
  return null;
}

// Anything that is not a string, including numbers, reads as empty text.
std::string current_text(const json::object& values, const json::object* before, std::string_view field) {
  const auto& v = current(values, before, field);
  return v.is_string() ? std::string(v.as_string()) : std::string();
}

bool listed(const Choices& list, std::string_view code) {
  return std::any_of(list.begin(), list.end(), [&](const auto& c) { return c.first == code; });
}

// A decimal member as the editor sends it (text with point or comma, or a number), in canonical
// text; `fallback` when absent or empty.
std::string decimal_text(const json::object& values, const json::object* before, const char* field, const char* label,
                         const char* fallback, bool allow_negative = false) {
  // This lookup also reads the stored value on an update, so a line edit that omits quantity
  // revalidates the stored quantity.
  const auto& v = current(values, before, field);
  std::string text;
  if (v.is_string())
    text = resource::trimmed(v.as_string());
  else if (v.is_number())
    text = resource::plain_number(json::serialize(v));
  // The fallback covers both an absent and an empty value; an absent quantity becomes "1".
  if (text.empty()) text = fallback;
  auto d = Decimal::parse(text);
  if (!d)
    throw ApiError::validation(field,
                               std::string(label) + " non valido: un numero con al massimo 4 decimali (es. 12,5).");
  // Values beyond ±kMaxAmount are rejected before any arithmetic uses them.
  if (*d > Decimal::from_int(kMaxAmount) || *d < Decimal::from_int(-kMaxAmount))
    throw ApiError::validation(field, std::string(label) + " troppo grande.");
  if (!allow_negative && *d < Decimal())
    throw ApiError::validation(field, std::string(label) + " non può essere negativo.");
  // The canonical text is what gets stored, so equal amounts are always stored alike.
  return d->to_string();
}

// The text starts with the four-digit year, which the document numbering reads with substr(0, 4).
std::string today() { return local_date(now_unix_millis()); }

// Joins the address parts under the prefix p, each read from values or the stored record. Street
// "Via Roma", number "5", zip "35100", city "Padova" and province "PD" give "Via Roma 5, 35100
// Padova (PD)". Region and country are left out.
std::string address_text(const json::object& values, const json::object* before, const std::string& p) {
  auto part = [&](const char* f) { return resource::trimmed(current_text(values, before, p + "_" + f)); };
  std::string street = part("street");
  if (!part("street_number").empty()) street += (street.empty() ? "" : " ") + part("street_number");
  std::string place = part("zip_code");
  if (!part("city").empty()) place += (place.empty() ? "" : " ") + part("city");
  if (!part("province").empty()) place += " (" + part("province") + ")";
  std::string out = street;
  if (!place.empty()) out += (out.empty() ? "" : ", ") + place;
  return out;
}

// Marks a header that a conversion made from another document: its party snapshot is the
// source's own copy, kept as it was unless it names nobody.
constexpr const char* kCarriedParty = "__carried_party";

// Absent, null and whitespace-only text count as blank; numbers and booleans do not.
bool blank(const json::object& values, std::string_view field) {
  auto it = values.find(field);
  if (it == values.end() || it->value().is_null()) return true;
  return it->value().is_string() && resource::trimmed(it->value().as_string()).empty();
}

// Normalises a header before it is saved. On create it assigns the number, the first state and the
// date, and copies the party from the registry when one is chosen. It rebuilds the address, checks
// the regime and rate, runs the kind's own check, and applies the company VAT defaults on create.
void validate_header(const DocumentKind* k, RequestContext& ctx, json::object& values, const json::object* before) {
  const std::string& p = k->core.party;
  // The marker is always erased, so it is never stored, and carried records whether
  // create_document set it.
  bool carried = values.erase(kCarriedParty) > 0;
  if (before) {
    // Updates to a deleted, frozen or non-editable document stop here, before any field is looked
    // at.
    editable_document(ctx, *k, before->at("id").as_int64());
  } else {
    // A client-sent string number is kept. Otherwise the next number for the current year is
    // drawn.
    if (!values.contains(k->core.number_column) || !values.at(k->core.number_column).is_string()) {
      int year = std::stoi(today().substr(0, 4));
      values[k->core.number_column] = docs::next_number(ctx.db(), k->core, ctx.company_id(), year);
    }
    // A new document always starts in the machine's first state, whatever status the body sent.
    values["status"] = k->core.machine.states.front();
    if (current(values, before, k->date_field).is_null()) values[k->date_field] = today();
  }
  // A party chosen from the registry (on a new document, or a different one on a change) is
  // copied from its record here, whatever the form sent: the form may only know the picker's
  // fields (the user may not read the registry), and the document must carry the whole record.
  // The copy may then be edited while the party stays the same. The record must be of the
  // kind's party type.
  if (auto it = values.find(p + "_resource_id"); it != values.end() && it->value().is_int64()) {
    // On create there is no stored party, so any chosen party counts as changed. On update only a
    // different resource id triggers a new copy.
    bool changed = !before || before->at(p + "_resource_id") != it->value();
    if (changed) {
      json::object snapshot = party_of(ctx, *k, it->value().as_int64(), p + "_resource_id");
      // A conversion keeps the source's copy of the party unless that copy has a blank name.
      if (!carried || blank(values, p + "_name"))
        for (const auto& [f, v] : snapshot) values[f] = v;
    }
  }
  // Only a country that was sent blank is set to IT; an absent one is left as it is.
  if (values.contains(p + "_country") && resource::trimmed(text_of(values, p + "_country")).empty())
    values[p + "_country"] = "IT";
  // The address is rebuilt on every write, because its parts may have changed in values or in the
  // stored copy.
  values[p + "_address"] = address_text(values, before, p);

  if (auto it = values.find("vat_regime"); it != values.end() && it->value().is_string()) {
    std::string regime(it->value().as_string());
    // An empty regime is stored as null, so the company default below can fill it.
    if (regime.empty())
      values["vat_regime"] = nullptr;
    else if (!listed(*k->family.regimes, regime))
      throw ApiError::validation("vat_regime", "Regime IVA sconosciuto: " + regime + ".");
  }
  if (auto it = values.find("vat_rate"); it != values.end() && !it->value().is_null()) {
    std::string text = it->value().is_string() ? resource::trimmed(it->value().as_string()) : std::string();
    if (text.empty()) {
      values["vat_rate"] = nullptr;
    } else {
      auto rate = k->family.parse_rate(text);
      if (!rate) throw ApiError::validation("vat_rate", "Aliquota IVA non valida: un numero da 0 a 100 (es. 22).");
      values["vat_rate"] = rate->to_string();
    }
  }
  // The check also uses the stored value, so a document holding a price list cannot be updated at
  // all.
  if (!current(values, before, "price_list_id").is_null())
    throw ApiError::validation("price_list_id", "I listini non sono ancora disponibili: lasciare vuoto il listino.");
  // The kind's own check runs after the common normalisation and before the company defaults, so a
  // regime it sets is not overwritten below.
  if (k->validate) k->validate(ctx, values, before);
  // A new document without a regime of its own (nor one its party's profile gave it) follows the
  // company's default, and with it the default exemption note, which belongs to that regime.
  if (!before && k->family.vat_defaults) {
    VatDefaults d = k->family.vat_defaults(ctx);
    // The company's exemption note is copied only when the resulting regime is the company
    // default. A form that chose another regime gets no unrelated note.
    if (blank(values, "vat_regime")) values["vat_regime"] = d.regime;
    if (blank(values, "vat_exemption_note") && text_of(values, "vat_regime") == d.regime)
      values["vat_exemption_note"] = d.exemption_note;
  }
}

// Normalises a line and computes its total. It checks that the owning document is editable and
// validates type and description, then assigns the sequence. DESCRIPTION lines get zero amounts;
// other lines get canonical amounts, a rate that falls back to the header or the company default,
// and the line total.
void validate_line(const DocumentKind* k, RequestContext& ctx, json::object& values, const json::object* before) {
  std::int64_t owner = current(values, before, k->core.line_parent).as_int64();
  editable_document(ctx, *k, owner);
  std::string type = current_text(values, before, "line_type");
  if (type.empty()) type = "MANUAL";
  if (!listed(*k->family.line_types, type))
    throw ApiError::validation("line_type", "Tipo di riga non valido: MANUAL, COMPONENT o DESCRIPTION.");
  values["line_type"] = type;
  if (resource::trimmed(current_text(values, before, "description")).empty())
    throw ApiError::validation("description", "La descrizione della riga è obbligatoria.");
  if (!current(values, before, "price_list_item_id").is_null())
    throw ApiError::validation("price_list_item_id", "I listini non sono ancora disponibili.");
  if (k->validate_line) k->validate_line(ctx, values, before);

  if (!before || values.contains("sequence")) {
    if (current(values, before, "sequence").is_null()) {
      auto r = ctx.db().query(
          "SELECT COALESCE(MAX(sequence), 0) FROM " + k->core.line_table + " WHERE " + k->core.line_parent + " = ?",
          {owner});
      values["sequence"] = before ? before->at("sequence") : json::value(r.first().integer(0) + 1);
    }
  }
  // Zeroing the amounts means the document totals and the VAT summary never count a text-only
  // line.
  if (type == "DESCRIPTION") {
    // Text only: nothing to count.
    values["quantity"] = "0";
    values["unit_price"] = "0";
    values["discount_type"] = "PERCENTAGE";
    values["discount_value"] = "0";
    values["vat_rate"] = nullptr;
    values["line_total"] = "0";
    return;
  }
  docs::LineAmounts a;
  // Quantity and price may be negative, for returns or credits; the discount may not. The defaults
  // are quantity 1 and price 0.
  a.quantity = *Decimal::parse(decimal_text(values, before, "quantity", "Quantità", "1", true));
  a.unit_price = *Decimal::parse(decimal_text(values, before, "unit_price", "Prezzo", "0", true));
  a.discount_value = *Decimal::parse(decimal_text(values, before, "discount_value", "Sconto", "0"));
  std::string discount_type = current_text(values, before, "discount_type");
  if (discount_type.empty()) discount_type = "PERCENTAGE";
  if (discount_type != "PERCENTAGE" && discount_type != "FIXED")
    throw ApiError::validation("discount_type", "Tipo di sconto non valido: PERCENTAGE o FIXED.");
  a.fixed_discount = discount_type == "FIXED";
  // A percentage discount may range from 0 to 100; a fixed discount has only the check against the
  // gross below.
  if (!a.fixed_discount && a.discount_value > Decimal::from_int(100))
    throw ApiError::validation("discount_value", "Lo sconto in percentuale va da 0 a 100.");
  Decimal gross, total;
  // line_gross and line_total throw overflow_error when the product leaves the exact range. The
  // error is reported on the quantity field.
  try {
    gross = docs::line_gross(a);
    total = docs::line_total(a);
  } catch (const std::overflow_error&) {
    throw ApiError::validation("quantity", "Quantità per prezzo dà un importo troppo grande per una riga.");
  }
  // A fixed discount may not exceed a non-negative gross: gross 100 with discount 120 is rejected.
  // For a negative gross this check is skipped.
  if (a.fixed_discount && gross >= Decimal() && a.discount_value > gross)
    throw ApiError::validation("discount_value", "Lo sconto supera l'importo della riga.");
  std::string rate_text;
  const auto& rate = current(values, before, "vat_rate");
  if (rate.is_string())
    rate_text = resource::trimmed(rate.as_string());
  else if (rate.is_number())
    rate_text = resource::plain_number(json::serialize(rate));
  // A line without a rate takes the header's vat_rate, then the family default. With header "10",
  // the line gets 10.
  if (rate_text.empty()) {
    auto h = ctx.db().query("SELECT vat_rate FROM " + k->core.table + " WHERE id = ?", {owner});
    rate_text = h.empty() || h.first().is_null(0) || h.first().text(0).empty() ? k->family.default_vat_rate(ctx)
                                                                               : h.first().text(0);
  }
  auto parsed = k->family.parse_rate(rate_text);
  if (!parsed) throw ApiError::validation("vat_rate", "Aliquota IVA non valida: un numero da 0 a 100 (es. 22).");
  a.vat_rate = *parsed;
  // The amounts and the total are written back as canonical text, so the stored total is always
  // the server's own result.
  values["quantity"] = a.quantity.to_string();
  values["unit_price"] = a.unit_price.to_string();
  values["discount_value"] = a.discount_value.to_string();
  values["discount_type"] = discount_type;
  values["vat_rate"] = a.vat_rate.to_string();
  values["line_total"] = total.to_string();
}

// The header totals are recomputed before clients are told that the document changed.
void recompute_owner(RequestContext& ctx, const DocumentKind& k, std::int64_t id) {
  docs::recompute(ctx.db(), k.core, ctx.company_id(), id);
  ctx.announce(k.path + "/" + std::to_string(id));
}

// Builds the header fields every kind shares. The party name prefixes the party fields: with party
// "customer" the reference field is customer_resource_id. Number, status and address are read-only
// because the server sets them in validate_header.
std::vector<Field> common_fields(const DocumentKind& k) {
  const std::string p = k.core.party;
  const std::string of = k.family.documents_label + ".";
  auto ro_text = [](std::string name, std::string label) {
    return Field::text(std::move(name), std::move(label)).mark_read_only();
  };
  std::vector<Field> f = {
      ro_text(k.core.number_column, "Numero").mark_searchable().mark_sortable(),
      ro_text("status", "Stato").mark_filterable(),
      Field::text("title", "Titolo").mark_searchable().with_max_length(300),
      Field::integer(p + "_resource_id", p)
          .mark_nullable()
          .references("asset_resource", "La risorsa è " + k.family.party_label + " in {n} " + of),
      Field::text(p + "_name", "Ragione sociale").mark_searchable().with_max_length(300),
      ro_text(p + "_address", "Indirizzo"),
  };
  // These are the parts of the party snapshot, each stored on the document and limited to 300
  // characters.
  for (const char* s : {"street", "street_number", "zip_code", "city", "region", "province", "country", "vat",
                        "fiscal_code", "email", "phone", "pec", "sdi_code"})
    f.push_back(Field::text(p + "_" + s, s).with_max_length(300));
  // Builds a correlated subquery that reads the referenced name for each header row.
  auto name_of = [&](const std::string& table, const char* column) {
    return "(SELECT s.name FROM " + table + " s WHERE s.id = " + k.core.table + "." + column + ")";
  };
  const std::string& methods = k.family.payment_method_table;
  const std::string& terms = k.family.payment_term_table;
  for (auto&& x : std::vector<Field>{
           Field::text("notes", "Note").with_max_length(20000),
           Field::text("terms_and_conditions", "Condizioni").with_max_length(20000),
           Field::text("vat_regime", "Regime IVA").mark_nullable().with_max_length(30),
           Field::text("vat_exemption_note", "Nota di esenzione").with_max_length(5000),
           Field::text("vat_rate", "IVA predefinita righe").mark_nullable().with_max_length(20),
           Field::integer("payment_method_id", "Metodo di pagamento")
               .mark_nullable()
               .references(methods, "Il metodo di pagamento è usato da {n} " + of)
               .when_not_found("Metodo di pagamento non trovato."),
           Field::computed_from("payment_method_name", "Metodo di pagamento", FieldType::kText,
                                name_of(methods, "payment_method_id")),
           Field::integer("payment_term_id", "Termine di pagamento")
               .mark_nullable()
               .references(terms, "Il termine di pagamento è usato da {n} " + of)
               .when_not_found("Termine di pagamento non trovato."),
           Field::computed_from("payment_term_name", "Termine di pagamento", FieldType::kText,
                                name_of(terms, "payment_term_id")),
           Field::integer("price_list_id", "Listino").mark_nullable(),
           Field::integer("workorder_id", "WorkOrder")
               .mark_nullable()
               .references("workorder_workorder", "Il WorkOrder è indicato in {n} " + of)
               .when_not_found("WorkOrder non trovato."),
           Field::computed_from(
               "workorder_number", "WorkOrder", FieldType::kText,
               "(SELECT w.number FROM workorder_workorder w WHERE w.id = " + k.core.table + ".workorder_id)"),
           Field::decimal("subtotal", "Imponibile").mark_read_only(),
           Field::decimal("vat_amount", "IVA").mark_read_only(),
           Field::decimal("total_with_vat", "Totale").mark_read_only(),
           Field::decimal("collectible_amount", "Da incassare").mark_read_only(),
           Field::json("vat_summary", "Riepilogo IVA"),
       })
    f.push_back(std::move(x));
  return f;
}

// Lines form a child collection under the headers, at k.path/{id}/lines. Its hooks validate each
// line, recompute the owner's totals after a write or delete, and block deleting a line of a
// non-editable document. The hooks keep a pointer to k, so the kind must outlive the collection.
std::shared_ptr<Collection> line_collection(const DocumentKind& k) {
  auto c = std::make_shared<Collection>();
  c->parent = k.headers;
  c->parent_column = k.core.line_parent;
  c->segment = "lines";
  c->path = k.path + "/{id}/lines";
  c->table = k.core.line_table;
  c->permission = k.permission;
  c->app = k.family.app;
  c->model = k.line_model;
  c->label_field = "description";
  std::string t = k.core.line_table;
  const std::string of = k.family.documents_label + ".";
  c->fields = {
      Field::integer(k.core.line_parent, "Documento").mark_read_only(),
      Field::integer("sequence", "Seq.").mark_nullable(),
      Field::text("line_type", "Tipo").with_default("MANUAL").with_max_length(20),
      Field::text("description", "Descrizione").with_max_length(1000),
      Field::text("detailed_description", "Descrizione dettagliata").with_max_length(20000),
      Field::text("quantity", "Quantità").with_max_length(40),
      Field::text("unit_price", "Prezzo").with_max_length(40),
      Field::text("discount_type", "Tipo di sconto").with_max_length(20),
      Field::text("discount_value", "Sconto").with_max_length(40),
      Field::text("vat_rate", "IVA %").mark_nullable().with_max_length(20),
      Field::decimal("line_total", "Totale").mark_read_only(),
      Field::integer("item_id", "Articolo")
          .mark_nullable()
          .references("warehouse_item", "L'articolo è in {n} righe di " + of)
          .when_not_found("Articolo di magazzino non trovato."),
      Field::computed_from("item_internal_code", "Codice articolo", FieldType::kText,
                           "(SELECT i.internal_code FROM warehouse_item i WHERE i.id = " + t + ".item_id)"),
      Field::integer("price_list_item_id", "Articolo di listino").mark_nullable(),
      Field::computed_from("price_list_item_code", "Codice di listino", FieldType::kText, "NULL"),
      Field::integer("workorder_component_id", "Componente di WorkOrder")
          .mark_nullable()
          .references("workorder_component", "Il componente è in {n} righe di " + of)
          .when_not_found("Componente di WorkOrder non trovato."),
      Field::integer("workorder_service_id", "Operazione di WorkOrder")
          .mark_nullable()
          .references("workorder_service", "L'operazione è in {n} righe di " + of)
          .when_not_found("Operazione di WorkOrder non trovata."),
  };
  // The source line column exists only for kinds that declare one, and it is read-only.
  if (!k.core.source_line_column.empty())
    c->fields.push_back(Field::integer(k.core.source_line_column, "Riga di origine").mark_read_only());
  const DocumentKind* kp = &k;
  c->validate = [kp](RequestContext& ctx, json::object& values, const json::object* before, const json::object&) {
    validate_line(kp, ctx, values, before);
  };
  c->after_write = [kp](RequestContext& ctx, std::int64_t, const json::object& values, const json::object* before) {
    recompute_owner(ctx, *kp, current(values, before, kp->core.line_parent).as_int64());
  };
  c->before_delete = [kp](RequestContext& ctx, const json::object& line) {
    editable_document(ctx, *kp, line.at(kp->core.line_parent).as_int64());
  };
  c->after_delete = [kp](RequestContext& ctx, const json::object& line) {
    recompute_owner(ctx, *kp, line.at(kp->core.line_parent).as_int64());
  };
  return c;
}

// Absent or null fields give empty text. Numbers are serialised, then passed through plain_number.
std::string text(const json::object& o, std::string_view field) {
  auto it = o.find(field);
  if (it == o.end() || it->value().is_null()) return {};
  if (it->value().is_string()) return std::string(it->value().as_string());
  return resource::plain_number(json::serialize(it->value()));
}

// A stored decimal as printed ("1.234,5"); a text that is not one is printed as it is.
std::string printed_number(const std::string& value) {
  auto d = Decimal::from_db(value);
  return d ? number_text(*d) : value;
}

// Text that is not a stored decimal prints as zero.
std::string money(const json::object& o, std::string_view field) {
  return money_text(Decimal::from_db(text(o, field)).value_or(Decimal()));
}

// "2026-03-10" as people read it: "10/03/2026".
std::string day(const std::string& iso) {
  if (iso.size() < 10) return iso;
  return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4);
}

// Returns the code itself when the list has no entry for it.
std::string label_of(const Choices& list, const std::string& code) {
  for (const auto& [c, l] : list)
    if (c == code) return l;
  return code;
}

}  // namespace

// An absent or null field gives an empty list. A non-array, or any element that is not a positive
// integer, rejects the whole list. Duplicates are kept in order.
std::vector<std::int64_t> ids_in(const json::object& body, const char* field) {
  std::vector<std::int64_t> out;
  auto it = body.find(field);
  if (it == body.end() || it->value().is_null()) return out;
  if (!it->value().is_array()) throw ApiError::validation(field, "Atteso un elenco di identificativi.");
  for (const auto& v : it->value().as_array()) {
    if (!v.is_int64() || v.as_int64() <= 0) throw ApiError::validation(field, "Atteso un elenco di identificativi.");
    out.push_back(v.as_int64());
  }
  return out;
}

// Only a final 'o' changes: "eliminato" becomes "eliminata" for a feminine kind.
std::string agreeing(const DocumentKind& k, std::string masculine) {
  if (k.feminine && !masculine.empty() && masculine.back() == 'o') masculine.back() = 'a';
  return masculine;
}

states::Caller caller_of(RequestContext& ctx) { return resource::request_caller(ctx); }

// A document is editable only when it is not deleted, not frozen, and its status is in the kind's
// editable states.
bool is_editable(const DocumentKind& k, const states::Record& r, bool deleted) {
  if (deleted || states::frozen(k.core.machine, r)) return false;
  return std::find(k.editable_states.begin(), k.editable_states.end(), r.status) != k.editable_states.end();
}

// Returns the state record of a document that can be edited. It throws a conflict when the
// document is deleted, frozen, or in a state the kind does not allow editing, naming the state by
// its label when the machine has labels.
states::Record editable_document(RequestContext& ctx, const DocumentKind& k, std::int64_t id) {
  states::Caller caller = caller_of(ctx);
  auto r = states::load(k.core.machine, caller, id);
  auto d = ctx.db().query("SELECT deleted_at FROM " + k.core.table + " WHERE id = ?", {id});
  if (!d.first().is_null(0))
    throw ApiError::conflict(k.label + " " + r.repr + " è " + agreeing(k, "eliminato") + ": non è modificabile.");
  states::require_not_frozen(k.core.machine, r, k.label + " " + r.repr);
  if (!is_editable(k, r, false))
    throw ApiError::conflict(k.label + " " + r.repr + " non è modificabile nello stato " +
                             (k.core.machine.label ? k.core.machine.label(r.status) : r.status) + ".");
  return r;
}

// A public wrapper, so other files can rebuild an address from values, a stored record and a
// prefix.
std::string address_of(const json::object& values, const json::object* before, const std::string& prefix) {
  return address_text(values, before, prefix);
}

// The resource must belong to the current company and have the family's party type; otherwise the
// validation error is reported on field. Its 16 columns fill a PartyRecord in order, and the
// snapshot keys carry the kind's party prefix.
json::object party_of(RequestContext& ctx, const DocumentKind& k, std::int64_t resource_id, const std::string& field) {
  auto r = ctx.db().query(
      "SELECT r.id, r.name, r.lastname, r.street, r.street_number, r.zip_code, r.city, r.region, r.province, "
      "r.country, "
      "r.cf_piva, r.email, r.phone, r.mobile, r.pec, r.codice_destinatario FROM asset_resource r JOIN "
      "asset_resource_type "
      "t ON t.id = r.type_id WHERE r.id = ? AND r.company_id = ? AND t.type_id = ?",
      {resource_id, ctx.company_id(), k.family.party_type});
  if (r.empty()) throw ApiError::validation(field, k.family.party_mismatch);
  const auto& row = r.first();
  docs::PartyRecord p{row.integer(0), row.text(1),  row.text(2),  row.text(3), row.text(4),  row.text(5),
                      row.text(6),    row.text(7),  row.text(8),  row.text(9), row.text(10), row.text(11),
                      row.text(12),   row.text(13), row.text(14), row.text(15)};
  return docs::party_snapshot(k.core.party, p);
}

// Builds the header collection and the line collection of a kind. Headers are soft-deleted and
// sorted newest date first, which is what the "-" prefix means. The lines are built after
// k.headers is set, because line_collection uses it as their parent.
void build_collections(DocumentKind& k, std::vector<Field> own_fields, std::vector<Field> own_line_fields) {
  auto c = std::make_shared<Collection>();
  c->path = k.path;
  c->table = k.core.table;
  c->permission = k.permission;
  c->app = k.family.app;
  c->model = k.model;
  c->label_field = k.core.number_column;
  c->soft_delete = true;
  c->fields = common_fields(k);
  for (auto& f : own_fields) c->fields.push_back(std::move(f));
  c->default_sort = {"-" + k.date_field};
  const DocumentKind* kp = &k;
  c->validate = [kp](RequestContext& ctx, json::object& values, const json::object* before, const json::object&) {
    validate_header(kp, ctx, values, before);
  };
  c->after_write = [kp](RequestContext& ctx, std::int64_t id, const json::object& values, const json::object* before) {
    // Line writes recompute totals themselves, so a header write recomputes only on create or when
    // the regime was sent.
    if (!before || values.contains("vat_regime")) docs::recompute(ctx.db(), kp->core, ctx.company_id(), id);
  };
  c->present = [kp](RequestContext& ctx, const json::object& record) {
    return json::value(document_detail(ctx, *kp, record.at("id").as_int64()));
  };
  // The generic GET is off because register_document_routes serves the detail route itself.
  c->routes.get = false;
  k.headers = c;
  k.lines = line_collection(k);
  for (auto& f : own_line_fields) k.lines->fields.push_back(std::move(f));
}

// Marks the new header as carrying its source's party, so validate_header keeps that snapshot. The
// marker is removed before saving.
json::object create_document(RequestContext& ctx, const DocumentKind& k, const json::object& body,
                             const json::object& server_values) {
  json::object values = server_values;
  values[kCarriedParty] = true;
  return resource::create_record(ctx, *k.headers, body, values);
}

// Combines the header, its lines sorted by sequence, and what the caller may do next. The allowed
// transitions leave out command-only states and are empty when the document is deleted or the
// caller lacks update permission. The editable and lines_editable flags need both an editable
// state and that permission.
json::object document_detail(RequestContext& ctx, const DocumentKind& k, std::int64_t id) {
  auto header = resource::find_record(ctx, *k.headers, id);
  if (!header) throw ApiError::not_found(k.label + " non " + agreeing(k, "trovato") + ".");
  if (k.headers->decorate) {
    // decorate works on an array, so the single header is wrapped in one and taken back out.
    json::array one{*header};
    k.headers->decorate(ctx, one);
    header = one.at(0).as_object();
  }
  auto lines = resource::find_children(ctx, *k.lines, id);
  // stable_sort keeps the order find_children gave for lines with equal sequence.
  std::stable_sort(lines.begin(), lines.end(), [](const json::object& a, const json::object& b) {
    return a.at("sequence").to_number<std::int64_t>() < b.at("sequence").to_number<std::int64_t>();
  });
  json::array line_array;
  for (auto& l : lines) line_array.push_back(std::move(l));
  states::Caller caller = caller_of(ctx);
  auto record = states::read(k.core.machine, ctx.db(), ctx.company_id(), id);
  bool deleted = header->at("deleted").as_bool();
  bool editable = is_editable(k, record, deleted) && ctx.can(k.permission + ".update");
  json::array allowed;
  if (!deleted && ctx.can(k.permission + ".update"))
    for (const auto& s : states::allowed_transitions(k.core.machine, caller, record))
      if (std::find(k.command_only.begin(), k.command_only.end(), s) == k.command_only.end())
        allowed.push_back(json::value(s));
  json::object d{{k.core.name, *header},
                 {"lines", std::move(line_array)},
                 {"allowed_statuses", std::move(allowed)},
                 {"editable", editable},
                 {"lines_editable", editable}};
  if (k.extend_detail) k.extend_detail(ctx, d, *header);
  return d;
}

void copy_lines(RequestContext& ctx, const DocumentKind& from, std::int64_t from_id, const DocumentKind& to,
                std::int64_t to_id) {
  // Each copied line gets a CREATE audit entry under the target document. Every non-computed field
  // is recorded with a null previous value.
  for (auto id : docs::copy_lines(ctx.db(), from.core, from_id, to.core, to_id, ctx.company_id())) {
    auto line = *resource::find_record(ctx, *to.lines, id);
    AuditEntry e{"CREATE", to.family.app, to.line_model, id, std::string(line.at("description").as_string()),
                 to.model, to_id};
    for (const auto& f : to.lines->fields)
      if (!f.computed()) record_change(e, f.name, nullptr, line[f.name]);
    ctx.audit(e);
  }
}

// Rejects a work order whose extra statuses text contains "CANCELLED" or "DELETED" in quotes. It
// collects, ordered by id, the components with PRODUCE procurement and the services of the
// RENDERED kind.
WorkOrderSource workorder_source(RequestContext& ctx, std::int64_t id) {
  auto w =
      ctx.db().query("SELECT number, title, extra_statuses FROM workorder_workorder WHERE id = ? AND company_id = ?",
                     {id, ctx.company_id()});
  if (w.empty()) throw ApiError::not_found("WorkOrder non trovato.");
  const std::string& extra = w.first().text(2);
  if (extra.find("\"CANCELLED\"") != std::string::npos || extra.find("\"DELETED\"") != std::string::npos)
    throw ApiError::conflict("Il WorkOrder " + w.first().text(0) + " è annullato o eliminato.");
  WorkOrderSource s{id, w.first().text(0), w.first().text(1), {}, {}};
  ctx.db().each("SELECT id FROM workorder_component WHERE workorder_id = ? AND procurement = 'PRODUCE' ORDER BY id",
                {id}, [&](const db::RowView& r) { s.components.push_back(r.integer(0)); });
  ctx.db().each("SELECT id FROM workorder_service WHERE workorder_id = ? AND service_kind = 'RENDERED' ORDER BY id",
                {id}, [&](const db::RowView& r) { s.services.push_back(r.integer(0)); });
  return s;
}

std::size_t add_workorder_lines(RequestContext& ctx, const DocumentKind& k, std::int64_t id,
                                const std::vector<std::int64_t>& component_ids,
                                const std::vector<std::int64_t>& service_ids) {
  // The limit counts components and services together: 300 + 201 = 501 is rejected.
  if (component_ids.size() + service_ids.size() > kMaxLinesPerRequest)
    throw ApiError::validation("component_ids",
                               "Troppe righe in una volta: al massimo " + std::to_string(kMaxLinesPerRequest) + ".");
  std::size_t added = 0;
  json::object parent{{k.core.line_parent, id}};
  // Each line goes through create_record, so validate_line assigns its sequence and computes its
  // total. A component with an item becomes a COMPONENT line named after the item; otherwise it
  // becomes a MANUAL line with the component's description. Prices come from the family's SQL
  // expression, and unparsable text gives 0.
  for (auto cid : component_ids) {
    auto r = ctx.db().query(
        "SELECT c.item_id, COALESCE(i.name, ''), c.description, c.detailed_description, c.quantity_required, " +
            k.family.component_price +
            " FROM workorder_component c JOIN workorder_workorder w ON w.id = c.workorder_id "
            "LEFT JOIN warehouse_item i ON i.id = c.item_id WHERE c.id = ? AND w.company_id = ?",
        {cid, ctx.company_id()});
    if (r.empty())
      throw ApiError::validation("component_ids", "Componente di WorkOrder non trovato: " + std::to_string(cid) + ".");
    const auto& row = r.first();
    bool item = !row.is_null(0);
    json::object line{{"line_type", item ? "COMPONENT" : "MANUAL"},
                      {"description", item && !row.text(1).empty() ? row.text(1) : row.text(2)},
                      {"detailed_description", row.text(3)},
                      {"quantity", Decimal::from_db(row.text(4)).value_or(Decimal()).to_string()},
                      {"unit_price", Decimal::from_db(row.text(5)).value_or(Decimal()).to_string()},
                      {"item_id", item ? json::value(row.integer(0)) : json::value(nullptr)},
                      {"workorder_component_id", cid}};
    resource::create_record(ctx, *k.lines, line, parent);
    ++added;
  }
  // Each service becomes one MANUAL line of quantity 1, priced by the family's expression.
  for (auto sid : service_ids) {
    auto r = ctx.db().query("SELECT s.description, s.detailed_description, " + k.family.service_price +
                                " FROM workorder_service s JOIN "
                                "workorder_workorder w ON w.id = s.workorder_id WHERE s.id = ? AND w.company_id = ?",
                            {sid, ctx.company_id()});
    if (r.empty())
      throw ApiError::validation("service_ids", "Operazione di WorkOrder non trovata: " + std::to_string(sid) + ".");
    const auto& row = r.first();
    json::object line{{"line_type", "MANUAL"},
                      {"description", row.text(0)},
                      {"detailed_description", row.text(1)},
                      {"quantity", "1"},
                      {"unit_price", Decimal::from_db(row.text(2)).value_or(Decimal()).to_string()},
                      {"workorder_service_id", sid}};
    resource::create_record(ctx, *k.lines, line, parent);
    ++added;
  }
  return added;
}

// Documents of a work order: named in the header, or holding lines taken from its components or
// operations.
void workorder_condition(RequestContext& ctx, const DocumentKind& k, std::string& sql, db::Params& params) {
  // Without workorder_id the filter adds nothing. Otherwise the three placeholders, for the
  // header, component and service matches, are bound to the same id in order.
  auto wo = ctx.query_int("workorder_id");
  if (!wo) return;
  const std::string& t = k.core.table;
  const std::string& lt = k.core.line_table;
  sql += " AND (" + t + ".workorder_id = ? OR EXISTS (SELECT 1 FROM " + lt +
         " l JOIN workorder_component c ON c.id = l.workorder_component_id WHERE l." + k.core.line_parent + " = " + t +
         ".id AND c.workorder_id = ?) OR EXISTS (SELECT 1 FROM " + lt +
         " l JOIN workorder_service s ON s.id = l.workorder_service_id WHERE l." + k.core.line_parent + " = " + t +
         ".id AND s.workorder_id = ?))";
  params.emplace_back(*wo);
  params.emplace_back(*wo);
  params.emplace_back(*wo);
}

std::string printed_text(const json::object& o, std::string_view field) { return text(o, field); }
std::string printed_money(const json::object& o, std::string_view field) { return money(o, field); }
std::string printed_day(const std::string& iso) { return day(iso); }

// Builds the printed document from its detail in a fixed order: the title and fields, then the
// party and anything after it. The lines, VAT summary, totals and regime note follow, then
// payment, notes, conditions and the closing. Kind-specific blocks come from how's callbacks.
PrintedRecord printed_document(RequestContext& ctx, const DocumentKind& k, std::int64_t id, const PrintedKind& how) {
  json::object d = document_detail(ctx, k, id);
  const json::object& h = d.at(k.core.name).as_object();
  std::string number = text(h, k.core.number_column);
  const std::string p = k.core.party;

  pdf::Document doc;
  doc.title = k.label + " " + number;
  doc.subtitle = text(h, "title");
  std::vector<pdf::Field> data = {{"Numero", number}};
  if (how.fields)
    for (auto& f : how.fields(h)) data.push_back(std::move(f));
  doc.blocks.emplace_back(pdf::FieldGrid{data, 2});

  if (how.party) {
    std::string heading = k.family.party_label;
    if (!heading.empty()) heading[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(heading[0])));
    doc.blocks.emplace_back(pdf::Heading{heading});
    std::string address = text(h, p + "_address");
    // The country is printed only when it is set and differs from IT.
    if (!text(h, p + "_country").empty() && text(h, p + "_country") != "IT")
      address += (address.empty() ? "" : " · ") + text(h, p + "_country");
    doc.blocks.emplace_back(pdf::FieldGrid{{{"Ragione sociale", text(h, p + "_name")},
                                            {"Indirizzo", address},
                                            {"P.IVA", text(h, p + "_vat")},
                                            {"Codice fiscale", text(h, p + "_fiscal_code")},
                                            {"PEC", text(h, p + "_pec")},
                                            {"Codice SDI", text(h, p + "_sdi_code")}},
                                           2});
  }
  if (how.after_party) how.after_party(h, doc);

  pdf::Table lines{{{"#", 0.6},
                    {"Descrizione", 5},
                    {"Q.tà", 1.1, pdf::Align::kRight},
                    {"Prezzo", 1.6, pdf::Align::kRight},
                    {"Sconto", 1.3, pdf::Align::kRight},
                    {"IVA %", 0.9, pdf::Align::kRight},
                    {"Totale", 1.7, pdf::Align::kRight}},
                   {},
                   "Nessuna riga."};
  int n = 0;
  // Only priced lines get a number; a DESCRIPTION line prints only its text, with empty amount
  // cells.
  for (const auto& v : d.at("lines").as_array()) {
    const auto& l = v.as_object();
    std::string description = text(l, "description");
    if (!text(l, "detailed_description").empty()) description += "\n" + text(l, "detailed_description");
    if (!text(l, "item_internal_code").empty()) description += "\n" + text(l, "item_internal_code");
    if (text(l, "line_type") == "DESCRIPTION") {
      lines.rows.push_back({"", description, "", "", "", "", ""});
      continue;
    }
    std::string discount;
    Decimal dv = Decimal::from_db(text(l, "discount_value")).value_or(Decimal());
    // A zero discount prints nothing. A fixed discount prints as money, a percentage as number
    // plus "%".
    if (dv != Decimal()) discount = text(l, "discount_type") == "FIXED" ? money_text(dv) : number_text(dv) + "%";
    std::string quantity = printed_number(text(l, "quantity"));
    if (!text(l, "unit_of_measure").empty()) quantity += " " + text(l, "unit_of_measure");
    lines.rows.push_back({std::to_string(++n), description, quantity, money(l, "unit_price"), discount,
                          printed_number(text(l, "vat_rate")), money(l, "line_total")});
  }
  doc.blocks.emplace_back(pdf::Heading{"Righe"});
  doc.blocks.emplace_back(std::move(lines));

  pdf::Table vat{{{"Aliquota", 1.2, pdf::Align::kRight},
                  {"Natura", 3},
                  {"Imponibile", 2, pdf::Align::kRight},
                  {"IVA", 2, pdf::Align::kRight}},
                 {},
                 "Nessun importo."};
  for (const auto& v : h.at("vat_summary").as_array()) {
    const auto& r = v.as_object();
    std::string nature = text(r, "nature");
    // A nature code is shown by its label when the family has a list of natures.
    vat.rows.push_back({printed_number(text(r, "vat_rate")) + "%",
                        nature.empty() || !k.family.natures ? nature : label_of(*k.family.natures, nature),
                        money(r, "taxable"), money(r, "vat")});
  }
  doc.blocks.emplace_back(pdf::Heading{"Riepilogo IVA"});
  doc.blocks.emplace_back(std::move(vat));
  std::vector<pdf::Field> totals = {
      {"Imponibile", money(h, "subtotal")}, {"IVA", money(h, "vat_amount")}, {"Totale", money(h, "total_with_vat")}};
  // Under split payment, the amount to pay, the collectible amount, is printed next to the totals.
  if (text(h, "vat_regime") == "SPLIT_PAYMENT")
    totals.push_back({"Da pagare (IVA versata dal cliente: scissione dei pagamenti)", money(h, "collectible_amount")});
  doc.blocks.emplace_back(pdf::FieldGrid{totals, 3});
  // The regime note is printed only for a set regime other than STANDARD, with the exemption note
  // below it.
  if (!text(h, "vat_regime").empty() && text(h, "vat_regime") != "STANDARD") {
    std::string note = "Regime IVA: " + label_of(*k.family.regimes, text(h, "vat_regime"));
    if (!text(h, "vat_exemption_note").empty()) note += "\n" + text(h, "vat_exemption_note");
    doc.blocks.emplace_back(pdf::Text{note});
  }

  if (how.payment) {
    // How and when, and where to pay.
    std::vector<pdf::Field> payment = {{"Metodo", text(h, "payment_method_name")},
                                       {"Termine", text(h, "payment_term_name")}};
    // Bank details need a payment method id on the document. They are read from the family's
    // method table, limited to the current company.
    if (how.bank_details && h.at("payment_method_id").is_int64()) {
      auto r = ctx.db().query("SELECT bank_name, iban, swift_bic FROM " + k.family.payment_method_table +
                                  " WHERE id = ? AND company_id = ?",
                              {h.at("payment_method_id").as_int64(), ctx.company_id()});
      if (!r.empty()) {
        payment.push_back({"Banca", r.first().text(0)});
        payment.push_back({"IBAN", r.first().text(1)});
        payment.push_back({"BIC", r.first().text(2)});
      }
    }
    doc.blocks.emplace_back(pdf::Heading{"Pagamento"});
    doc.blocks.emplace_back(pdf::FieldGrid{payment, 2});
  }

  for (auto [field, heading] : {std::pair{"notes", "Note"}, {"terms_and_conditions", "Condizioni"}})
    if (!text(h, field).empty()) {
      doc.blocks.emplace_back(pdf::Heading{heading});
      doc.blocks.emplace_back(pdf::Notes{text(h, field)});
    }
  if (how.closing) how.closing(h, doc);

  // Path separators are replaced in the file name: "P#12/A" gives "P-12-A.pdf".
  std::string file = number;
  std::replace(file.begin(), file.end(), '/', '-');
  std::replace(file.begin(), file.end(), '#', '-');
  return PrintedRecord{std::move(doc), file + ".pdf"};
}

// Each route captures a pointer to the kind, so the kind must outlive the router.
void register_document_routes(Router& router, const DocumentKind& kind) {
  const DocumentKind* k = &kind;
  const std::string item = kind.path + "/{id}";
  router.add("GET", item, Access::permission_code(kind.permission + ".read"),
             [k](RequestContext& ctx) { return json_reply(document_detail(ctx, *k, ctx.id_param())); });

  // The step and its effects share one transaction with the state check: a second click finds
  // the document moved already and gets 409.
  router.add("POST", item + "/status/{status}", Access::permission_code(kind.permission + ".update"),
             [k](RequestContext& ctx) {
               ctx.body();
               std::int64_t id = ctx.id_param();
               std::string to = ctx.param("status");
               // Command-only states are refused here, before any write, even when the state
               // machine would allow them.
               if (std::find(k->command_only.begin(), k->command_only.end(), to) != k->command_only.end())
                 throw ApiError::conflict(k->label + ": lo stato " +
                                          (k->core.machine.label ? k->core.machine.label(to) : to) +
                                          " si raggiunge solo con il comando apposito.");
               // The deleted check, the transition and the announcement run in one write. The
               // detail in the reply is read after it commits.
               ctx.write([&] {
                 states::Caller caller = caller_of(ctx);
                 auto r = states::load(k->core.machine, caller, id);
                 auto d = ctx.db().query("SELECT deleted_at FROM " + k->core.table + " WHERE id = ?", {id});
                 if (!d.first().is_null(0))
                   throw ApiError::conflict(k->label + " " + r.repr + " è " + agreeing(*k, "eliminato") + ".");
                 states::transition(k->core.machine, caller, r, to);
                 ctx.announce(k->path + "/" + std::to_string(id));
               });
               return json_reply(document_detail(ctx, *k, id));
             });

  router.add("POST", item + "/lines/from-workorders", Access::permission_code(kind.permission + ".update"),
             [k](RequestContext& ctx) {
               const json::object& body = ctx.body();
               auto components = ids_in(body, "component_ids");
               auto services = ids_in(body, "service_ids");
               // The request must name at least one component or operation.
               if (components.empty() && services.empty())
                 throw ApiError::validation("component_ids", "Scegliere almeno un componente o un'operazione.");
               std::int64_t id = ctx.id_param();
               // The added lines and their totals are written in one write, and the reply adds the
               // count to the detail.
               std::size_t added = ctx.write([&] { return add_workorder_lines(ctx, *k, id, components, services); });
               json::object d = document_detail(ctx, *k, id);
               d["added"] = static_cast<std::int64_t>(added);
               return json_reply(d);
             });

  // For party "customer" the path ends in /refresh-customer. The document must be editable and
  // linked to a registry resource; its party snapshot and address are then replaced with the
  // record's current data.
  router.add("POST", item + "/refresh-" + kind.core.party, Access::permission_code(kind.permission + ".update"),
             [k](RequestContext& ctx) {
               ctx.body();
               std::int64_t id = ctx.id_param();
               ctx.write([&] {
                 editable_document(ctx, *k, id);
                 auto r = ctx.db().query(
                     "SELECT " + k->core.party + "_resource_id FROM " + k->core.table + " WHERE id = ?", {id});
                 if (r.first().is_null(0))
                   throw ApiError::conflict("Il documento non è collegato a un " + k->family.party_label +
                                            " dell'anagrafica.");
                 json::object snapshot = party_of(ctx, *k, r.first().integer(0), k->core.party + "_resource_id");
                 json::object values = snapshot;
                 values[k->core.party + "_address"] = address_text(snapshot, nullptr, k->core.party);
                 resource::update_fields(ctx, *k->headers, id, values);
               });
               return json_reply(document_detail(ctx, *k, id));
             });
}

}  // namespace keldra::docs
