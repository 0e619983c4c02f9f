// Work orders generated from schedules: by the periodic job when a date falls due, by a meter
// reading that crosses the interval, and by "Genera ora". Each goes through the work-order rules
// (numbering, asset checks, lines), is audited with the schedule as its origin, and moves the
// schedule on, inside one write with the schedule's row locked: two triggers that meet take
// turns, and the second finds the schedule already moved.
#include <boost/json.hpp>

#include "core/api_error.hpp"
#include "core/audit.hpp"
#include "core/clock.hpp"
#include "core/log.hpp"
#include "core/scheduler.hpp"
#include "core/services.hpp"
#include "modules/maintenance/maintenance.hpp"
#include "modules/warehouse/warehouse.hpp"
#include "modules/workorder/workorder.hpp"
#include "request/context.hpp"

namespace keldra::maintenance {
namespace {

namespace json = boost::json;
using warehouse::text_of;

const char* trigger_code(Trigger t) {
  switch (t) {
    case Trigger::kTime:
      return "TIME";
    case Trigger::kMeter:
      return "METER";
    case Trigger::kManual:
      return "MANUAL";
  }
  return "MANUAL";
}

const char* trigger_text(Trigger t) {
  switch (t) {
    case Trigger::kTime:
      return "alla scadenza";
    case Trigger::kMeter:
      return "dalla lettura del contatore";
    case Trigger::kManual:
      return "con \"Genera ora\"";
  }
  return "";
}

Decimal dec(const json::value& v) { return warehouse::decimal_in(v).value_or(Decimal()); }

}  // namespace

json::object lock_schedule(RequestContext& ctx, std::int64_t schedule_id) {
  ctx.db().lock_sequence("workorder.schedule." + std::to_string(schedule_id));
  auto locked = ctx.db().query("UPDATE workorder_schedule SET version = version WHERE id = ? AND company_id = ?",
                               {schedule_id, ctx.company_id()});
  if (locked.affected == 0) throw ApiError::not_found("Programmazione non trovata.");
  return *resource::find_record(ctx, *collections().schedules, schedule_id);
}

Generated generate(RequestContext& ctx, std::int64_t schedule_id, Trigger trigger, std::optional<Decimal> meter_value) {
  if (!ctx.db().in_transaction()) throw std::logic_error("generate outside a write transaction");
  json::object s = *resource::find_record(ctx, *collections().schedules, schedule_id);
  const std::string today = scheduler::today();
  const std::string name = text_of(s, "name");
  const std::string kind = text_of(s, "trigger_kind");
  const std::string next = text_of(s, "next_execution");
  auto frequency = scheduler::frequency_of(text_of(s, "frequency")).value_or(scheduler::Frequency::kMonthly);

  // The day the work is planned for: the date that fell due, or today when the meter called it.
  std::string day = trigger == Trigger::kMeter || kind == "METER" ? today : next;
  if (trigger == Trigger::kManual && day < today) day = today;
  json::object wo{{"title", s.at("title")},
                  {"description", s.at("workorder_description")},
                  {"workorder_type", s.at("workorder_type")},
                  {"maintenance_type", s.at("maintenance_type")},
                  {"asset_location_id", s.at("asset_id")},
                  {"priority", s.at("priority")},
                  {"planned_start_date", utc_iso(scheduler::start_of_day(day))},
                  {"request_notes", "Generato dalla programmazione \"" + name + "\" " + trigger_text(trigger) + "."}};
  const auto& k = workorder::installed();
  auto created = resource::create_record(ctx, *k.workorders, wo, json::object{{"schedule_name", name}});
  Generated g{created.at("id").as_int64(), text_of(created, "number")};

  json::object lines{{"workorder_id", g.id}};
  std::vector<json::object> components, services;
  ctx.db().each(
      "SELECT item_id, quantity, procurement FROM workorder_schedule_component WHERE schedule_id = ? ORDER BY id",
      {schedule_id}, [&](const db::RowView& r) {
        components.push_back({{"item_id", r.integer(0)},
                              {"quantity_required", Decimal::from_db(r.text(1)).value_or(Decimal()).to_string()},
                              {"procurement", std::string(r.text(2))}});
      });
  ctx.db().each(
      "SELECT description, service_kind, cost, selling_price, supplier_id FROM workorder_schedule_service WHERE "
      "schedule_id = ? ORDER BY id",
      {schedule_id}, [&](const db::RowView& r) {
        services.push_back({{"description", std::string(r.text(0))},
                            {"service_kind", std::string(r.text(1))},
                            {"cost", Decimal::from_db(r.text(2)).value_or(Decimal()).to_string()},
                            {"selling_price", Decimal::from_db(r.text(3)).value_or(Decimal()).to_string()},
                            {"supplier_id", r.is_null(4) ? json::value(nullptr) : json::value(r.integer(4))}});
      });
  for (const auto& c : components) resource::create_record(ctx, *k.components, c, lines);
  for (const auto& o : services) resource::create_record(ctx, *k.services, o, lines);

  std::string now = now_utc_iso();
  ctx.db().query(
      "INSERT INTO workorder_schedule_generation (company_id, schedule_id, workorder_id, trigger_kind, created_at) "
      "VALUES (?, ?, ?, ?, ?)",
      {ctx.company_id(), schedule_id, g.id, std::string(trigger_code(trigger)), now});

  // Moving on. By date: the first date of the series after today (or after the date just covered,
  // when generated ahead of it), so a long downtime gives one work order, not one per missed date.
  // By meter: the count keeps its steps (every 500 h at 500, 1000, 1500…) however far a reading
  // jumps. Whichever comes first: both start again from this generation.
  std::string next_after = next;
  Decimal base = dec(s.at("meter_last_value"));
  auto meter_now = [&]() -> Decimal {
    if (meter_value) return *meter_value;
    if (!s.at("meter_id").is_int64()) return base;
    auto r = ctx.db().query("SELECT current_value FROM workorder_meter WHERE id = ?", {s.at("meter_id").as_int64()});
    return r.empty() ? base : Decimal::from_db(r.first().text(0)).value_or(base);
  };
  if (kind == "TIME") {
    next_after = scheduler::next_after(text_of(s, "start_date"), frequency, std::max(today, next));
  } else if (kind == "METER") {
    Decimal interval = dec(s.at("meter_interval"));
    Decimal value = meter_now();
    if (trigger == Trigger::kMeter && interval > Decimal() && value > base)
      base += interval * Decimal::from_int((value - base).raw() / interval.raw());
    else
      base = value;
  } else {
    next_after = scheduler::occurrence(today, frequency, 1);
    base = meter_now();
  }
  bool manual = trigger == Trigger::kManual;
  db::Params params{next_after, today, base.to_string(), now};
  if (manual) params.emplace_back(now);
  params.emplace_back(schedule_id);
  ctx.db().query(
      std::string("UPDATE workorder_schedule SET next_execution = ?, last_execution = ?, meter_last_value = ?, "
                  "generated_count = generated_count + 1, version = version + 1, updated_at = ?") +
          (manual ? ", last_manual_at = ?" : "") + " WHERE id = ?",
      params);

  AuditEntry e{"GENERATE", "workorder", "WorkOrder", g.id, g.number};
  e.parent_model = "MaintenanceSchedule";
  e.parent_id = schedule_id;
  record_change(e, "schedule", nullptr, json::value(name));
  record_change(e, "trigger", nullptr, trigger_code(trigger));
  if (next_after != next) record_change(e, "next_execution", json::value(next), json::value(next_after));
  ctx.audit(e);
  ctx.announce(collections().schedules->record_path(schedule_id));
  return g;
}

std::string generate_due(Services& services) {
  const std::string today = scheduler::today();
  std::vector<std::pair<std::int64_t, std::int64_t>> due;  // company, schedule
  {
    auto conn = services.database->acquire();
    conn->each(
        "SELECT company_id, id FROM workorder_schedule WHERE is_active = ? AND trigger_kind <> 'METER' AND "
        "next_execution <= ? ORDER BY company_id, id",
        {true, today}, [&](const db::RowView& r) { due.emplace_back(r.integer(0), r.integer(1)); });
  }
  int made = 0;
  std::string errors;
  for (auto [company, id] : due) {
    try {
      bool generated = false;
      as_scheduler(services, company, [&](RequestContext& ctx) {
        ctx.write([&] {
          // Another trigger may have moved it since the list was read.
          auto s = lock_schedule(ctx, id);
          if (!s.at("is_active").as_bool() || text_of(s, "trigger_kind") == "METER" ||
              text_of(s, "next_execution") > scheduler::today())
            return;
          generate(ctx, id, Trigger::kTime);
          generated = true;
        });
      });
      made += generated;
    } catch (const std::exception& e) {
      errors += (errors.empty() ? "" : "; ") + std::string("programmazione ") + std::to_string(id) + ": " + e.what();
    }
  }
  std::string summary = std::to_string(made) + " WorkOrder generati";
  if (!errors.empty()) throw std::runtime_error(summary + "; non generati: " + errors);
  return summary;
}

}  // namespace keldra::maintenance
