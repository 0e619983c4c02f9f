// The demo company's maintenance: requests in each state, three calendar schedules and one driven
// by the hours of the lathe (with readings, one of which generated a work order), a saved board
// layout and a signed report on a completed work order; all written through the routes people use.
#include "modules/demo/demo.hpp"

#include <boost/json.hpp>
#include <map>
#include <string>

#include "core/clock.hpp"
#include "core/scheduler.hpp"
#include "modules/maintenance/maintenance.hpp"

namespace keldra::maintenance {
namespace {

namespace json = boost::json;

// A small signature drawn in black-grey on white, as the signature pad would send it.
constexpr const char* kSignature =
    "data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAHgAAAAoCAAAAAAQgWH5AAAAr0lEQVR42u3W2wqAIAwG4P8V9v4PW4RBarqDjkWwXUWDfXZwE8dHgYQTTjjhK6"
    "hENExPhMJESzI82Oo6Cu4sgwxP1yJj01Xc8oeHiFaGs6uWodoqJoCRqxSUO3Sx/LucDFMX/O8sZvsyYNlZM5ZaxXCh7T3IDal9ft1EYJfNwNy7"
    "UvZk9ktN4Gll0ywQFgqDW7L2ucXv4zu/MNI3TyBr49wVDj9zBap5vE044YR/CZ+1Zoww7T7ZJQAAAABJRU5ErkJggg==";

// Reads the id of the record nested under member, as the create responses for schedules and meters
// return it, so {"schedule": {"id": 7}} gives 7.
std::int64_t id_of(const json::value& v, const char* member) { return v.at(member).at("id").as_int64(); }

}  // namespace

// The steps run in this order because every later body refers to assets by code and to items by
// name, so both lookups are filled first; a code or name that is not found makes std::map::at
// throw out_of_range, which ends the seed at that call with the earlier writes already made.
void seed_demo(DemoSeed& seed) {
  std::map<std::string, std::int64_t> assets, items;
  auto tree = seed.call("GET", "/asset/assets");
  // Each asset's code_text maps to the id nested under its asset member.
  for (const auto& n : tree.as_array())
    assets[std::string(n.at("code_text").as_string())] = n.at("asset").at("id").as_int64();
  auto listed = seed.call("GET", "/warehouse/items");
  // Items are keyed by name, so when two items share a name the later one in the list wins.
  for (const auto& i : listed.as_array()) items[std::string(i.at("name").as_string())] = i.at("id").as_int64();

  // Requests: two open, one converted, one rejected.
  auto request = [&](const char* asset, const char* title, const char* description, const char* priority,
                     const char* requester) {
    // Posts one maintenance request and returns the id of the created request, which the later
    // convert and reject calls need.
    return seed
        .call("POST", "/workorder/requests",
              {{"workorder_type", "MAINTENANCE"},
               {"asset_location_id", assets.at(asset)},
               {"title", title},
               {"description", description},
               {"priority", priority},
               {"requester_name", requester}})
        .at("id")
        .as_int64();
  };
  // The first two requests are left open.
  request("EQ#PMP010101", "Perdita d'olio sulla pompa", "Gocciolamento dal lato giunto da ieri sera.", "HIGH",
          "Reparto pretrattamento");
  request("EQ#FAN010201", "Rumore anomalo al ventilatore", "Sibilo a regime massimo, forse cuscinetti.", "MEDIUM",
          "Turno notte");
  std::int64_t converted = request("EQ#CNC020101", "Allarme lubrificazione tornio",
                                   "L'allarme si ripete a ogni avvio macchina.", "URGENT", "Reparto tornitura");
  // Converted through the same action route a user would call, with the maintenance type, the
  // priority and a note for the technician.
  seed.call("POST", "/workorder/requests/" + std::to_string(converted) + "/convert",
            {{"maintenance_type", "CORRECTIVE"}, {"priority", "URGENT"}, {"note", "Verificare pompa e pressostato."}});
  std::int64_t rejected = request("EQ#TIC010201", "Display regolatore poco leggibile",
                                  "Il display del regolatore forno è opaco.", "LOW", "Reparto verniciatura");
  // The rejection carries its reason in the request body.
  seed.call("POST", "/workorder/requests/" + std::to_string(rejected) + "/reject",
            {{"reason", "Il display è già previsto nella sostituzione del regolatore a fine anno."}});

  // Three calendar schedules, the first days ahead so that they fall due over the coming weeks.
  std::string today = scheduler::today();
  // Posts a schedule body and returns the new schedule's id from the nested schedule member.
  auto schedule = [&](json::object body) { return id_of(seed.call("POST", "/workorder/schedules", body), "schedule"); };
  // Starts seven daily steps on from today, and repeats monthly after that.
  std::int64_t monthly = schedule({{"name", "Controllo mensile pompe di rilancio"},
                                   {"frequency", "MONTHLY"},
                                   {"start_date", scheduler::occurrence(today, scheduler::Frequency::kDaily, 7)},
                                   {"asset_id", assets.at("EQ#PMP010101")},
                                   {"title", "Controllo mensile pompa di rilancio vasca 1"},
                                   {"workorder_description", "Verifica tenute, vibrazioni e assorbimento del motore."},
                                   {"priority", "MEDIUM"}});
  // Spare parts and services are attached through the schedule id; quantities and costs are sent
  // as decimal text, such as "1" and "45".
  seed.call("POST", "/workorder/schedules/" + std::to_string(monthly) + "/components",
            {{"item_id", items.at("Anello di tenuta 40x62x8")}, {"quantity", "1"}, {"procurement", "BUY"}});
  // A rendered service with a cost of 45 and a selling price of 0.
  seed.call("POST", "/workorder/schedules/" + std::to_string(monthly) + "/services",
            {{"description", "Controllo tenute e vibrazioni"},
             {"service_kind", "RENDERED"},
             {"cost", "45"},
             {"selling_price", "0"}});
  // Weekly, starting three daily steps on from today; it has no work-order description and only
  // one service.
  std::int64_t weekly = schedule({{"name", "Ispezione settimanale ventilatore"},
                                  {"frequency", "WEEKLY"},
                                  {"start_date", scheduler::occurrence(today, scheduler::Frequency::kDaily, 3)},
                                  {"asset_id", assets.at("EQ#FAN010201")},
                                  {"title", "Ispezione cinghie e cuscinetti ventilatore"},
                                  {"priority", "LOW"}});
  // This service sends no selling price, unlike the monthly schedule's service.
  seed.call(
      "POST", "/workorder/schedules/" + std::to_string(weekly) + "/services",
      {{"description", "Ispezione visiva e tensionamento cinghie"}, {"service_kind", "RENDERED"}, {"cost", "25"}});
  // The annual calibration starts two monthly steps on from today; its id is not kept because
  // nothing later refers to it.
  schedule({{"name", "Taratura annuale regolatore forno"},
            {"frequency", "ANNUAL"},
            {"start_date", scheduler::occurrence(today, scheduler::Frequency::kMonthly, 2)},
            {"asset_id", assets.at("EQ#TIC010201")},
            {"title", "Taratura regolatore temperatura forno"},
            {"workorder_description", "Taratura con strumento certificato e rapporto di taratura."},
            {"priority", "HIGH"}});
  // "Genera ora" once, so that the schedule shows a work order it made.
  seed.call("POST", "/workorder/schedules/" + std::to_string(monthly) + "/execute");

  // The lathe's hours drive its maintenance every 500 h; the second reading crosses the interval.
  std::int64_t meter = id_of(seed.call("POST", "/workorder/meters",
                                       {{"asset_id", assets.at("EQ#CNC020101")},
                                        {"name", "Ore di funzionamento"},
                                        {"unit", "h"},
                                        {"initial_value", "1180"}}),
                             "meter");
  // Driven by the meter instead of the calendar: meter_interval 500 and meter_warning 50 are in
  // the meter's unit, hours.
  std::int64_t by_hours =
      schedule({{"name", "Manutenzione tornio ogni 500 ore"},
                {"trigger_kind", "METER"},
                {"frequency", "MONTHLY"},
                {"meter_id", meter},
                {"meter_interval", "500"},
                {"meter_warning", "50"},
                {"asset_id", assets.at("EQ#CNC020101")},
                {"title", "Manutenzione programmata tornio (500 h)"},
                {"workorder_description", "Cambio filtro olio idraulico, controllo giochi e lubrificazione."}});
  // One hydraulic oil filter cartridge, bought, is attached to the hour-driven schedule.
  seed.call("POST", "/workorder/schedules/" + std::to_string(by_hours) + "/components",
            {{"item_id", items.at("Cartuccia filtro olio idraulico")}, {"quantity", "1"}, {"procurement", "BUY"}});
  std::string readings = "/workorder/meters/" + std::to_string(meter) + "/readings";
  // Counting 500 h on from the initial 1180 h gives 1680 h, and 1420 stays below that.
  seed.call("POST", readings, {{"value", "1420"}, {"notes", "Lettura di inizio mese."}});
  // 1695 passes 1680, which is the crossing that generates the work order.
  seed.call("POST", readings, {{"value", "1695"}, {"notes", "Lettura a fine turno."}});
  // The last reading, 1810 h, is sent without notes.
  seed.call("POST", readings, {{"value", "1810"}});

  // A layout of the planning board with a column for work orders without dates.
  seed.call("POST", "/workorder/board-layouts",
            {{"name", "Manutenzione"}, {"is_default", true}, {"columns", json::parse(R"([
               {"id":"demo01a1b","title":"","period":{"kind":"rel","unit":"week","from":null,"to":-1},
                "statuses":[],"extra_statuses":[],"types":["MAINTENANCE"],"priorities":[]},
               {"id":"demo02a1b","title":"","period":{"kind":"rel","unit":"week","from":0,"to":0},
                "statuses":[],"extra_statuses":[],"types":["MAINTENANCE"],"priorities":[]},
               {"id":"demo03a1b","title":"","period":{"kind":"rel","unit":"month","from":1,"to":null},
                "statuses":[],"extra_statuses":[],"types":["MAINTENANCE"],"priorities":[]},
               {"id":"demo04a1b","title":"Da pianificare","period":{"kind":"none"},
                "statuses":[],"extra_statuses":[],"types":[],"priorities":[]}])")}});

  // A signed report on the completed seal replacement.
  auto listed_workorders = seed.call("GET", "/workorder/workorders");
  // Looks for a completed work order with this exact title, which this function does not create;
  // when none matches, no report is written.
  for (const auto& w : listed_workorders.as_array()) {
    if (w.at("title") != "Sostituzione tenuta meccanica pompa vasca 1" || w.at("status") != "COMPLETED") continue;
    std::int64_t wo = w.at("id").as_int64();
    // The same sample image serves as both the customer and the technician signature, and the
    // customer comments are left empty.
    seed.call("POST", "/workorder/workorders/" + std::to_string(wo) + "/reports",
              {{"outcome", "ACCEPTED"},
               {"work_summary",
                "Sostituita la tenuta meccanica, verificato l'allineamento del giunto, prova in marcia di 30 minuti."},
               {"customer_comments", ""},
               {"customer_name", "Paolo Zanin"},
               {"customer_role", "Capo reparto pretrattamento"},
               {"technician_name", "Marco Rossi"},
               {"customer_signature", kSignature},
               {"technician_signature", kSignature}});
    // Only the first matching work order gets a report.
    break;
  }

  // The first demo user can read, create, update and approve requests, manage schedules and
  // meters, and read and create reports.
  seed.grant("m.rossi", {"workorder.request.read", "workorder.request.create", "workorder.request.update",
                         "workorder.request.approve", "workorder.schedule.read", "workorder.schedule.create",
                         "workorder.schedule.update", "workorder.meter.read", "workorder.meter.create",
                         "workorder.meter.update", "workorder.report.read", "workorder.report.create"});
  // The second demo user may only read and raise requests and read meters.
  seed.grant("l.ferrari", {"workorder.request.read", "workorder.request.create", "workorder.meter.read"});
}

}  // namespace keldra::maintenance
