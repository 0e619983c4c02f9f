// The purchasing cycle's commands: approval and rejection of requests, quotes and orders from a
// request, quote revisions, the order from a quote (which accepts it and rejects its
// competitors), the comparison of a request's quotes, requests from work orders and from the
// reorder proposal, and an item's open purchase lines. Every command checks and acts in one
// transaction, so that a double click finds the work done and gets 409.
#include <algorithm>
#include <boost/json.hpp>
#include <cctype>
#include <map>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/purchasing/purchasing.hpp"
#include "request/body.hpp"
#include "request/context.hpp"
#include "resource/values.hpp"

namespace keldra::purchasing {
namespace {

namespace json = boost::json;

// Lines one request may take from a work order or the reorder proposal.
constexpr std::size_t kMaxLines = 500;

using body::text_of;

// A missing or null "notes" gives an empty note, and a non-string value is a validation error. The
// text is trimmed, then limited to 5000 bytes, not characters, so accented letters count double.
std::string notes_in(const json::object& body) {
  auto it = body.find("notes");
  if (it == body.end() || it->value().is_null()) return {};
  if (!it->value().is_string()) throw ApiError::validation("notes", "La nota deve essere un testo.");
  std::string note = resource::trimmed(it->value().as_string());
  if (note.size() > 5000) throw ApiError::validation("notes", "La nota supera i 5000 caratteri.");
  return note;
}

// Accepts a positive JSON integer or a string that is entirely a positive integer. "12" and "+12"
// pass, while "12a", "0", "-3", 12.0 and out-of-range digits all fail; the `stoll` exceptions are
// swallowed so that every failure ends in the same validation error.
std::int64_t supplier_in(const json::object& body) {
  auto it = body.find("supplier_resource_id");
  if (it != body.end() && it->value().is_int64() && it->value().as_int64() > 0) return it->value().as_int64();
  if (it != body.end() && it->value().is_string()) {
    std::string t = resource::trimmed(it->value().as_string());
    try {
      std::size_t used = 0;
      std::int64_t v = std::stoll(t, &used);
      if (used == t.size() && v > 0) return v;
    } catch (const std::exception&) {
    }
  }
  throw ApiError::validation("supplier_resource_id", "Indicare il fornitore (id della risorsa).");
}

// The name recorded as decider. "first last" is trimmed, so first "Anna" with an empty last gives
// "Anna". When both names are empty it falls back to the stored username, and without a user row
// to the session's username.
std::string user_name(RequestContext& ctx) {
  auto u = ctx.db().query("SELECT first_name, last_name, username FROM users WHERE id = ?", {ctx.user().id});
  if (u.empty()) return ctx.user().username;
  std::string name = resource::trimmed(u.first().text(0) + " " + u.first().text(1));
  return name.empty() ? u.first().text(2) : name;
}

// A missing record is 404. A soft-deleted one is 409 naming its number, with the wording made to
// agree with the kind through `docs::agreeing`.
json::object loaded(RequestContext& ctx, const DocumentKind& k, std::int64_t id) {
  auto r = resource::find_record(ctx, *k.headers, id);
  if (!r) throw ApiError::not_found(k.label + " non " + docs::agreeing(k, "trovato") + ".");
  if (r->at("deleted").as_bool())
    throw ApiError::conflict(k.label + " " + text_of(*r, "number") + " è " + docs::agreeing(k, "eliminato") + ".");
  return *r;
}

// The header fields a conversion carries from one purchasing document to another.
json::object carried(const json::object& from, bool with_supplier) {
  json::object out;
  for (const char* f : {"title", "notes", "workorder_id"}) out[f] = from.at(f);
  if (with_supplier) {
    for (const char* f : {"terms_and_conditions", "vat_regime", "vat_exemption_note", "vat_rate", "payment_method_id",
                          "payment_term_id", "supplier_reference"})
      out[f] = from.at(f);
    for (const auto& s : docs::snapshot_fields()) out["supplier_" + s] = from.at("supplier_" + s);
  }
  return out;
}

// The approver's decision on a submitted request, with its note.
void decide(RequestContext& ctx, std::int64_t id, const std::string& to, const std::string& notes) {
  const DocumentKind& k = request_kind();
  states::Caller caller = docs::caller_of(ctx);
  auto r = states::load(k.core.machine, caller, id);
  // Throws 404 or 409 for a missing or deleted request before the status check; the returned copy
  // is not needed here.
  loaded(ctx, k, id);
  if (r.status != "SUBMITTED")
    throw ApiError::conflict("La richiesta " + r.repr + " è " + label_in(request_statuses(), r.status) +
                             ": si approva o rifiuta solo quando è inviata per approvazione.");
  states::transition(k.core.machine, caller, r, to);
  // The decider's name, the UTC time and the note go through the audited update, after the state
  // has changed.
  resource::update_fields(
      ctx, *k.headers, id,
      {{"decided_by_name", user_name(ctx)}, {"decided_at", now_utc_iso()}, {"decision_notes", notes}},
      resource::UpdateKind::kAudited);
  ctx.announce(k.path + "/" + std::to_string(id));
}

// Quotes can be asked for a request in any state except CANCELLED and REJECTED, a draft included.
json::object quote_from_request(RequestContext& ctx, std::int64_t request_id, std::int64_t supplier) {
  const DocumentKind& rk = request_kind();
  const DocumentKind& qk = quote_kind();
  states::Caller caller = docs::caller_of(ctx);
  auto r = states::load(rk.core.machine, caller, request_id);
  json::object req = loaded(ctx, rk, request_id);
  if (r.status == "CANCELLED" || r.status == "REJECTED")
    throw ApiError::conflict("La richiesta " + r.repr + " è " + label_in(request_statuses(), r.status) +
                             ": non si chiedono offerte.");
  // One open quote per supplier and request: a second click finds the first.
  auto open = ctx.db().query(
      "SELECT number FROM purchasing_quote WHERE purchase_request_id = ? AND supplier_resource_id = ? AND "
      "deleted_at IS NULL AND is_latest = TRUE AND status NOT IN ('CANCELLED', 'REJECTED', 'EXPIRED')",
      {request_id, supplier});
  // Only the latest revision of a live quote blocks. An expired, rejected or cancelled quote from
  // the same supplier lets a new one be created.
  if (!open.empty())
    throw ApiError::conflict("Per la richiesta " + r.repr + " c'è già l'offerta " + open.first().text(0) +
                             " di questo fornitore.");
  // The supplier comes from the body, not the request. The lines are copied before `recompute`, so
  // the totals reflect them.
  json::object body = carried(req, false);
  body["supplier_resource_id"] = supplier;
  body["purchase_request_id"] = request_id;
  json::object quote = docs::create_document(ctx, qk, body);
  std::int64_t id = quote.at("id").as_int64();
  docs::copy_lines(ctx, rk, request_id, qk, id);
  docs::recompute(ctx.db(), qk.core, ctx.company_id(), id);
  return quote;
}

// Only an APPROVED request can be ordered. Moving it to ORDERED afterwards makes a second click
// fail the status check with 409.
json::object order_from_request(RequestContext& ctx, std::int64_t request_id, std::int64_t supplier) {
  const DocumentKind& rk = request_kind();
  const DocumentKind& ok = order_kind();
  states::Caller caller = docs::caller_of(ctx);
  auto r = states::load(rk.core.machine, caller, request_id);
  json::object req = loaded(ctx, rk, request_id);
  if (r.status != "APPROVED")
    throw ApiError::conflict("La richiesta " + r.repr + " è " + label_in(request_statuses(), r.status) +
                             ": si ordina solo una richiesta approvata.");
  json::object body = carried(req, false);
  body["supplier_resource_id"] = supplier;
  body["purchase_request_id"] = request_id;
  // The request's asset becomes the order's destination.
  body["destination_asset_id"] = req.at("asset_id");
  json::object order = docs::create_document(ctx, ok, body);
  std::int64_t id = order.at("id").as_int64();
  docs::copy_lines(ctx, rk, request_id, ok, id);
  docs::recompute(ctx.db(), ok.core, ctx.company_id(), id);
  // The transition comes after the order and its lines exist; since all of it runs in the caller's
  // transaction, a failing transition leaves no order behind.
  states::transition(rk.core.machine, caller, r, "ORDERED");
  ctx.announce(rk.path + "/" + std::to_string(request_id));
  return order;
}

// A new revision copies the quote whole under the family's number with "-R{n}"; only the latest
// revision can be revised, so a second click finds a newer one and gets 409.
json::object new_revision(RequestContext& ctx, std::int64_t id) {
  const DocumentKind& k = quote_kind();
  states::Caller caller = docs::caller_of(ctx);
  auto r = states::load(k.core.machine, caller, id);
  json::object q = loaded(ctx, k, id);
  // The family is identified by the root quote, which is the quote's own id for an original.
  std::int64_t root = q.at("root_quote_id").is_int64() ? q.at("root_quote_id").as_int64() : id;
  // No status is checked: any latest, undeleted quote can be revised.
  if (!q.at("is_latest").as_bool()) throw ApiError::conflict("Esiste già una revisione più recente di " + r.repr + ".");
  // The number comes from the root, so revising Q-7-R2 gives Q-7-R3, not Q-7-R2-R3. The next
  // revision is the family maximum plus one: with revisions 0, 1 and 2 present, the new one is 3.
  auto root_row = ctx.db().query("SELECT number FROM purchasing_quote WHERE id = ?", {root});
  auto last =
      ctx.db().query("SELECT MAX(revision) FROM purchasing_quote WHERE id = ? OR root_quote_id = ?", {root, root});
  std::int64_t revision = last.first().integer(0) + 1;
  json::object body = carried(q, true);
  body["validity_date"] = q.at("validity_date");
  body["purchase_request_id"] = q.at("purchase_request_id");
  // A revision is issued today and keeps the old validity date and request link.
  body["issue_date"] = today();
  // The old quote stops being latest before the new one is created, so the family never has two
  // latest quotes within the transaction.
  ctx.db().query("UPDATE purchasing_quote SET is_latest = FALSE WHERE id = ?", {id});
  json::object created = docs::create_document(ctx, k, body,
                                               {{"number", root_row.first().text(0) + "-R" + std::to_string(revision)},
                                                {"revision", revision},
                                                {"root_quote_id", root}});
  std::int64_t new_id = created.at("id").as_int64();
  docs::copy_lines(ctx, k, id, k, new_id);
  docs::recompute(ctx.db(), k.core, ctx.company_id(), new_id);
  // The announcement names the old quote, whose `is_latest` has just changed.
  ctx.announce(k.path + "/" + std::to_string(id));
  return created;
}

// The order from a quote: the quote is accepted (a quote still waiting is first marked
// received), the other open quotes of its request rejected and the request ordered, all in the
// caller's one transaction. A quote becomes one order: a second request gets 409.
json::object order_from_quote(RequestContext& ctx, std::int64_t quote_id) {
  const DocumentKind& qk = quote_kind();
  const DocumentKind& ok = order_kind();
  const DocumentKind& rk = request_kind();
  states::Caller caller = docs::caller_of(ctx);
  auto r = states::load(qk.core.machine, caller, quote_id);
  json::object q = loaded(ctx, qk, quote_id);
  // An existing live order for this quote answers 409 before any state check, naming the order.
  auto existing =
      ctx.db().query("SELECT number FROM purchasing_order WHERE quote_id = ? AND company_id = ? AND deleted_at IS NULL",
                     {quote_id, ctx.company_id()});
  if (!existing.empty())
    throw ApiError::conflict("L'offerta " + r.repr + " è già diventata l'ordine " + existing.first().text(0) + ".");
  if (r.status == "CANCELLED" || r.status == "REJECTED" || r.status == "EXPIRED")
    throw ApiError::conflict("L'offerta " + r.repr + " è " + label_in(quote_statuses(), r.status) +
                             ": non diventa un ordine.");
  if (!q.at("is_latest").as_bool())
    throw ApiError::conflict("L'offerta " + r.repr + " ha una revisione più recente: ordinare quella.");
  std::optional<states::Record> request;
  json::value asset = nullptr;
  if (q.at("purchase_request_id").is_int64()) {
    request = states::load(rk.core.machine, caller, q.at("purchase_request_id").as_int64());
    auto a = ctx.db().query("SELECT asset_id FROM purchasing_request WHERE id = ?", {request->id});
    if (!a.first().is_null(0)) asset = a.first().integer(0);
    // ORDERED is accepted as well as APPROVED, so a request already ordered through another path
    // can still take this quote's order.
    if (request->status != "APPROVED" && request->status != "ORDERED")
      throw ApiError::conflict("La richiesta " + request->repr + " è " + label_in(request_statuses(), request->status) +
                               ": si ordina solo dopo l'approvazione.");
  }
  // Carries the supplier data as well, and sets the destination asset from the request, or null
  // when there is no request or asset.
  json::object body = carried(q, true);
  body["quote_id"] = quote_id;
  body["purchase_request_id"] = q.at("purchase_request_id");
  body["destination_asset_id"] = asset;
  json::object order = docs::create_document(ctx, ok, body);
  std::int64_t order_id = order.at("id").as_int64();
  docs::copy_lines(ctx, qk, quote_id, ok, order_id);
  docs::recompute(ctx.db(), ok.core, ctx.company_id(), order_id);

  // A quote still DRAFT or REQUESTED passes through RECEIVED before ACCEPTED. A quote already
  // ACCEPTED is not moved again.
  if (r.status == "DRAFT" || r.status == "REQUESTED") states::transition(qk.core.machine, caller, r, "RECEIVED");
  if (r.status != "ACCEPTED") states::transition(qk.core.machine, caller, r, "ACCEPTED");
  ctx.announce(qk.path + "/" + std::to_string(quote_id));
  if (request) {
    // The other suppliers' quotes; this quote's own earlier revisions are superseded, not competitors.
    std::int64_t family = q.at("root_quote_id").is_int64() ? q.at("root_quote_id").as_int64() : quote_id;
    std::vector<std::int64_t> competitors;
    ctx.db().each(
        "SELECT id FROM purchasing_quote WHERE purchase_request_id = ? AND COALESCE(root_quote_id, id) <> ? AND "
        "deleted_at IS NULL AND status IN ('DRAFT', 'REQUESTED', 'RECEIVED', 'EXPIRED') ORDER BY id",
        {request->id, family}, [&](const db::RowView& row) { competitors.push_back(row.integer(0)); });
    // The ids are collected before any transition, so the quote table is not changed while the
    // query is read.
    for (auto id : competitors) {
      auto c = states::load(qk.core.machine, caller, id);
      states::transition(qk.core.machine, caller, c, "REJECTED");
      ctx.announce(qk.path + "/" + std::to_string(id));
    }
    // A request already ORDERED is left as it is.
    if (request->status == "APPROVED") {
      states::transition(rk.core.machine, caller, *request, "ORDERED");
      ctx.announce(rk.path + "/" + std::to_string(request->id));
    }
  }
  return order;
}

// The quotes of a request side by side: one row per request line, one offer per quote as
// [unit price, line total] (null when the quote does not offer it), each quote's taxable total,
// the cheapest offer of each row and the cheapest quote among those that offer every row.
json::object comparison(RequestContext& ctx, std::int64_t request_id) {
  // Descriptive lines are left out of the rows, and cancelled quotes and earlier revisions are
  // left out of the columns.
  auto req = resource::find_record(ctx, *request_kind().headers, request_id);
  if (!req) throw ApiError::not_found("Richiesta d'acquisto non trovata.");
  struct Row {
    std::int64_t id;
    std::optional<std::int64_t> item;
    std::string description;
    Decimal quantity;
  };
  std::vector<Row> rows;
  ctx.db().each(
      "SELECT id, item_id, description, quantity FROM purchasing_request_line WHERE request_id = ? AND line_type <> "
      "'DESCRIPTION' ORDER BY sequence, id",
      {request_id}, [&](const db::RowView& r) {
        // An unparseable quantity or price shows as zero rather than failing the comparison.
        rows.push_back({r.integer(0), r.is_null(1) ? std::nullopt : std::optional(r.integer(1)), std::string(r.text(2)),
                        Decimal::from_db(r.text(3)).value_or(Decimal())});
      });
  struct Quote {
    std::int64_t id;
    json::object head;
    Decimal total;
    bool orderable;  // rejected and expired quotes are shown, never proposed as the best
  };
  std::vector<Quote> quotes;
  ctx.db().each(
      "SELECT id, supplier_name, number, status, subtotal FROM purchasing_quote WHERE purchase_request_id = ? AND "
      "company_id = ? AND deleted_at IS NULL AND is_latest = TRUE AND status <> 'CANCELLED' ORDER BY id",
      {request_id, ctx.company_id()}, [&](const db::RowView& r) {
        quotes.push_back(
            {r.integer(0),
             {{"id", r.integer(0)}, {"supplier_name", r.text(1)}, {"number", r.text(2)}, {"status", r.text(3)}},
             Decimal::from_db(r.text(4)).value_or(Decimal()),
             r.text(3) != "REJECTED" && r.text(3) != "EXPIRED"});
      });
  // Trimmed, ASCII-lowercased text, used to match a quote line to a request row by description.
  auto lower = [](std::string s) {
    s = resource::trimmed(s);
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // offers[q][row] = (unit price, line total)
  std::vector<std::vector<std::optional<std::pair<Decimal, Decimal>>>> offers(quotes.size());
  for (std::size_t qi = 0; qi < quotes.size(); ++qi) {
    offers[qi].resize(rows.size());
    ctx.db().each(
        "SELECT request_line_id, item_id, description, unit_price, line_total FROM purchasing_quote_line WHERE "
        "quote_id = ? AND line_type <> 'DESCRIPTION' ORDER BY sequence, id",
        {quotes[qi].id}, [&](const db::RowView& l) {
          // Matched by the request line it was copied from, else by item, else by description.
          std::optional<std::size_t> at;
          // A line that carries `request_line_id` matches only that row. The item and description
          // passes run only for lines without one, and each takes the first row this quote has not
          // filled yet: two item-42 lines without a link fill two item-42 rows in order.
          for (std::size_t ri = 0; ri < rows.size() && !at; ++ri)
            if (!l.is_null(0) && l.integer(0) == rows[ri].id) at = ri;
          for (std::size_t ri = 0; ri < rows.size() && !at && l.is_null(0); ++ri)
            if (!l.is_null(1) && rows[ri].item == l.integer(1) && !offers[qi][ri]) at = ri;
          for (std::size_t ri = 0; ri < rows.size() && !at && l.is_null(0); ++ri)
            if (lower(std::string(l.text(2))) == lower(rows[ri].description) && !offers[qi][ri]) at = ri;
          // When two lines land on the same row, the first one read in sequence order is kept.
          if (at && !offers[qi][*at])
            offers[qi][*at] = std::pair{Decimal::from_db(l.text(3)).value_or(Decimal()),
                                        Decimal::from_db(l.text(4)).value_or(Decimal())};
        });
  }
  json::array row_array;
  for (std::size_t ri = 0; ri < rows.size(); ++ri) {
    json::array cells;
    std::optional<std::size_t> best;
    for (std::size_t qi = 0; qi < quotes.size(); ++qi) {
      const auto& o = offers[qi][ri];
      if (!o) {
        cells.push_back(nullptr);
        continue;
      }
      // Decimals go out as doubles: `[unit price, line total]` per cell, null where the quote has
      // no offer.
      cells.push_back(json::array{o->first.to_double(), o->second.to_double()});
      // `best` is an index into "quotes", not a quote id. The lowest line total wins, only
      // orderable quotes compete, and on a tie the earlier quote (lower id) stays, because the
      // comparison is strict.
      if (quotes[qi].orderable && (!best || o->second < offers[*best][ri]->second)) best = qi;
    }
    row_array.push_back({{"description", rows[ri].description},
                         {"quantity", rows[ri].quantity.to_double()},
                         {"offers", std::move(cells)},
                         {"best", best ? json::value(static_cast<std::int64_t>(*best)) : json::value(nullptr)}});
  }
  json::array quote_array, totals;
  std::optional<std::size_t> cheapest;
  for (std::size_t qi = 0; qi < quotes.size(); ++qi) {
    quote_array.push_back(quotes[qi].head);
    totals.push_back(quotes[qi].total.to_double());
    // A quote with no rows offered passes `all_of` on an empty request, so the `!rows.empty()`
    // check leaves `cheapest` null in that case.
    bool complete = std::all_of(offers[qi].begin(), offers[qi].end(), [](const auto& o) { return o.has_value(); });
    // The cheapest quote is judged by its stored subtotal, not by summing the offers; ties keep
    // the earlier quote.
    if (quotes[qi].orderable && complete && !rows.empty() && (!cheapest || quotes[qi].total < quotes[*cheapest].total))
      cheapest = qi;
  }
  return {{"request", {{"id", request_id}, {"number", req->at("number")}}},
          {"quotes", std::move(quote_array)},
          {"rows", std::move(row_array)},
          {"totals", std::move(totals)},
          {"cheapest", cheapest ? json::value(static_cast<std::int64_t>(*cheapest)) : json::value(nullptr)}};
}

// Work-order components and operations already in a request that is still going somewhere.
std::string open_request_line_with(const char* column) {
  // A request counts as open unless it is cancelled or rejected, so ORDERED requests block too.
  // `column` is pasted into the SQL, and both callers pass fixed column names.
  return std::string(
             "SELECT 1 FROM purchasing_request_line l JOIN purchasing_request r ON r.id = l.request_id WHERE "
             "l.") +
         column + " = ? AND r.deleted_at IS NULL AND r.status NOT IN ('CANCELLED', 'REJECTED')";
}

// A request for what a work order buys: its components not produced in house and its purchased
// operations (the whole work order, or the one component or operation asked), each once.
json::object request_from_workorder(RequestContext& ctx, std::int64_t workorder_id, const json::object& body) {
  // This update changes nothing but locks the work order row, so two concurrent requests for it
  // take turns. The second then sees the first's lines and drops them.
  ctx.db().query("UPDATE workorder_workorder SET version = version WHERE id = ? AND company_id = ?",
                 {workorder_id, ctx.company_id()});
  auto wo = docs::workorder_source(ctx, workorder_id);
  auto asset = ctx.db().query("SELECT asset_location_id FROM workorder_workorder WHERE id = ?", {workorder_id});
  auto component_ids = docs::ids_in(body, "component_ids");
  auto service_ids = docs::ids_in(body, "service_ids");
  // With no ids in the body the whole work order is taken. With any ids, only those are taken,
  // each checked to belong to this work order and to be bought, and the first failing id throws.
  bool whole = component_ids.empty() && service_ids.empty();
  std::vector<std::int64_t> components, services;
  if (whole) {
    ctx.db().each("SELECT id FROM workorder_component WHERE workorder_id = ? AND procurement <> 'PRODUCE' ORDER BY id",
                  {workorder_id}, [&](const db::RowView& r) { components.push_back(r.integer(0)); });
    ctx.db().each("SELECT id FROM workorder_service WHERE workorder_id = ? AND service_kind = 'PURCHASED' ORDER BY id",
                  {workorder_id}, [&](const db::RowView& r) { services.push_back(r.integer(0)); });
  } else {
    for (auto id : component_ids) {
      auto c = ctx.db().query("SELECT procurement FROM workorder_component WHERE id = ? AND workorder_id = ?",
                              {id, workorder_id});
      if (c.empty())
        throw ApiError::validation("component_ids",
                                   "Il componente " + std::to_string(id) + " non è di questo WorkOrder.");
      if (c.first().text(0) == "PRODUCE")
        throw ApiError::validation("component_ids", "Il componente si produce in casa: non si acquista.");
      components.push_back(id);
    }
    for (auto id : service_ids) {
      auto s = ctx.db().query("SELECT service_kind FROM workorder_service WHERE id = ? AND workorder_id = ?",
                              {id, workorder_id});
      if (s.empty())
        throw ApiError::validation("service_ids", "L'operazione " + std::to_string(id) + " non è di questo WorkOrder.");
      if (s.first().text(0) != "PURCHASED")
        throw ApiError::validation("service_ids", "L'operazione non è acquistata da un fornitore.");
      services.push_back(id);
    }
  }
  // One query per id drops whatever is already on a line of an open request.
  auto drop_requested = [&](std::vector<std::int64_t>& ids, const char* column) {
    std::erase_if(ids, [&](std::int64_t id) { return !ctx.db().query(open_request_line_with(column), {id}).empty(); });
  };
  drop_requested(components, "workorder_component_id");
  drop_requested(services, "workorder_service_id");
  // When nothing remains after the drop, the answer is 409, worded for the whole work order or for
  // the chosen ids.
  if (components.empty() && services.empty())
    throw ApiError::conflict(whole ? "Il WorkOrder " + wo.number +
                                         " non ha nulla da acquistare che non sia già in una richiesta."
                                   : "È già in una richiesta d'acquisto aperta.");
  // The limit counts components and operations together, and the error is reported on
  // "component_ids" whichever list is too long.
  if (components.size() + services.size() > kMaxLines)
    throw ApiError::validation("component_ids", "Troppe righe in una volta: al massimo 500.");
  json::object header{{"title", "Acquisti per WorkOrder " + wo.number + " " + wo.title},
                      {"workorder_id", workorder_id}};
  if (!asset.empty() && !asset.first().is_null(0)) header["asset_id"] = asset.first().integer(0);
  std::string title = text_of(header, "title");
  // The title is cut to its first 300 bytes.
  if (title.size() > 300) header["title"] = title.substr(0, 300);
  const DocumentKind& k = request_kind();
  json::object req = docs::create_document(ctx, k, header);
  std::int64_t id = req.at("id").as_int64();
  docs::add_workorder_lines(ctx, k, id, components, services);
  // The source is stamped, and the asset set on every line, by direct updates after the lines are
  // added.
  ctx.db().query("UPDATE purchasing_request SET source = 'WORKORDER' WHERE id = ?", {id});
  // The lines serve the work order's asset.
  if (header.contains("asset_id"))
    ctx.db().query("UPDATE purchasing_request_line SET asset_id = ? WHERE request_id = ?",
                   {header["asset_id"].as_int64(), id});
  return req;
}

// A request with the items below their reorder point (all, or those asked), each for its reorder
// quantity (else what brings it back to the point), leaving out items already in an open request
// or in an order that still waits for them.
json::object request_from_reorder(RequestContext& ctx, const json::object& body) {
  auto asked = docs::ids_in(body, "item_ids");
  // Candidates are active items with reorder checking on and flagged as needing a reorder. Items
  // on a DRAFT, SUBMITTED or APPROVED request are excluded, and so are items on a live order line
  // with quantity still to receive.
  std::string sql =
      "SELECT i.id, i.name, i.total_stock, i.reorder_point, i.reorder_quantity, i.internal_code FROM warehouse_item i "
      "WHERE i.company_id = ? AND i.is_active = TRUE AND i.reorder_check_enabled AND i.needs_reorder AND NOT EXISTS "
      "(SELECT 1 FROM purchasing_request_line l JOIN purchasing_request r ON r.id = l.request_id WHERE l.item_id = "
      "i.id AND r.deleted_at IS NULL AND r.status IN ('DRAFT', 'SUBMITTED', 'APPROVED')) AND NOT EXISTS (SELECT 1 "
      "FROM purchasing_order_line l JOIN purchasing_order o ON o.id = l.order_id WHERE l.item_id = i.id AND "
      "o.deleted_at IS NULL AND o.status IN ('DRAFT', 'SENT', 'CONFIRMED', 'PARTIALLY_RECEIVED') AND "
      "CAST(l.quantity AS NUMERIC) > l.quantity_received)";
  db::Params params{ctx.company_id()};
  // The candidate items' rows locked first: a second proposal at the same moment waits and then
  // finds them in this request.
  ctx.db().query(
      "UPDATE warehouse_item SET version = version WHERE company_id = ? AND reorder_check_enabled AND needs_reorder",
      {ctx.company_id()});
  if (!asked.empty()) {
    if (asked.size() > kMaxLines)
      throw ApiError::validation("item_ids", "Troppi articoli in una volta: al massimo 500.");
    // For asked [3, 8] this appends " AND i.id IN (?, ?)", and the parameters become company, 3,
    // 8.
    sql += " AND i.id IN (";
    for (std::size_t i = 0; i < asked.size(); ++i) {
      sql += i ? ", ?" : "?";
      params.emplace_back(asked[i]);
    }
    sql += ")";
  }
  // The order by internal code decides which 500 items stay when the list is cut.
  sql += " ORDER BY i.internal_code, i.id";
  struct Item {
    std::int64_t id;
    std::string name;
    Decimal quantity;
  };
  std::vector<Item> items;
  ctx.db().each(sql, params, [&](const db::RowView& r) {
    Decimal stock = Decimal::from_db(r.text(2)).value_or(Decimal());
    Decimal point = Decimal::from_db(r.text(3)).value_or(Decimal());
    Decimal quantity = Decimal::from_db(r.text(4)).value_or(Decimal());
    // The reorder quantity is used when it is positive, else the shortfall to the point, else 1.
    // Stock 2, point 10 and quantity 0 give 8; stock 12, point 10 and quantity 0 give 1.
    if (quantity <= Decimal()) quantity = point - stock;
    if (quantity <= Decimal()) quantity = Decimal::from_int(1);
    items.push_back({r.integer(0), std::string(r.text(1)), quantity});
  });
  if (items.empty())
    throw ApiError::conflict(asked.empty() ? "Nessun articolo sotto il punto di riordino che non sia già in acquisto."
                                           : "L'articolo non è sotto il punto di riordino o è già in acquisto.");
  // One request stays a sensible size; what is left out is said, and proposed again next time.
  std::int64_t left_out = 0;
  // The extra items get no line. They keep their reorder flag, so the next proposal picks them up.
  if (items.size() > kMaxLines) {
    left_out = static_cast<std::int64_t>(items.size() - kMaxLines);
    items.resize(kMaxLines);
  }
  const DocumentKind& k = request_kind();
  json::object req = docs::create_document(ctx, k, {{"title", "Riordino di magazzino del " + today()}});
  // `items_left_out` exists only in the returned object, and the route copies it into its reply.
  req["items_left_out"] = left_out;
  std::int64_t id = req.at("id").as_int64();
  ctx.db().query("UPDATE purchasing_request SET source = 'REORDER' WHERE id = ?", {id});
  // Each item becomes a COMPONENT line with no unit price, and its quantity written as a decimal
  // string.
  for (const auto& item : items)
    resource::create_record(ctx, *k.lines,
                            {{"line_type", "COMPONENT"},
                             {"description", item.name},
                             {"item_id", item.id},
                             {"quantity", item.quantity.to_string()},
                             {"unit_price", nullptr}},
                            {{"request_id", id}});
  return req;
}

// The item's lines in requests still open and in orders still waiting for it.
json::array open_lines(RequestContext& ctx, std::int64_t item_id) {
  // Another company's item answers 404 as a missing one does.
  if (ctx.db()
          .query("SELECT 1 FROM warehouse_item WHERE id = ? AND company_id = ?", {item_id, ctx.company_id()})
          .empty())
    throw ApiError::not_found("Articolo non trovato.");
  json::array out;
  // Residual is quantity minus received. Request lines select the literal '0' as received, so
  // their residual is their whole quantity. Dates are the line's need-by date, else the request's,
  // for requests, and the expected date for orders.
  auto add = [&](const char* kind, const db::RowView& r) {
    Decimal quantity = Decimal::from_db(r.text(3)).value_or(Decimal());
    Decimal received = Decimal::from_db(r.text(4)).value_or(Decimal());
    out.push_back({{"kind", kind},
                   {"document_id", r.integer(0)},
                   {"number", r.text(1)},
                   {"status", r.text(2)},
                   {"quantity", quantity.to_double()},
                   {"quantity_received", received.to_double()},
                   {"residual", (quantity - received).to_double()},
                   {"unit_of_measure", r.text(5)},
                   {"supplier_name", r.text(6)},
                   {"date", r.is_null(7) ? json::value(nullptr) : json::value(r.text(7))}});
  };
  // Each section appears only with its read permission; a caller with neither gets an empty array.
  // Request lines come before order lines.
  if (ctx.can("purchasing.request.read"))
    ctx.db().each(
        "SELECT r.id, r.number, r.status, l.quantity, '0', l.unit_of_measure, r.supplier_name, COALESCE(l.needed_by, "
        "r.needed_by) FROM purchasing_request_line l JOIN purchasing_request r ON r.id = l.request_id WHERE l.item_id "
        "= ? AND r.company_id = ? AND r.deleted_at IS NULL AND r.status IN ('DRAFT', 'SUBMITTED', 'APPROVED') ORDER "
        "BY r.id, l.id",
        {item_id, ctx.company_id()}, [&](const db::RowView& r) { add("request", r); });
  if (ctx.can("purchasing.purchaseorder.read"))
    ctx.db().each(
        "SELECT o.id, o.number, o.status, l.quantity, l.quantity_received, l.unit_of_measure, o.supplier_name, "
        "o.expected_date FROM purchasing_order_line l JOIN purchasing_order o ON o.id = l.order_id WHERE l.item_id = "
        "? AND o.company_id = ? AND o.deleted_at IS NULL AND o.status IN ('DRAFT', 'SENT', 'CONFIRMED', "
        "'PARTIALLY_RECEIVED') AND CAST(l.quantity AS NUMERIC) > l.quantity_received ORDER BY o.id, l.id",
        {item_id, ctx.company_id()}, [&](const db::RowView& r) { add("order", r); });
  return out;
}

// A check added inside a handler, on top of the permission the route itself requires; it answers
// 403 naming the missing code.
void need(RequestContext& ctx, const char* code) {
  if (!ctx.can(code)) throw ApiError::forbidden(std::string("Permesso negato: serve ") + code + ".");
}

}  // namespace

void register_conversion_routes(Router& router) {
  // Literal segments before the kinds' "{id}" routes.
  router.add("POST", "/purchasing/requests/from-reorder", Access::permission_code("purchasing.request.create"),
             [](RequestContext& ctx) {
               const json::object& body = ctx.body();
               // Check and creation run in one write, per the transaction rule above; the detail
               // is read after `write` returns.
               json::object req = ctx.write([&] { return request_from_reorder(ctx, body); });
               json::object d = docs::document_detail(ctx, request_kind(), req.at("id").as_int64());
               d["items_left_out"] = req.at("items_left_out");
               return json_reply(d, 201);
             });
  router.add("POST", "/purchasing/requests/from-workorder/{id}", Access::permission_code("purchasing.request.create"),
             [](RequestContext& ctx) {
               const json::object& body = ctx.body();
               // Reading the work order needs its own permission as well as request creation.
               need(ctx, "workorder.workorder.read");
               json::object req = ctx.write([&] { return request_from_workorder(ctx, ctx.id_param(), body); });
               return json_reply(docs::document_detail(ctx, request_kind(), req.at("id").as_int64()), 201);
             });
  router.add("POST", "/purchasing/quotes/from-request/{id}", Access::permission_code("purchasing.quote.create"),
             [](RequestContext& ctx) {
               // The supplier is parsed before the permission check, so a malformed supplier
               // answers 400 even to a caller who lacks request read.
               std::int64_t supplier = supplier_in(ctx.body());
               need(ctx, "purchasing.request.read");
               json::object q = ctx.write([&] { return quote_from_request(ctx, ctx.id_param(), supplier); });
               return json_reply(docs::document_detail(ctx, quote_kind(), q.at("id").as_int64()), 201);
             });
  router.add("POST", "/purchasing/orders/from-request/{id}", Access::permission_code("purchasing.purchaseorder.create"),
             [](RequestContext& ctx) {
               std::int64_t supplier = supplier_in(ctx.body());
               need(ctx, "purchasing.request.read");
               json::object o = ctx.write([&] { return order_from_request(ctx, ctx.id_param(), supplier); });
               return json_reply(docs::document_detail(ctx, order_kind(), o.at("id").as_int64()), 201);
             });
  router.add("POST", "/purchasing/orders/from-quote/{id}", Access::permission_code("purchasing.purchaseorder.create"),
             [](RequestContext& ctx) {
               ctx.body();
               need(ctx, "purchasing.quote.read");
               json::object o = ctx.write([&] { return order_from_quote(ctx, ctx.id_param()); });
               return json_reply(docs::document_detail(ctx, order_kind(), o.at("id").as_int64()), 201);
             });
  router.add("GET", "/purchasing/items/{id}/open-lines", Access::permission_code("purchasing.request.read"),
             [](RequestContext& ctx) { return json_reply(open_lines(ctx, ctx.id_param())); });
  // A deleted quote or request answers 409 with its number, as the conversions do.
  quote_kind().headers->actions.push_back(
      {"revision", "purchasing.quote.create",
       [](RequestContext& ctx, const json::object& quote, const json::object&) -> json::value {
         json::object q = new_revision(ctx, quote.at("id").as_int64());
         return docs::document_detail(ctx, quote_kind(), q.at("id").as_int64());
       },
       true, 201});
  // Approval and rejection share the approve permission and differ only in the target state;
  // rejection also needs a note.
  for (const char* action : {"approve", "reject"}) {
    std::string to = std::string_view(action) == "approve" ? "APPROVED" : "REJECTED";
    request_kind().headers->actions.push_back(
        {action, "purchasing.request.approve",
         [to](RequestContext& ctx, const json::object& request, const json::object& body) -> json::value {
           std::string notes = notes_in(body);
           if (to == "REJECTED" && notes.empty())
             throw ApiError::validation("notes", "Indicare la motivazione del rifiuto.");
           std::int64_t id = request.at("id").as_int64();
           decide(ctx, id, to, notes);
           return docs::document_detail(ctx, request_kind(), id);
         },
         true});
  }
  // The comparison shows the request's lines, so it needs request read as well as quote read.
  router.add("GET", "/purchasing/requests/{id}/comparison", Access::permission_code("purchasing.quote.read"),
             [](RequestContext& ctx) {
               need(ctx, "purchasing.request.read");
               return json_reply(comparison(ctx, ctx.id_param()));
             });
}

}  // namespace keldra::purchasing
