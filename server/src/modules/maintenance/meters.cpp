// Meters of an asset (hours of operation, kilometres, cycles) and their readings. A reading may
// generate work orders from the schedules the meter drives; a reading marked as a reset (meter
// replaced) may be lower than the one before and keeps what each schedule had counted. Deleting
// the newest reading (a typing error) puts the meter and the schedules' counts back, and never
// deletes a work order it generated.
#include <boost/json.hpp>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/asset/registry.hpp"
#include "modules/maintenance/maintenance.hpp"
#include "modules/warehouse/warehouse.hpp"
#include "request/context.hpp"
#include "resource/values.hpp"

namespace keldra::maintenance {
namespace {

namespace json = boost::json;
using resource::Field;
using resource::FieldType;
using warehouse::decimal_in;
using warehouse::text_of;

// Compared with the notes' size in bytes, so text with multi-byte characters reaches it before
// 2000 visible characters.
constexpr std::size_t kMaxNotes = 2000;

// A decimal column read as text; text that does not parse becomes zero rather than an error.
Decimal stored(std::string_view text) { return Decimal::from_db(text).value_or(Decimal()); }
// A boolean column as either backend writes it.
bool flag(std::string_view text) { return text == "1" || text == "t" || text == "true"; }

// The name written on the reading; falls back to the username when no user row matches or the
// trimmed full name is empty.
std::string recorder_name(RequestContext& ctx) {
  auto r = ctx.db().query("SELECT TRIM(first_name || ' ' || last_name) FROM users WHERE id = ?", {ctx.user().id});
  return r.empty() || r.first().text(0).empty() ? ctx.user().username : r.first().text(0);
}

// The meter's row locked and read; 404 unless it is one of the company's.
json::object lock_meter(RequestContext& ctx, std::int64_t id) {
  // The no-op UPDATE locks the row and checks the company in one statement: zero affected rows
  // covers both a missing id and another company's meter. The lock lasts until the write ends, so
  // two readings of one meter take turns.
  auto locked = ctx.db().query("UPDATE workorder_meter SET version = version WHERE id = ? AND company_id = ?",
                               {id, ctx.company_id()});
  if (locked.affected == 0) throw ApiError::not_found("Contatore non trovato.");
  return *resource::find_record(ctx, *collections().meters, id);
}

// Read-only, so no lock: the meter, every reading newest first, and the schedules it drives, by
// name.
json::object detail(RequestContext& ctx, std::int64_t id) {
  auto meter = resource::find_record(ctx, *collections().meters, id);
  if (!meter) throw ApiError::not_found("Contatore non trovato.");
  json::array readings, schedules;
  ctx.db().each(
      "SELECT id, read_at, value, is_reset, notes, recorded_by_name FROM workorder_meter_reading WHERE meter_id = ? "
      "ORDER BY id DESC",
      {id}, [&](const db::RowView& r) {
        readings.push_back({{"id", r.integer(0)},
                            {"read_at", r.text(1)},
                            {"value", number(stored(r.text(2)))},
                            {"is_reset", flag(r.text(3))},
                            {"notes", r.text(4)},
                            {"recorded_by_name", r.text(5)}});
      });
  // The same filter record_reading uses, so this list shows exactly the schedules a reading can
  // move.
  ctx.db().each(
      "SELECT id, name, meter_interval, meter_last_value, is_active, trigger_kind FROM workorder_schedule WHERE "
      "meter_id = ? AND company_id = ? AND trigger_kind <> 'TIME' ORDER BY name",
      {id, ctx.company_id()}, [&](const db::RowView& r) {
        schedules.push_back({{"id", r.integer(0)},
                             {"name", r.text(1)},
                             {"meter_interval", number(stored(r.text(2)))},
                             {"meter_last_value", number(stored(r.text(3)))},
                             {"is_active", flag(r.text(4))},
                             {"trigger_kind", r.text(5)}});
      });
  return {{"meter", std::move(*meter)}, {"readings", std::move(readings)}, {"schedules", std::move(schedules)}};
}

// The body is checked before the write opens: a value that is absent or does not parse as a
// decimal, or is negative, is refused; is_reset absent or null means false; notes that are not a
// string are ignored.
json::value record_reading(RequestContext& ctx, std::int64_t meter_id) {
  const json::object& body = ctx.body();
  auto value_in = body.find("value");
  auto value = value_in == body.end() ? std::nullopt : decimal_in(value_in->value());
  if (!value || *value < Decimal())
    throw ApiError::validation("value", "La lettura deve essere un numero non negativo (es. 1250.5).");
  bool reset = false;
  if (auto it = body.find("is_reset"); it != body.end() && !it->value().is_null()) {
    if (!it->value().is_bool()) throw ApiError::validation("is_reset", "\"is_reset\" è vero o falso.");
    reset = it->value().as_bool();
  }
  std::string notes;
  if (auto it = body.find("notes"); it != body.end() && it->value().is_string()) notes = it->value().as_string();
  if (notes.size() > kMaxNotes) throw ApiError::validation("notes", "Le note superano i 2000 caratteri.");

  return ctx.write([&] {
    // Read under the lock, so `previous` is the value the last committed reading left.
    json::object meter = lock_meter(ctx, meter_id);
    if (!meter.at("is_active").as_bool()) throw ApiError::conflict("Il contatore è disattivato: non prende letture.");
    Decimal previous = decimal_in(meter.at("current_value")).value_or(Decimal());
    // For example, previous 1200 and value 1150 is refused unless is_reset is true.
    if (!reset && *value < previous)
      throw ApiError::validation("value", "La lettura " + value->to_string() + " è minore della precedente (" +
                                              previous.to_string() +
                                              "): se il contatore è stato sostituito o azzerato, segnarlo.");
    std::string now = now_utc_iso();

    // The schedules this meter drives, each with the value its count starts from.
    struct Driven {
      std::int64_t id;
      Decimal base, interval;
      bool active;
    };
    std::vector<Driven> driven;
    ctx.db().each(
        "SELECT id, meter_last_value, meter_interval, is_active FROM workorder_schedule WHERE meter_id = ? AND "
        "company_id = ? AND trigger_kind <> 'TIME' ORDER BY id",
        {meter_id, ctx.company_id()}, [&](const db::RowView& r) {
          driven.push_back({r.integer(0), stored(r.text(1)), stored(r.text(2)), flag(r.text(3))});
        });
    // Each driven schedule's count before this reading, inactive ones included, keyed by id and
    // stored with the reading so delete_reading can put them back.
    json::object bases;
    for (auto& d : driven) {
      bases[std::to_string(d.id)] = d.base.to_string();
      // A new meter counts on from where the old one stood: what was done towards the next
      // interval stays done.
      if (reset) {
        // Worked: base 1000, old meter at 1300 (300 counted towards an interval of 500), new meter
        // reads 20: base becomes 1000 − 1300 + 20 = −280, so 300 stay counted and the schedule
        // falls due at 220 on the new meter.
        d.base = d.base - previous + *value;
        ctx.db().query("UPDATE workorder_schedule SET meter_last_value = ?, version = version + 1 WHERE id = ?",
                       {d.base.to_string(), d.id});
      }
    }
    // RETURNING hands back the new id for the audit entry and the reply.
    auto reading = ctx.db().query(
        "INSERT INTO workorder_meter_reading (company_id, meter_id, read_at, value, is_reset, notes, recorded_by_name, "
        "schedule_bases, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
        {ctx.company_id(), meter_id, now, value->to_string(), reset, notes, recorder_name(ctx), json::serialize(bases),
         now, now});
    std::int64_t reading_id = reading.first().integer(0);
    AuditEntry entry{"CREATE", "workorder", "MeterReading", reading_id,
                     text_of(meter, "name") + " " + value->to_string()};
    entry.parent_model = "Meter";
    entry.parent_id = meter_id;
    record_change(entry, "value", nullptr, json::value(value->to_string()));
    record_change(entry, "is_reset", nullptr, reset);
    ctx.audit(entry);
    // The meter's own change is audited separately from the reading's CREATE entry.
    resource::update_fields(ctx, *collections().meters, meter_id,
                            json::object{{"current_value", value->to_string()}, {"current_at", now}},
                            resource::UpdateKind::kAudited);

    json::array generated;
    for (const auto& d : driven) {
      // Uses the base as adjusted by a reset. With base 1000 and interval 500, 1499 is skipped and
      // 1500 generates; a jump to 2700 still generates one work order, and generate moves the base
      // by whole intervals to 2500.
      if (!d.active || d.interval <= Decimal() || *value - d.base < d.interval) continue;
      // generate expects the schedule's row locked; lock_schedule also rechecks the company.
      lock_schedule(ctx, d.id);
      generated.push_back(json::value(generate(ctx, d.id, Trigger::kMeter, *value).number));
    }
    ctx.announce(collections().meters->record_path(meter_id));
    // The meter is read again so the reply carries the current_value just written.
    return json::value{
        {"reading", {{"id", reading_id}, {"read_at", now}, {"value", number(*value)}, {"is_reset", reset}}},
        {"generated", std::move(generated)},
        {"meter", *resource::find_record(ctx, *collections().meters, meter_id)}};
  });
}

void delete_reading(RequestContext& ctx, std::int64_t meter_id, std::int64_t reading_id) {
  ctx.write([&] {
    lock_meter(ctx, meter_id);
    // Two rows: the newest decides whether the deletion is allowed, the second gives the value the
    // meter goes back to.
    auto newest = ctx.db().query(
        "SELECT id, is_reset, schedule_bases, value FROM workorder_meter_reading WHERE meter_id = ? ORDER BY id DESC "
        "LIMIT 2",
        {meter_id});
    bool found = false;
    // An id outside the two newest is looked up again, to tell a reading of another meter or none
    // at all (not found) from an older reading of this meter (conflict below).
    for (const auto& row : newest.rows) found = found || row.integer(0) == reading_id;
    if (!found &&
        ctx.db()
            .query("SELECT 1 FROM workorder_meter_reading WHERE id = ? AND meter_id = ?", {reading_id, meter_id})
            .empty())
      throw ApiError::not_found("Lettura non trovata.");
    // rows.at(0) exists here: with no readings, found stays false and the lookup above has already
    // thrown not found.
    if (newest.rows.at(0).integer(0) != reading_id)
      throw ApiError::conflict("Si elimina solo l'ultima lettura del contatore.");
    if (newest.rows.at(0).boolean(1))
      throw ApiError::conflict("La lettura di sostituzione del contatore non si elimina.");

    // The schedules count again from where they stood before this reading; the work orders it
    // generated stay.
    json::value bases = json::parse(newest.rows.at(0).text(2));
    // Puts back the counts saved when the reading was recorded; the meter_id condition skips any
    // schedule that no longer uses this meter.
    for (const auto& [schedule, base] : bases.as_object())
      ctx.db().query(
          "UPDATE workorder_schedule SET meter_last_value = ?, version = version + 1 WHERE id = ? AND meter_id = ?",
          {std::string(base.as_string()), std::stoll(std::string(schedule)), meter_id});
    // Kept before the DELETE for the audit label and old value.
    std::string value = newest.rows.at(0).text(3);
    ctx.db().query("DELETE FROM workorder_meter_reading WHERE id = ?", {reading_id});
    json::object back;
    // The meter returns to the previous reading's value and time or, with none left, to its
    // initial value with no reading time.
    if (newest.rows.size() > 1) {
      auto prev = ctx.db().query("SELECT value, read_at FROM workorder_meter_reading WHERE id = ?",
                                 {newest.rows.at(1).integer(0)});
      back = {{"current_value", stored(prev.first().text(0)).to_string()}, {"current_at", prev.first().text(1)}};
    } else {
      auto m = ctx.db().query("SELECT initial_value FROM workorder_meter WHERE id = ?", {meter_id});
      back = {{"current_value", stored(m.first().text(0)).to_string()}, {"current_at", nullptr}};
    }
    // Read before the update only for the meter's name in the audit label.
    auto before = *resource::find_record(ctx, *collections().meters, meter_id);
    resource::update_fields(ctx, *collections().meters, meter_id, back, resource::UpdateKind::kAudited);
    AuditEntry e{"DELETE", "workorder", "MeterReading", reading_id,
                 text_of(before, "name") + " " + stored(value).to_string()};
    e.parent_model = "Meter";
    e.parent_id = meter_id;
    record_change(e, "value", json::value(stored(value).to_string()), nullptr);
    ctx.audit(e);
    ctx.announce(collections().meters->record_path(meter_id));
  });
}

}  // namespace

std::shared_ptr<Collection> meter_collection() {
  auto c = std::make_shared<Collection>();
  c->path = "/workorder/meters";
  c->table = "workorder_meter";
  c->permission = "workorder.meter";
  // Users who can read assets can also read their meters.
  c->also_read_by = {"asset.asset.read"};
  c->app = "workorder";
  c->model = "Meter";
  c->label_field = "name";
  // For next_due_in, schedules at base 1000 with interval 500 and base 1200 with interval 250 give
  // MIN(1500, 1450) = 1450; with the meter at 1300 it is 150, and it turns negative once a
  // schedule is overdue.
  c->fields = {
      Field::integer("asset_id", "Asset")
          .mark_required()
          .mark_create_only()
          .mark_filterable()
          .references("asset_asset", "L'asset ha {n} contatori."),
      Field::text("name", "Nome").mark_required().mark_searchable().with_max_length(200),
      Field::text("unit", "Unità").with_max_length(20),
      Field::decimal("initial_value", "Valore iniziale").mark_create_only().with_default("0"),
      Field::decimal("current_value", "Valore attuale").mark_read_only(),
      Field::date_time("current_at", "Ultima lettura").mark_read_only(),
      Field::boolean("is_active", "Attivo").with_default(true),
      // Units left before the nearest maintenance this meter drives; null when it drives none.
      Field::computed_from("next_due_in", "Prossima manutenzione fra", FieldType::kDecimal,
                           "(SELECT MIN(s.meter_last_value + s.meter_interval) FROM workorder_schedule s WHERE "
                           "s.meter_id = workorder_meter.id AND s.is_active AND s.trigger_kind <> 'TIME' AND "
                           "s.meter_interval > 0) - workorder_meter.current_value"),
  };
  c->default_sort = {"id"};
  // Runs only on create (no `before`): the asset must load and current_value starts at
  // initial_value, the only way that read-only field is first set.
  c->validate = [](RequestContext& ctx, json::object& values, const json::object* before, const json::object&) {
    if (!before) {
      const auto& asset = values.at("asset_id");
      if (!asset.is_int64() || !asset::load_asset_row(ctx, asset.as_int64()))
        throw ApiError::validation("asset_id", "Asset non trovato.");
      auto initial = decimal_in(values.at("initial_value"));
      if (!initial || *initial < Decimal())
        throw ApiError::validation("initial_value", "Il valore attuale deve essere un numero non negativo.");
      values["current_value"] = initial->to_string();
    }
  };
  // Its readings go with it; schedules that it drives keep it (the reference refuses).
  c->before_delete = [](RequestContext& ctx, const json::object& record) {
    // Only readings are removed here; schedules that still reference the meter are left in place.
    ctx.db().query("DELETE FROM workorder_meter_reading WHERE meter_id = ?", {record.at("id").as_int64()});
  };
  // The same {"meter": …} shape that detail uses for its meter.
  c->present = [](RequestContext&, const json::object& record) { return json::value{{"meter", record}}; };
  // The generic single-record GET is off so detail below, with readings and schedules, serves that
  // path.
  c->routes.get = false;
  return c;
}

void register_meter_routes(Router& router, const Collections&) {
  // Open to meter readers and asset readers alike, matching also_read_by.
  router.add("GET", "/workorder/meters/{id}",
             Access::permission_code("workorder.meter.read").or_permission("asset.asset.read"),
             [](RequestContext& ctx) { return json_reply(detail(ctx, ctx.id_param())); });
  router.add("POST", "/workorder/meters/{id}/readings", Access::permission_code("workorder.meter.create"),
             [](RequestContext& ctx) { return json_reply(record_reading(ctx, ctx.id_param()), 201); });
  // Deleting a reading requires the meter's update right, not its delete right.
  router.add("DELETE", "/workorder/meters/{id}/readings/{reading_id}",
             Access::permission_code("workorder.meter.update"), [](RequestContext& ctx) {
               delete_reading(ctx, ctx.id_param(), ctx.id_param("reading_id"));
               return no_content();
             });
}

}  // namespace keldra::maintenance
