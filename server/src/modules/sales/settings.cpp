// The sales settings: default VAT, payment methods and terms, quote templates, the choice lists
// they draw from, and the VAT calculator.
#include <algorithm>
#include <boost/json.hpp>
#include <map>
#include <stdexcept>

#include "core/api_error.hpp"
#include "core/bank_codes.hpp"
#include "core/clock.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/sales/sales.hpp"
#include "request/body.hpp"
#include "request/context.hpp"
#include "resource/collection.hpp"
#include "resource/values.hpp"

namespace keldra::sales {
namespace {

namespace json = boost::json;
using resource::Collection;
using resource::Field;

// Every setting starts with no registered uses; add_use appends to this map and refuse_when_used
// reads it. As a function-local static it is built on the first call, so other files may register
// uses before anything else here runs.
std::map<Setting, std::vector<resource::Reference>>& uses() {
  static std::map<Setting, std::vector<resource::Reference>> all;
  return all;
}

using body::text_of;

// Exact, case-sensitive match against the code (the first of each pair), never the label; an empty
// list matches nothing.
bool listed(const Choices& list, std::string_view code) {
  return std::any_of(list.begin(), list.end(), [&](const auto& c) { return c.first == code; });
}

// Keeps the list's order and turns each pair into a two-element array, e.g. {"22", "22%
// ordinaria"} becomes ["22", "22% ordinaria"], so the client can build ordered selects.
json::array pairs(const Choices& list) {
  json::array out;
  for (const auto& [code, label] : list) out.push_back(json::array{json::value(code), json::value(label)});
  return out;
}

// A number as the body sends it: text as typed ("2,5") or a JSON number.
std::optional<std::string> number_text(const json::value* v) {
  // A missing or null field gives nothing, as do booleans, arrays and objects; callers treat all
  // of these as not filled in.
  if (!v || v->is_null()) return std::nullopt;
  if (v->is_string()) return std::string(v->as_string());
  // Integers become their plain decimal text, so 22 and "22" reach parse_rate or Decimal::parse as
  // the same string.
  if (v->is_int64()) return std::to_string(v->as_int64());
  if (v->is_uint64()) return std::to_string(v->as_uint64());
  // A double is first serialised by Boost.JSON and then handed to resource::plain_number before
  // parsing.
  if (v->is_double()) return resource::plain_number(json::serialize(*v));
  return std::nullopt;
}

// Two distinct errors: a missing or blank value asks for the rate, while text that parse_rate
// rejects gets the range and decimals hint. For example "10,5" gives 10.5, and "101" or "abc" is
// refused.
Decimal rate_in(const json::object& body, const char* field) {
  auto text = number_text(body.if_contains(field));
  if (!text || resource::trimmed(*text).empty())
    throw ApiError::validation(field, "Indicare l'aliquota IVA (da 0 a 100).");
  auto rate = parse_rate(*text);
  if (!rate)
    throw ApiError::validation(
        field, "Aliquota IVA non valida: un numero da 0 a 100 con al massimo 4 decimali (es. 22 o 5,5).");
  return *rate;
}

// One default row per table: the one being marked takes the place of the others, before it is
// written, so that the database's own rule never sees two.
void take_default(RequestContext& ctx, const Collection& c, json::object& values, const json::object* before) {
  // Only an explicit boolean true for is_default does anything; false, absent or non-boolean
  // values leave the other rows alone.
  auto it = values.find("is_default");
  if (it == values.end() || !it->value().is_bool() || !it->value().as_bool()) return;
  // On create there is no stored row yet, so 0 stands for no row in the `id <> ?` condition. On
  // update the row's own id is excluded so it is not cleared.
  std::int64_t id = before ? before->at("id").as_int64() : 0;
  std::vector<std::int64_t> others;
  // The ids are gathered first and the updates issued only after the query has finished.
  ctx.db().each("SELECT id FROM " + c.table + " WHERE company_id = ? AND is_default = TRUE AND id <> ?",
                {ctx.company_id(), id}, [&](const db::RowView& r) { others.push_back(r.integer(0)); });
  // Each other default is cleared through resource::update_fields, one row at a time, before the
  // marked row is written.
  for (auto other : others) resource::update_fields(ctx, c, other, json::object{{"is_default", false}});
}

// Checks the registered uses in registration order, each counted within the caller's company. The
// first use with a nonzero count throws 409; later uses are not counted. Only the first "{n}" in
// the message is replaced, e.g. "Usato in {n} preventivi" with 3 rows becomes "Usato in 3
// preventivi".
void refuse_when_used(RequestContext& ctx, Setting setting, const json::object& record) {
  std::int64_t id = record.at("id").as_int64();
  // Indexing with [] creates an empty list for a setting that has no uses, so the loop runs zero
  // times and the delete goes ahead.
  for (const auto& use : uses()[setting]) {
    // Table and column names come from add_use registrations and are pasted into the SQL; only the
    // id and the company are bound as parameters.
    auto r = ctx.db().query("SELECT COUNT(*) FROM " + use.table + " WHERE " + use.column + " = ? AND company_id = ?",
                            {id, ctx.company_id()});
    std::int64_t n = r.first().integer(0);
    if (n == 0) continue;
    std::string message = use.message;
    if (auto at = message.find("{n}"); at != std::string::npos) message.replace(at, 3, std::to_string(n));
    throw ApiError::conflict(message);
  }
}

// The shape all three settings tables share: guarded by the sales.settings permission, labelled
// and sorted by name, with an only_active filter on is_active.
std::shared_ptr<Collection> lookup(const char* path, const char* table, const char* model) {
  auto c = std::make_shared<Collection>();
  c->path = path;
  c->table = table;
  c->permission = "sales.settings";
  c->app = "sales";
  c->model = model;
  c->label_field = "name";
  c->default_sort = {"name"};
  c->filters = {{"only_active", "is_active = TRUE", true}};
  return c;
}

// ---- the default VAT of the company's documents

constexpr const char* kSettings =
    "SELECT default_vat_rate, default_vat_regime, default_vat_exemption_note, version FROM sales_settings "
    "WHERE company_id = ?";

// A version of 0 means the company has never saved its settings; save_settings relies on this to
// choose between INSERT and UPDATE.
json::object settings_of(RequestContext& ctx) {
  auto r = ctx.db().query(kSettings, {ctx.company_id()});
  // Until first saved, the defaults a new company works with.
  if (r.empty())
    return {{"version", 0},
            {"default_vat_rate", "22"},
            {"default_vat_regime", "STANDARD"},
            {"default_vat_exemption_note", ""}};
  // Columns are read by their position in kSettings: 0 rate, 1 regime, 2 note, 3 version.
  const auto& row = r.first();
  return {{"version", row.integer(3)},
          {"default_vat_rate", row.text(0)},
          {"default_vat_regime", row.text(1)},
          {"default_vat_exemption_note", row.text(2)}};
}

// Every input is validated before ctx.write. The client must echo the version it last read, as
// optimistic concurrency: a mismatch, a lost insert race or an update that matches no row all end
// in stale_version.
http::Response save_settings(RequestContext& ctx) {
  const json::object& body = ctx.body();
  const json::value* v = body.if_contains("version");
  if (!v || !v->is_int64())
    throw ApiError::validation("version", "La versione (\"version\") deve essere un numero intero.");
  std::int64_t expected = v->as_int64();
  // The rate is stored as Decimal::to_string renders it, not as typed.
  std::string rate = rate_in(body, "default_vat_rate").to_string();
  std::string regime = text_of(body, "default_vat_regime");
  // An empty regime falls back to STANDARD, the same default settings_of reports for a company
  // with no saved row.
  if (regime.empty()) regime = "STANDARD";
  if (!listed(vat_regimes(), regime))
    throw ApiError::validation("default_vat_regime", "Regime IVA sconosciuto: " + regime + ".");
  std::string note = text_of(body, "default_vat_exemption_note");
  // std::string::size counts bytes, so accented characters use more than one unit of the 5000
  // limit.
  if (note.size() > 5000)
    throw ApiError::validation("default_vat_exemption_note", "La nota di esenzione supera 5000 caratteri.");

  return ctx.write([&] {
    // The settings are re-read inside the write, so the version comparison is made against the
    // current state rather than an earlier read.
    json::object before = settings_of(ctx);
    std::int64_t version = before["version"].as_int64();
    // For example, a client that read version 3 while another save has already made it 4 is
    // refused here.
    if (expected != version) throw ApiError::stale_version();
    json::object after{
        {"default_vat_rate", rate}, {"default_vat_regime", regime}, {"default_vat_exemption_note", note}};
    AuditEntry e{"UPDATE", "sales", "SalesSettings", ctx.company_id(), "Impostazioni di vendita"};
    // Only fields whose value differs are recorded. A save that changes nothing returns the
    // current settings without writing, auditing or bumping the version.
    for (const auto& [k, value] : after)
      if (before[k] != value) record_change(e, k, before[k], value);
    if (e.changes.empty()) return json_reply(before);
    std::string now = now_utc_iso();
    db::Result r;
    try {
      // With version 0 a new row is inserted and its version comes from the table. Otherwise the
      // UPDATE only matches if the version is still the one read, and it increments that version.
      r = version == 0 ? ctx.db().query(
                             "INSERT INTO sales_settings (company_id, default_vat_rate, default_vat_regime, "
                             "default_vat_exemption_note, updated_at) VALUES (?, ?, ?, ?, ?)",
                             {ctx.company_id(), rate, regime, note, now})
                       : ctx.db().query(
                             "UPDATE sales_settings SET default_vat_rate = ?, default_vat_regime = ?, "
                             "default_vat_exemption_note = ?, updated_at = ?, version = version + 1 "
                             "WHERE company_id = ? AND version = ?",
                             {rate, regime, note, now, ctx.company_id(), version});
    } catch (const db::ConstraintError&) {
      throw ApiError::stale_version();  // another first save won the race
    }
    // Zero affected rows means the version guard matched nothing, because another save landed
    // between the read and this update.
    if (r.affected == 0) throw ApiError::stale_version();
    ctx.audit(e);
    ctx.announce("/sales/settings");
    // The settings are read again so the reply carries the new version the client must send next
    // time.
    return json_reply(settings_of(ctx));
  });
}

// Validates the amount (text or JSON number, at most 4 decimals), the rate and the mode, which
// defaults to NET. For example amount 100 at rate 22 in NET mode gives net 100.00, vat 22.00 and
// gross 122.00; 122 in GROSS mode gives back the same three values.
http::Response tax_calculator(RequestContext& ctx) {
  const json::object& body = ctx.body();
  auto amount_text = number_text(body.if_contains("amount"));
  if (!amount_text || resource::trimmed(*amount_text).empty())
    throw ApiError::validation("amount", "Indicare l'importo.");
  auto amount = Decimal::parse(*amount_text);
  if (!amount)
    throw ApiError::validation(
        "amount",
        "Importo non valido: un numero con al massimo 4 decimali, senza separatori delle migliaia "
        "(es. 1234,56).");
  Decimal rate = rate_in(body, "vat_rate");
  std::string mode = text_of(body, "mode");
  if (mode.empty()) mode = "NET";
  if (mode != "NET" && mode != "GROSS")
    throw ApiError::validation("mode", "Modalità sconosciuta: NET (aggiungi IVA) o GROSS (scorpora IVA).");
  TaxAmounts t;
  try {
    t = compute_tax(*amount, rate, mode == "NET" ? TaxMode::kNet : TaxMode::kGross);
  } catch (const std::overflow_error&) {
    throw ApiError::validation("amount", "Importo troppo grande.");
  }
  // Amounts go out fixed at two decimals, and the rate goes out in the same canonical text that
  // save_settings stores.
  return json_reply(json::object{{"net", t.net.to_fixed(2)},
                                 {"vat", t.vat.to_fixed(2)},
                                 {"gross", t.gross.to_fixed(2)},
                                 {"vat_rate", rate.to_string()},
                                 {"mode", mode}});
}

// All choice lists in one object for the client. The discount types exist only here, built inline.
json::value choices() {
  return json::object{{"vat_rates", pairs(vat_rates())},
                      {"vat_regimes", pairs(vat_regimes())},
                      {"vat_natures", pairs(vat_natures())},
                      {"payment_method_types", pairs(payment_method_types())},
                      {"quote_statuses", pairs(quote_statuses())},
                      {"sales_order_statuses", pairs(order_statuses())},
                      {"sales_order_extra_statuses", pairs(order_extra_statuses())},
                      {"line_types", pairs(line_types())},
                      {"discount_types", pairs({{"PERCENTAGE", "%"}, {"FIXED", "€"}})}};
}

}  // namespace

// Canonical decimal text ("22", "10.5"), as every rate travels.
const Choices& vat_rates() {
  static const Choices list = {{"22", "22% ordinaria"},
                               {"10", "10% ridotta"},
                               {"5", "5% ridotta"},
                               {"4", "4% minima"},
                               {"0", "0% esente, non imponibile o fuori campo (natura N1–N7)"}};
  return list;
}

// Each regime other than the ordinary one names the nature its 0% lines carry in e-invoices.
const Choices& vat_regimes() {
  static const Choices list = {{"STANDARD", "Ordinario"},
                               {"REVERSE_CHARGE", "Inversione contabile (N6)"},
                               {"SPLIT_PAYMENT", "Scissione dei pagamenti"},
                               {"EXEMPT", "Esente art. 10 (N4)"},
                               {"NON_TAXABLE", "Non imponibile (N3)"},
                               {"EXPORT", "Non imponibile esportazione (N3.1)"},
                               {"INTRA_EU", "Cessione intracomunitaria (N3.2)"},
                               {"OUT_OF_SCOPE", "Fuori campo IVA (N2)"},
                               {"FLAT_RATE", "Regime forfettario (N2.2)"},
                               {"EXCLUDED", "Escluso art. 15 (N1)"}};
  return list;
}

// sales_family hands this list to documents as their natures; the regime labels above quote some
// of these codes.
const Choices& vat_natures() {
  static const Choices list = {{"N1", "Escluse ex art. 15"},
                               {"N2.1", "Non soggette: artt. da 7 a 7-septies"},
                               {"N2.2", "Non soggette: altri casi"},
                               {"N3.1", "Non imponibili: esportazioni"},
                               {"N3.2", "Non imponibili: cessioni intracomunitarie"},
                               {"N3.3", "Non imponibili: cessioni verso San Marino"},
                               {"N3.4", "Non imponibili: operazioni assimilate alle esportazioni"},
                               {"N3.5", "Non imponibili: a seguito di dichiarazioni d'intento"},
                               {"N3.6", "Non imponibili: altre operazioni"},
                               {"N4", "Esenti"},
                               {"N5", "Regime del margine / IVA non esposta"},
                               {"N6.1", "Inversione contabile: rottami"},
                               {"N6.3", "Inversione contabile: subappalto nel settore edile"},
                               {"N6.9", "Inversione contabile: altri casi"},
                               {"N7", "IVA assolta in altro stato UE"}};
  return list;
}

// The codes of electronic invoices' payment data.
const Choices& payment_method_types() {
  static const Choices list = {{"MP05", "Bonifico"},
                               {"MP12", "RIBA"},
                               {"MP19", "SEPA Direct Debit"},
                               {"MP01", "Contanti"},
                               {"MP02", "Assegno"},
                               {"MP08", "Carta di pagamento"},
                               {"MP15", "Giroconto su conti di contabilità speciale"},
                               {"MP16", "Domiciliazione bancaria"},
                               {"MP17", "Domiciliazione postale"},
                               {"MP18", "Bollettino di c/c postale"},
                               {"MP23", "PagoPA"}};
  return list;
}

// No duplicate check is made: each call appends, and the order of calls is the order
// refuse_when_used checks the uses.
void add_use(Setting setting, resource::Reference use) { uses()[setting].push_back(std::move(use)); }

std::shared_ptr<Collection> payment_method_collection() {
  auto c = lookup("/sales/payment-methods", "sales_payment_method", "PaymentMethod");
  c->fields = {
      Field::text("name", "Nome").mark_required().mark_searchable().mark_sortable().mark_unique().with_max_length(100),
      Field::text("method_type", "Tipo").mark_required().mark_filterable().with_max_length(10),
      Field::text("bank_name", "Banca").with_max_length(200),
      Field::text("iban", "IBAN").with_max_length(50),
      Field::text("swift_bic", "BIC").with_max_length(20),
      Field::boolean("is_default", "Predefinito"),
      Field::boolean("is_active", "Attivo").with_default(true),
  };
  c->duplicate_message = "Esiste già un metodo di pagamento con questo nome.";
  // A raw pointer is captured because the collection owns this lambda. Capturing the shared_ptr
  // would make the collection keep itself alive; the pointer stays valid exactly as long as the
  // lambda does.
  const Collection* self = c.get();
  c->validate = [self](RequestContext& ctx, json::object& values, const json::object* before, const json::object&) {
    // Each check runs only when the request carries that field, so an update that leaves a field
    // out keeps its stored value unchecked.
    if (values.contains("method_type")) {
      std::string type = text_of(values, "method_type");
      if (!listed(payment_method_types(), type))
        throw ApiError::validation("method_type", "Tipo di pagamento sconosciuto: " + type + ".");
    }
    if (values.contains("iban")) {
      // The normalised code replaces the submitted one. An empty result is allowed and clears the
      // bank code.
      std::string iban = normalise_bank_code(text_of(values, "iban"));
      if (!iban.empty() && !valid_iban(iban))
        throw ApiError::validation("iban", "IBAN non valido: il codice di controllo non corrisponde.");
      values["iban"] = iban;
    }
    if (values.contains("swift_bic")) {
      std::string bic = normalise_bank_code(text_of(values, "swift_bic"));
      if (!bic.empty() && !valid_bic(bic))
        throw ApiError::validation("swift_bic", "BIC non valido: 8 o 11 caratteri (banca, paese, località, filiale).");
      values["swift_bic"] = bic;
    }
    // This runs after the field checks, so a request they reject clears no other row's default.
    take_default(ctx, *self, values, before);
  };
  c->before_delete = [](RequestContext& ctx, const json::object& r) {
    refuse_when_used(ctx, Setting::kPaymentMethod, r);
  };
  return c;
}

std::shared_ptr<Collection> payment_term_collection() {
  auto c = lookup("/sales/payment-terms", "sales_payment_term", "PaymentTerm");
  c->fields = {
      Field::text("name", "Nome").mark_required().mark_searchable().mark_sortable().mark_unique().with_max_length(100),
      Field::integer("days", "Giorni").mark_required(),
      Field::boolean("end_of_month", "Fine mese (DFFM)"),
      Field::text("description", "Descrizione").with_max_length(500),
      Field::boolean("is_default", "Predefinito"),
      Field::boolean("is_active", "Attivo").with_default(true),
  };
  c->duplicate_message = "Esiste già un termine di pagamento con questo nome.";
  const Collection* self = c.get();
  c->validate = [self](RequestContext& ctx, json::object& values, const json::object* before, const json::object&) {
    // Only an int64 value is range-checked here, 0 to 3650 inclusive: 30 passes, while -1 and 3651
    // are refused.
    if (auto it = values.find("days"); it != values.end() && it->value().is_int64()) {
      std::int64_t days = it->value().as_int64();
      if (days < 0 || days > 3650) throw ApiError::validation("days", "I giorni vanno da 0 a 3650.");
    }
    take_default(ctx, *self, values, before);
  };
  c->before_delete = [](RequestContext& ctx, const json::object& r) {
    refuse_when_used(ctx, Setting::kPaymentTerm, r);
  };
  return c;
}

// Templates have no is_default field and no validate hook, so take_default never runs for them.
// Deletion is still guarded by the registered uses.
std::shared_ptr<Collection> quote_template_collection() {
  auto c = lookup("/sales/templates", "sales_quote_template", "QuoteTemplate");
  c->fields = {
      Field::text("name", "Nome").mark_required().mark_searchable().mark_sortable().mark_unique().with_max_length(100),
      Field::text("description", "Descrizione").with_max_length(500),
      Field::boolean("is_active", "Attivo").with_default(true),
      Field::text("notes", "Note predefinite").with_max_length(20000),
      Field::text("terms_and_conditions", "Condizioni predefinite").with_max_length(20000),
      Field::text("corpo_preventivo", "Corpo del preventivo").with_max_length(50000),
  };
  c->duplicate_message = "Esiste già un modello di preventivo con questo nome.";
  c->before_delete = [](RequestContext& ctx, const json::object& r) {
    refuse_when_used(ctx, Setting::kQuoteTemplate, r);
  };
  return c;
}

void register_settings_routes(Router& router) {
  // The choice lists need only a signed-in user, and the calculator is a POST under a read
  // permission because it stores nothing.
  router.add("GET", "/sales/choices", Access::signed_in(), [](RequestContext&) { return json_reply(choices()); });
  router.add("GET", "/sales/settings", Access::permission_code("sales.settings.read"),
             [](RequestContext& ctx) { return json_reply(settings_of(ctx)); });
  router.add("PUT", "/sales/settings", Access::permission_code("sales.settings.update"), save_settings);
  router.add("POST", "/sales/tax-calculator", Access::permission_code("sales.taxcalculator.read"), tax_calculator);
}

const Choices& line_types() {
  static const Choices list = {{"MANUAL", "Manuale"}, {"COMPONENT", "Articolo"}, {"DESCRIPTION", "Descrizione"}};
  return list;
}

// Falls back to "22" when no settings row exists, the same default settings_of reports; a saved
// rate is returned exactly as stored.
std::string default_vat_rate(RequestContext& ctx) {
  auto r = ctx.db().query("SELECT default_vat_rate FROM sales_settings WHERE company_id = ?", {ctx.company_id()});
  return r.empty() ? std::string("22") : r.first().text(0);
}

// When there is no row or the stored regime is empty, the defaults of docs::VatDefaults are kept.
// The exemption note is only taken together with a regime.
docs::VatDefaults vat_defaults(RequestContext& ctx) {
  auto r =
      ctx.db().query("SELECT default_vat_regime, default_vat_exemption_note FROM sales_settings WHERE company_id = ?",
                     {ctx.company_id()});
  docs::VatDefaults d;
  if (!r.empty() && !r.first().text(0).empty()) {
    d.regime = r.first().text(0);
    d.exemption_note = r.first().text(1);
  }
  return d;
}

docs::Family sales_family() {
  docs::Family f;
  f.app = "sales";
  f.party_type = "RTYPE003";
  f.party_label = "cliente";
  f.party_mismatch = "Il cliente scelto non è una risorsa di tipo Company dell'anagrafica.";
  f.documents_label = "documenti di vendita";
  // These table names tie documents to the payment method and term collections defined above.
  f.payment_method_table = "sales_payment_method";
  f.payment_term_table = "sales_payment_term";
  // These are pasted as SQL expressions, with c and s as the aliases of the queries that use them.
  f.component_price = "c.unit_selling_price";
  f.service_price = "s.selling_price";
  f.regimes = &vat_regimes();
  f.natures = &vat_natures();
  f.line_types = &line_types();
  // The functions of this module are passed as plain function values, so the core document routes
  // use the same rate parsing and defaults as the settings endpoints.
  f.parse_rate = parse_rate;
  f.default_vat_rate = default_vat_rate;
  f.vat_defaults = vat_defaults;
  return f;
}

}  // namespace keldra::sales
