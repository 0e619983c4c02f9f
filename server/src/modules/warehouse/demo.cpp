// The warehouse of the demo company: a central store and a spare-parts store with their
// locations, item categories, about forty items with stock (a few below their reorder point), and
// movements of every type, all posted through the same routes people use.
#include <boost/json.hpp>

#include <map>
#include <string>

#include "modules/demo/demo.hpp"
#include "modules/warehouse/warehouse.hpp"

namespace keldra::warehouse {
namespace {

namespace json = boost::json;

// Describes one demo item row; every field is text that goes straight into a request body, and an
// empty string marks an absent value.
struct DemoItem {
  const char* name;
  const char* manufacturer;
  const char* part_number;
  // Must be one of the codes created from the categories table in seed_demo, because the lookup
  // there throws on an unknown code; an empty code gives a null category.
  const char* category;  // code
  // Unit symbol matched against the units listed by /asset/ums; a symbol not found there is sent
  // as a null unit rather than failing.
  const char* um;
  // Kept as decimal text and sent as a string, so no floating-point rounding is added on the way.
  const char* cost;
  const char* reorder_point;  // "" without reorder check
  const char* stock;          // first receipt, "" for none
  bool spare_parts;           // kept in the spare-parts store
};

// A few rows start below their reorder point, such as the 6205 bearing with a stock of 6 against a
// point of 10. The inverter has a stock of "0", so it gets no receipt. The last row has an empty
// stock and category, so it becomes a NON_STOCK item without a category.
const DemoItem kItems[] = {
    {"Cuscinetto radiale 6204 2RS", "SKF", "6204-2RSH", "CUS", "pz", "4.20", "10", "24", true},
    {"Cuscinetto radiale 6205 2RS", "SKF", "6205-2RSH", "CUS", "pz", "5.10", "10", "6", true},
    {"Cuscinetto orientabile 22210", "FAG", "22210-E1-XL", "CUS", "pz", "58.00", "2", "3", true},
    {"Supporto ritto UCP205", "NTN", "UCP205", "CUS", "pz", "17.40", "", "8", true},
    {"Cinghia trapezoidale SPA 1250", "Optibelt", "SPA1250", "TRA", "pz", "12.80", "4", "9", true},
    {"Cinghia dentata HTD 8M-1200", "Gates", "8M-1200-30", "TRA", "pz", "46.50", "2", "1", true},
    {"Giunto elastico a denti GE 24", "KTR", "ROTEX-24", "TRA", "pz", "39.00", "", "4", true},
    {"Olio idraulico HLP 46", "Castrol", "HYSPIN-AWS46", "LUB", "l", "3.90", "100", "180", false},
    {"Grasso al litio EP2", "Mobil", "MOBILUX-EP2", "LUB", "kg", "8.60", "10", "7", false},
    {"Olio riduttori ISO VG 220", "Shell", "OMALA-S2GX220", "LUB", "l", "6.20", "40", "60", false},
    {"Filtro aria compressa 1 micron", "Parker", "FF-050", "FIL", "pz", "27.30", "3", "5", true},
    {"Cartuccia filtro olio idraulico", "Hydac", "0160D010BN4HC", "FIL", "pz", "34.90", "2", "4", true},
    {"Filtro cabina verniciatura 500x500", "Viledon", "PA-560G", "FIL", "pz", "9.40", "20", "45", false},
    {"Contattore 3P 25A 24Vdc", "Schneider", "LC1D25BD", "ELE", "pz", "61.00", "2", "3", true},
    {"Relè termico 16-24A", "Schneider", "LRD22", "ELE", "pz", "48.70", "", "2", true},
    {"Interruttore magnetotermico C16 1P+N", "ABB", "S201-C16NA", "ELE", "pz", "14.90", "5", "12", false},
    {"Sensore induttivo M18 PNP", "Sick", "IME18-08BPSZC0S", "ELE", "pz", "38.20", "3", "7", true},
    {"Finecorsa a rullo", "Omron", "D4N-4120", "ELE", "pz", "29.50", "", "4", true},
    {"Cavo FG16OR16 3G2,5", "Prysmian", "FG16OR16-3G2.5", "ELE", "m", "1.35", "50", "220", false},
    {"Lampada LED stagna 36W", "Disano", "ECHO-LED-36", "ELE", "pz", "42.00", "", "10", false},
    {"Motore trifase 1,5 kW B3", "Siemens", "1LE1001-0EB4", "MOT", "pz", "212.00", "1", "1", true},
    {"Motoriduttore 0,75 kW i=20", "SEW", "R17DRN80M4", "MOT", "pz", "485.00", "", "1", true},
    {"Inverter 2,2 kW", "Danfoss", "FC-051P2K2", "MOT", "pz", "298.00", "1", "0", true},
    {"Guarnizione OR 50x3 NBR", "Parker", "OR-50X3-NBR70", "GUA", "pz", "0.45", "50", "140", true},
    {"Anello di tenuta 40x62x8", "Corteco", "BA-40X62X8", "GUA", "pz", "2.30", "10", "16", true},
    {"Guarnizione piana klingerite 2 mm", "Klinger", "C-4400-2", "GUA", "m²", "38.00", "", "3", false},
    {"Vite TE M10x40 8.8 zincata", "Bulloneria Veneta", "TE-M10X40-88", "VIT", "pz", "0.18", "200", "850", false},
    {"Dado autobloccante M10", "Bulloneria Veneta", "DA-M10", "VIT", "pz", "0.09", "200", "620", false},
    {"Rondella piana M10", "Bulloneria Veneta", "RP-M10", "VIT", "pz", "0.03", "", "1000", false},
    {"Tassello chimico M12", "Fischer", "FIS-V-360", "VIT", "pz", "11.20", "", "6", false},
    {"Vernice epossidica grigio RAL 7035", "Vernici Industriali Euganee", "EPX-7035", "VER", "kg", "12.40", "25", "40",
     false},
    {"Diluente nitro", "Vernici Industriali Euganee", "DIL-NITRO", "VER", "l", "4.10", "20", "12", false},
    {"Polvere poliestere nero opaco", "Vernici Industriali Euganee", "PP-9005-OP", "VER", "kg", "9.80", "50", "75",
     false},
    {"Guanti in nitrile taglia L", "Ansell", "HYFLEX-11-840", "DPI", "conf", "24.00", "5", "8", false},
    {"Occhiali di protezione", "3M", "SF201AF", "DPI", "pz", "6.50", "", "15", false},
    {"Mascherina FFP3", "3M", "8833", "DPI", "pz", "4.90", "30", "22", false},
    {"Nastro isolante 19 mm", "Tesa", "53988", "CON", "pz", "1.20", "", "30", false},
    {"Sgrassatore industriale", "Arexons", "SG-5L", "CON", "l", "5.60", "", "20", false},
    {"Fascette nylon 200x4,8", "Hellermann", "T50R", "CON", "conf", "3.40", "", "25", false},
    {"Sopralluogo tecnico esterno", "", "", "", "h", "55.00", "", "", false},
};

}  // namespace

// The steps run in a fixed order because each one uses ids returned by the one before: units,
// stores, categories, locations, items with their receipts, the week's movements, then grants.
void seed_demo(DemoSeed& seed) {
  std::map<std::string, std::int64_t> ums;
  // Builds a map from unit symbol to id; if a symbol appears twice, the later entry wins.
  auto listed = seed.call("GET", "/asset/ums");
  for (const auto& u : listed.as_array())
    ums[std::string(u.at("symbol").as_string())] = u.at("id").as_int64();

  // Reads the new record's id from a POST response; a response without "id" throws and stops the
  // seeding.
  auto id_of = [](const json::value& v) { return v.at("id").as_int64(); };
  std::int64_t central = id_of(seed.call(
      "POST", "/warehouse/warehouses",
      {{"name", "Magazzino centrale"}, {"warehouse_role", "STORAGE"}, {"description", "Via dell'Industria 14, Padova"}}));
  std::int64_t spares = id_of(seed.call(
      "POST", "/warehouse/warehouses",
      {{"name", "Magazzino ricambi"}, {"warehouse_role", "SPARE_PARTS"}, {"description", "Ricambi di manutenzione"}}));

  // Each non-empty category code in kItems must appear here.
  const std::pair<const char*, const char*> categories[] = {
      {"CUS", "Cuscinetti e supporti"}, {"TRA", "Trasmissioni"},     {"LUB", "Lubrificanti"},
      {"FIL", "Filtri"},                {"ELE", "Materiale elettrico"}, {"MOT", "Motori e azionamenti"},
      {"GUA", "Guarnizioni"},           {"VIT", "Viteria"},            {"VER", "Vernici"},
      {"DPI", "Dispositivi di protezione"}, {"CON", "Materiale di consumo"}};
  std::map<std::string, std::int64_t> category_ids;
  // Collects each category's id under its code, so that items can name their category by code.
  for (auto [code, name] : categories)
    category_ids[code] = id_of(seed.call("POST", "/warehouse/categories", {{"code", code}, {"name", name}}));

  // Aisles A and B of the central store hold one item each; the shelves of the spare-parts store mix.
  std::map<std::pair<std::int64_t, std::string>, std::int64_t> locations;
  // Two aisles × four bins × two levels gives 16 central locations, keyed by store id and a
  // "A-01-1" style coordinate string.
  for (const char* aisle : {"A", "B"})
    for (const char* bin : {"01", "02", "03", "04"})
      for (const char* level : {"1", "2"})
        locations[{central, std::string(aisle) + "-" + bin + "-" + level}] = id_of(seed.call(
            "POST", "/warehouse/locations", {{"warehouse_id", central}, {"aisle", aisle}, {"bin", bin}, {"level", level}}));
  // Three mixed shelves, R-01 to R-03, in the spare-parts store.
  for (const char* bin : {"01", "02", "03"})
    locations[{spares, std::string("R-") + bin}] = id_of(seed.call(
        "POST", "/warehouse/locations",
        {{"warehouse_id", spares}, {"aisle", "R"}, {"bin", bin}, {"allow_mixed", true}, {"notes", "Scaffale ricambi"}}));

  // Each new item's id with a pointer into kItems; the static array keeps those pointers valid for
  // the whole run.
  std::vector<std::pair<std::int64_t, const DemoItem*>> created;
  // Counts the central receipts that were already given their own location.
  int central_slot = 0;
  for (const auto& d : kItems) {
    // An empty stock string marks a NON_STOCK item.
    bool non_stock = *d.stock == '\0';
    json::object body{{"name", d.name},
                      {"warehouse_id", d.spare_parts ? spares : central},
                      {"item_type", non_stock ? "NON_STOCK" : "STOCK"},
                      {"manufacturer", d.manufacturer},
                      {"manufacturer_part_number", d.part_number},
                      {"unit_cost", d.cost},
                      {"category_id", *d.category ? json::value(category_ids.at(d.category)) : json::value(nullptr)},
                      {"unit_of_measure_id", ums.count(d.um) ? json::value(ums.at(d.um)) : json::value(nullptr)}};
    // When a reorder point is set, the reorder quantity is set to the same value and the check is
    // switched on; items with "" are created without these fields.
    if (*d.reorder_point) {
      body["reorder_point"] = d.reorder_point;
      body["reorder_quantity"] = d.reorder_point;
      body["reorder_check_enabled"] = true;
    }
    std::int64_t item = id_of(seed.call("POST", "/warehouse/items", body));
    // Added before the receipt step, so created.size() already counts this item when the
    // spare-parts shelf is picked below.
    created.emplace_back(item, &d);
    // Non-stock items and items with stock "0" get no receipt at all.
    if (non_stock || std::string(d.stock) == "0") continue;
    json::object receipt{{"movement_type", "IN"},
                         {"item_id", item},
                         {"warehouse_id", d.spare_parts ? spares : central},
                         {"quantity", d.stock},
                         {"reference_number", "Giacenza iniziale"}};
    // The first sixteen central items get a shelf of their own; the rest go to DEFAULT-01-A.
    if (!d.spare_parts && central_slot < 16) {
      // Takes the central_slot-th entry in map order. This picks central locations only while the
      // sixteen entries keyed by the central id sort ahead of the spare-parts ones.
      auto it = std::next(locations.begin(), central_slot++);
      receipt["warehouse_location_id"] = it->second;
    } else if (d.spare_parts) {
      // Rotates over the shelves by list position. The first item gives 1 + 1 % 3 = 2, so R-02;
      // the second goes to R-03 and the third to R-01.
      receipt["warehouse_location_id"] = locations.at({spares, std::string("R-0") + std::to_string(1 + created.size() % 3)});
    }
    seed.call("POST", "/warehouse/movements", receipt);
  }

  // A working week: issues to the plant, a transfer between stores, a counted adjustment.
  auto item_named = [&](const char* name) {
    // Linear search by exact name, returning the item id and the store it was created in.
    for (auto [id, d] : created)
      if (std::string(d->name) == name) return std::pair{id, d->spare_parts ? spares : central};
    // A name that has no row in kItems stops the seeding here, so renaming an item also means
    // changing the lookups below.
    throw std::logic_error(std::string("demo item ") + name);
  };
  // The oil is kept in the central store: 180 litres are received, then 20 are issued.
  auto [oil, oil_store] = item_named("Olio idraulico HLP 46");
  seed.call("POST", "/warehouse/movements",
            {{"movement_type", "OUT"}, {"item_id", oil}, {"warehouse_id", oil_store}, {"quantity", "20"},
             {"reference_number", "Rabbocco centrale idraulica forno"}});
  // The belt is a spare part, so its 9 pieces are in the spare-parts store and 2 are issued from
  // there.
  auto [belt, belt_store] = item_named("Cinghia trapezoidale SPA 1250");
  seed.call("POST", "/warehouse/movements",
            {{"movement_type", "OUT"}, {"item_id", belt}, {"warehouse_id", belt_store}, {"quantity", "2"},
             {"reference_number", "Sostituzione cinghie ventilatore forno"}});
  // The gloves are a central item; 2 of their 8 boxes move to the spare-parts store through
  // destination_warehouse_id.
  auto [gloves, gloves_store] = item_named("Guanti in nitrile taglia L");
  seed.call("POST", "/warehouse/movements",
            {{"movement_type", "TRANSFER"}, {"item_id", gloves}, {"warehouse_id", gloves_store}, {"quantity", "2"},
             {"destination_warehouse_id", spares}, {"reference_number", "Dotazione reparto manutenzione"}});
  // An adjustment carries a signed quantity, here negative for a shortfall found at the count.
  auto [screws, screws_store] = item_named("Vite TE M10x40 8.8 zincata");
  seed.call("POST", "/warehouse/movements",
            {{"movement_type", "ADJUSTMENT"}, {"item_id", screws}, {"warehouse_id", screws_store}, {"quantity", "-12"},
             {"reference_number", "Conteggio di fine mese"}, {"notes", "Differenza rilevata al **conteggio**."}});
  auto [paint, paint_store] = item_named("Polvere poliestere nero opaco");
  seed.call("POST", "/warehouse/movements",
            {{"movement_type", "ADJUSTMENT"}, {"item_id", paint}, {"warehouse_id", paint_store}, {"quantity", "5"},
             {"reference_number", "Conteggio di fine mese"}});

  // m.rossi gets the same set of rights as l.ferrari: reading stock, items, locations and stores,
  // and both reading and creating movements.
  seed.grant("m.rossi", {"warehouse.stock.read", "warehouse.item.read", "warehouse.movement.read",
                         "warehouse.movement.create", "warehouse.location.read", "warehouse.warehouse.read"});
  // The storekeeper records the goods that come and go; the buyer looks up the items he orders.
  seed.grant("l.ferrari", {"warehouse.stock.read", "warehouse.item.read", "warehouse.movement.read",
                           "warehouse.movement.create", "warehouse.location.read", "warehouse.warehouse.read"});
  // Read-only access to stock and items, with no right to record movements.
  seed.grant("g.bianchi", {"warehouse.stock.read", "warehouse.item.read"});
}

}  // namespace keldra::warehouse
