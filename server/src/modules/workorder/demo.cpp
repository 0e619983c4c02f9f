// The work orders of the demo company: about thirty, of every type and in every state, on the
// plant's equipment and lines, with stock and external components, operations, and a few added
// statuses; all written through the routes people use, so stock moves as it would.
#include <boost/json.hpp>

#include <map>
#include <string>

#include "modules/demo/demo.hpp"
#include "modules/workorder/workorder.hpp"

namespace keldra::workorder {
namespace {

namespace json = boost::json;

// One demo work order: its type, its target asset, its title and priority, the state it is taken
// to, an optional added status, an optional stock part, and the name of its single operation.
struct DemoWorkOrder {
  const char* type;
  const char* asset;  // asset code
  const char* title;
  const char* priority;
  const char* status;  // where it is taken to
  const char* added;   // an added status with its note, "" for none
  const char* part;    // a stock component (item name), "" for none
  const char* used;    // its used quantity
  const char* operation;
};

// Rows name their assets by code and their parts by item name; seed_demo looks both up with at(),
// so a name that is not present throws and stops the seed.
const DemoWorkOrder kWorkOrders[] = {
    {"MAINTENANCE", "EQ#PMP010101", "Sostituzione tenuta meccanica pompa vasca 1", "HIGH", "COMPLETED", "",
     "Anello di tenuta 40x62x8", "2", "Smontaggio e rimontaggio pompa"},
    {"MAINTENANCE", "EQ#PMP010101", "Controllo vibrazioni pompa di rilancio", "MEDIUM", "PLANNED", "", "", "",
     "Analisi vibrazionale"},
    {"MAINTENANCE", "EQ#FAN010201", "Cambio cinghie ventilatore di ricircolo", "URGENT", "IN_EXECUTION", "",
     "Cinghia trapezoidale SPA 1250", "2", "Tensionamento e allineamento pulegge"},
    {"MAINTENANCE", "EQ#MTR010201", "Ingrassaggio cuscinetti motore 15 kW", "LOW", "COMPLETED", "",
     "Grasso al litio EP2", "0.5", "Ingrassaggio programmato"},
    {"MAINTENANCE", "EQ#TIC010201", "Taratura regolatore temperatura forno", "MEDIUM", "DRAFT", "", "", "",
     "Taratura con strumento certificato"},
    {"MAINTENANCE", "EQ#XCV010301", "Perdita aria valvola cabina", "HIGH", "IN_EXECUTION", "BLOCKED",
     "Guarnizione OR 50x3 NBR", "4", "Sostituzione guarnizioni valvola"},
    {"MAINTENANCE", "EQ#PIT010301", "Verifica trasmettitore pressione", "LOW", "PLANNED", "", "", "",
     "Verifica di zero e span"},
    {"MAINTENANCE", "EQ#CNC020101", "Sostituzione filtro olio idraulico tornio", "MEDIUM", "COMPLETED", "",
     "Cartuccia filtro olio idraulico", "1", "Cambio filtro e rabbocco"},
    {"MAINTENANCE", "EQ#CNC020102", "Rumorosità mandrino centro di lavoro", "URGENT", "DRAFT", "", "", "",
     "Diagnosi rumorosità"},
    {"MAINTENANCE", "EQ#TIC010101", "Sostituzione sonda temperatura vasca 1", "MEDIUM", "PLANNED", "CANCELLED", "",
     "", "Sostituzione sonda"},
    {"MAINTENANCE", "EQ#FAN010201", "Controllo cuscinetti ventilatore", "MEDIUM", "COMPLETED", "",
     "Cuscinetto radiale 6205 2RS", "2", "Sostituzione cuscinetti"},
    {"MAINTENANCE", "EQ#PMP010101", "Pulizia filtro aspirazione", "LOW", "DRAFT", "", "", "", "Pulizia filtro"},
    {"PRODUCTION", "LI#L003", "Verniciatura lotto telai 2026/118", "HIGH", "IN_EXECUTION", "",
     "Polvere poliestere nero opaco", "12", "Verniciatura a polveri"},
    {"PRODUCTION", "LI#L003", "Verniciatura lotto pannelli 2026/119", "MEDIUM", "PLANNED", "", "", "",
     "Verniciatura a polveri"},
    {"PRODUCTION", "LI#T001", "Tornitura perni serie 40", "MEDIUM", "COMPLETED", "SHIPPING", "", "",
     "Tornitura CNC"},
    {"PRODUCTION", "LI#T001", "Tornitura boccole bronzo", "LOW", "DRAFT", "", "", "", "Tornitura CNC"},
    {"PRODUCTION", "LI#L001", "Pretrattamento lotto staffe zincate", "MEDIUM", "COMPLETED", "DELIVERED", "", "",
     "Lavaggio e fosfatazione"},
    {"PRODUCTION", "LI#L002", "Essiccazione lotto 2026/120", "HIGH", "IN_EXECUTION", "", "", "", "Ciclo forno"},
    {"PRODUCTION", "LI#L003", "Verniciatura campionatura cliente", "LOW", "DRAFT", "", "", "", "Prove colore"},
    {"SERVIZI", "LO#PDV001", "Assistenza impianto elettrico palazzina", "MEDIUM", "COMPLETED", "",
     "Interruttore magnetotermico C16 1P+N", "2", "Intervento elettricista"},
    {"SERVIZI", "LO#VIC001", "Sopralluogo magazzino di Vicenza", "LOW", "PLANNED", "", "", "", "Sopralluogo"},
    {"SERVIZI", "VE#0001", "Tagliando furgone assistenza", "MEDIUM", "IN_EXECUTION", "", "", "",
     "Tagliando officina esterna"},
    {"SERVIZI", "VE#0002", "Sostituzione batteria carrello elevatore", "HIGH", "DRAFT", "", "", "", "Sostituzione batteria"},
    {"SERVIZI", "LO#PDV001", "Pulizia straordinaria cabine", "LOW", "COMPLETED", "", "", "", "Pulizia cabine"},
    {"SERVIZI", "AT#0001", "Taratura strumenti di misura", "MEDIUM", "PLANNED", "BLOCKED", "", "",
     "Taratura in laboratorio"},
    {"PROGETTI", "PR#V101", "Revamping linea di verniciatura", "HIGH", "IN_EXECUTION", "",
     "Motore trifase 1,5 kW B3", "1", "Progettazione esecutiva"},
    {"PROGETTI", "PR#M101", "Nuova isola di tornitura", "MEDIUM", "PLANNED", "", "", "", "Studio di fattibilità"},
    {"PROGETTI", "LO#PDV001", "Impianto fotovoltaico copertura", "LOW", "DRAFT", "", "", "", "Progetto preliminare"},
    {"PROGETTI", "AR#P102", "Cabina di verniciatura a liquido", "MEDIUM", "DRAFT", "", "", "", "Analisi requisiti"},
    {"PROGETTI", "LO#VIC001", "Scaffalature magazzino di Vicenza", "LOW", "COMPLETED", "", "", "", "Montaggio scaffali"},
};

// The transitions in the order a work order goes through them; a row's status must be one of these
// or DRAFT.
const char* const kSteps[] = {"PLANNED", "IN_EXECUTION", "COMPLETED"};

}  // namespace

void seed_demo(DemoSeed& seed) {
  std::map<std::string, std::int64_t> assets, items, people;
  // Assets are keyed by their code text, which is how the rows name them.
  auto tree = seed.call("GET", "/asset/assets");
  for (const auto& n : tree.as_array()) assets[std::string(n.at("code_text").as_string())] = n.at("asset").at("id").as_int64();
  auto listed = seed.call("GET", "/warehouse/items");
  // Items are keyed by name, so two items with the same name keep only the last one listed.
  for (const auto& i : listed.as_array()) items[std::string(i.at("name").as_string())] = i.at("id").as_int64();
  auto persons = seed.call("GET", "/asset/resources");
  std::vector<std::int64_t> person_ids;
  // Only resources whose code text starts with "PE#" count as people for requesters and assignees.
  for (const auto& p : persons.as_array())
    if (std::string_view(p.at("code_text").as_string()).starts_with("PE#")) person_ids.push_back(p.at("id").as_int64());

  // n counts the work orders created; it is read before its increment for the requester and
  // maintenance type, and after it for the components and operation.
  std::size_t n = 0;
  for (const auto& d : kWorkOrders) {
    json::object body{{"title", d.title},
                      {"workorder_type", d.type},
                      {"asset_location_id", assets.at(d.asset)},
                      {"priority", d.priority},
                      {"requested_by_id", person_ids.empty() ? json::value(nullptr) : json::value(person_ids[n % person_ids.size()])},
                      {"request_notes", "Segnalazione del reparto."}};
    // With n from zero, the 1st, 4th, 7th and later maintenance rows (n = 0, 3, 6…) are
    // preventive, the rest corrective.
    if (std::string(d.type) == "MAINTENANCE") body["maintenance_type"] = n % 3 == 0 ? "PREVENTIVE" : "CORRECTIVE";
    auto created = seed.call("POST", "/workorder/workorders", body);
    std::string path = "/workorder/workorders/" + std::to_string(created.at("workorder").at("id").as_int64());
    // From here on n is one-based, so the fourth order created has n = 4.
    ++n;
    // A part is added only when its name is not empty; only the required quantity is sent, and the
    // used quantity is left at its default.
    if (*d.part)
      seed.call("POST", path + "/components",
                {{"procurement", "BUY"}, {"item_id", items.at(d.part)}, {"quantity_required", d.used}});
    // Every fourth work order (n = 4, 8, 12…) also gets an external component, which has no
    // item_id and so must carry a description.
    if (n % 4 == 0)
      seed.call("POST", path + "/components",
                {{"procurement", "BUY"},
                 {"description", "Materiale di consumo da fornitore"},
                 {"quantity_required", "1"},
                 {"unit_cost", "35"},
                 {"unit_selling_price", "48"}});
    // Cost and price cycle with n: n = 1 gives cost 75 and price 110, and n = 5 gives 60 and 90.
    seed.call("POST", path + "/services",
              {{"service_kind", "RENDERED"},
               {"description", d.operation},
               {"cost", std::to_string(60 + 15 * (n % 5))},
               {"selling_price", std::to_string(90 + 20 * (n % 5))},
               {"assigned_to_id", person_ids.empty() ? json::value(nullptr) : json::value(person_ids[n % person_ids.size()])}});
    // Transitions are posted in order up to the target, so COMPLETED posts PLANNED, IN_EXECUTION
    // and COMPLETED, and DRAFT posts none.
    for (const char* step : kSteps) {
      if (std::string(d.status) == "DRAFT") break;
      seed.call("POST", path + "/transition/" + step, {});
      if (std::string(step) == d.status) break;
    }
    if (*d.added) {
      // The work order is read again for its current version, which has changed with the
      // transitions and is sent with the PUT.
      auto detail = seed.call("GET", path);
      seed.call("PUT", path + "/extra-status",
                {{"version", detail.at("workorder").at("version")},
                 {"extra_status", d.added},
                 {"note", std::string(d.added) == "BLOCKED" ? "In attesa del ricambio dal fornitore." : "Come da accordi."},
                 {"remove", false}});
    }
  }

  // These grants are added after all the orders have been created.
  seed.grant("m.rossi", {"workorder.workorder.read", "workorder.workorder.create", "workorder.workorder.update"});
  seed.grant("l.ferrari", {"workorder.workorder.read"});
}

}  // namespace keldra::workorder
