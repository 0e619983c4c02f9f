// The asset registry of the demo company: units, currencies, cost centres, a plant with its
// functional locations and equipment, the work zones where people punch in, and the people,
// customers and suppliers that other modules pick.
#include <boost/json/value.hpp>

#include <map>
#include <string>

#include "modules/asset/registry.hpp"
#include "modules/demo/demo.hpp"

namespace keldra::asset {
namespace {

namespace json = boost::json;

// A plant with its functional locations and equipment, and a few free-standing assets.
struct DemoAsset {
  // Asset type code sent as the body's "type".
  const char* type;
  const char* code;
  const char* description;
  // The parent must come earlier in kDemoAssets, because its id is read from asset_ids with at(),
  // which throws for a code not seeded yet.
  const char* parent;       // code of the parent, "" at the top
  // A code from the cost_centres list in seed_demo; empty sends a null cost_centre_parent_id.
  // Assets inside the plant leave it empty and take the cost centre their position derives.
  const char* cost_centre;  // chosen cost centre of a top-level asset outside the plant
};

// The order matters: every parent precedes its children, and ids are resolved while the table is
// walked.
const DemoAsset kDemoAssets[] = {
    {"LOC", "LO#PDV001", "Stabilimento di Padova", "", ""},
    {"PRO", "PR#V101", "Verniciatura", "LO#PDV001", ""},
    {"ARE", "AR#P101", "Pretrattamento", "PR#V101", ""},
    {"LIN", "LI#L001", "Tunnel di lavaggio", "AR#P101", ""},
    {"EQP", "EQ#PMP010101", "Pompa di rilancio vasca 1", "LI#L001", ""},
    {"EQP", "EQ#TIC010101", "Regolatore temperatura vasca 1", "LI#L001", ""},
    {"LIN", "LI#L002", "Forno di asciugatura", "AR#P101", ""},
    {"EQP", "EQ#FAN010201", "Ventilatore di ricircolo forno", "LI#L002", ""},
    {"EQP", "EQ#MTR010201", "Motore ventilatore 15 kW", "EQ#FAN010201", ""},
    {"EQP", "EQ#TIC010201", "Regolatore temperatura forno", "LI#L002", ""},
    {"ARE", "AR#P102", "Cabine di verniciatura", "PR#V101", ""},
    {"LIN", "LI#L003", "Cabina a polveri", "AR#P102", ""},
    {"EQP", "EQ#XCV010301", "Valvola aria compressa cabina", "LI#L003", ""},
    {"EQP", "EQ#PIT010301", "Trasmettitore pressione cabina", "LI#L003", ""},
    {"PRO", "PR#M101", "Lavorazioni meccaniche", "LO#PDV001", ""},
    {"ARE", "AR#T101", "Reparto torneria", "PR#M101", ""},
    {"LIN", "LI#T001", "Isola di tornitura CNC", "AR#T101", ""},
    {"EQP", "EQ#CNC020101", "Tornio CNC a due assi", "LI#T001", ""},
    {"EQP", "EQ#CNC020102", "Centro di lavoro verticale", "LI#T001", ""},
    {"LOC", "LO#VIC001", "Magazzino di Vicenza", "", ""},
    {"VEI", "VE#0001", "Furgone assistenza FP 123 XY", "", "CC#LOGISTICA"},
    {"VEI", "VE#0002", "Carrello elevatore elettrico", "", "CC#LOGISTICA"},
    {"ATT", "AT#0001", "Valigia strumenti di misura", "", "CC#MANUTENZIONE"},
    {"ATT", "AT#0002", "Multimetro digitale", "AT#0001", ""},
};

// Work zones of the sites and areas where people punch in (coordinates of the demo addresses).
struct DemoZone {
  // Code of an asset in kDemoAssets, resolved through asset_ids once all assets exist.
  const char* code;
  double latitude;
  double longitude;
  // Radius in metres around the coordinates.
  int radius_m;
  const char* address;
  // Empty for zones without a tag; it is sent as an empty string, not omitted.
  const char* nfc_tag;
};
const DemoZone kDemoZones[] = {
    {"LO#PDV001", 45.3962, 11.9287, 250, "Via dell'Industria 14, 35129 Padova (PD)", ""},
    {"AR#P101", 45.3965, 11.9281, 60, "Via dell'Industria 14, 35129 Padova (PD)", "04A224B2C35E80"},
    {"AR#T101", 45.3959, 11.9294, 60, "Via dell'Industria 14, 35129 Padova (PD)", "04B1C2D3E4F580"},
    {"LO#VIC001", 45.5284, 11.5035, 200, "Viale del Lavoro 8, 36100 Vicenza (VI)", ""},
};

// Fiscal codes, VAT numbers and IBANs below carry valid check characters.
struct DemoParty {
  // A resource type's type_id, resolved with at() against the types the server lists. An unknown
  // value throws.
  const char* type;
  const char* code;
  const char* name;
  // Empty for parties that are not persons.
  const char* lastname;
  const char* street;
  const char* number;
  const char* zip;
  const char* city;
  const char* province;
  // Either an 11-digit partita IVA or a 16-character codice fiscale, or empty.
  const char* cf_piva;
  const char* iban;
  const char* email;
  const char* pec;
  const char* phone;
  // SDI recipient code, sent as codice_destinatario: 7 characters, or 6 for public administration.
  const char* sdi;
};
const DemoParty kDemoParties[] = {
    {"RTYPE001", "PE#0001", "Andrea", "Conte", "Via Tiziano Aspetti", "21", "35132", "Padova", "PD", "CNTNDR79B12L781H",
     "", "a.conte@officinebrenta.example", "", "+39 347 1122334", ""},
    {"RTYPE001", "PE#0002", "Paolo", "Greco", "Via Guizza", "88", "35125", "Padova", "PD", "GRCPLA85C03G224K", "",
     "p.greco@officinebrenta.example", "", "+39 348 5566778", ""},
    {"RTYPE001", "PE#0003", "Sara", "Colombo", "Corso Milano", "40", "35139", "Padova", "PD", "CLMSRA90D45F205Y", "",
     "s.colombo@officinebrenta.example", "", "+39 340 9988776", ""},
    {"RTYPE002", "SI#0001", "Sede operativa di Padova", "", "Via dell'Industria", "14", "35129", "Padova", "PD", "", "",
     "", "", "+39 049 8071234", ""},
    {"RTYPE003", "CO#0001", "Cantina Colli Euganei S.r.l.", "", "Via dei Colli", "45", "35031", "Abano Terme", "PD",
     "02774190280", "IT31K0200812345000012345678", "amministrazione@colli-euganei.example", "colli-euganei@pec.example",
     "+39 049 8610022", "M5UXCR1"},
    {"RTYPE003", "CO#0002", "Mobilificio Berica S.p.A.", "", "Viale della Scienza", "3", "36100", "Vicenza", "VI",
     "04153820289", "", "ordini@mobilificioberica.example", "mobilificioberica@pec.example", "+39 0444 512300",
     "KRRH6B9"},
    {"RTYPE003", "CO#0003", "Comune di Selvazzano Dentro", "", "Piazza Carlo Leoni", "1", "35030", "Selvazzano Dentro",
     "PD", "00987650280", "", "protocollo@comune.selvazzano.example", "protocollo@pec.selvazzano.example",
     "+39 049 8733999", "UFK2R7"},
    {"RTYPE004", "SU#0001", "Bulloneria Veneta S.p.A.", "", "Via Venezia", "102", "35010", "Vigonza", "PD",
     "03123450243", "IT51Y0503412345000000012345", "vendite@bulloneriaveneta.example", "bulloneriaveneta@pec.example",
     "+39 049 6451200", "W7YVJK9"},
    {"RTYPE004", "SU#0002", "Elettroforniture Brenta S.n.c.", "", "Via Pontevigodarzere", "7", "35133", "Padova", "PD",
     "04567890233", "IT65Z0623012345000040123456", "info@elettrobrenta.example", "elettrobrenta@pec.example",
     "+39 049 7625511", "SUBM70N"},
    {"RTYPE004", "SU#0003", "Vernici Industriali Euganee S.r.l.", "", "Via Roma", "230", "35036", "Montegrotto Terme",
     "PD", "03456780281", "IT27X0306912345100000001234", "commerciale@verniciuganee.example", "", "+39 049 7930044",
     "T9K4M8A"},
};

}  // namespace

// Seeds through the same HTTP calls a client makes, in dependency order. Cost centres come before
// assets, which need their ids; assets come before zones, which need asset ids; resource types are
// read before resources. Each step resolves the code strings in the tables to ids returned by the
// earlier calls.
void seed_demo(DemoSeed& seed) {
  const std::pair<const char*, const char*> ums[] = {
      {"pz", "Pezzi"}, {"kg", "Chilogrammi"},  {"m", "Metri"},       {"m²", "Metri quadrati"}, {"l", "Litri"},
      {"h", "Ore"},    {"conf", "Confezione"}, {"cm", "Centimetri"}, {"t", "Tonnellate"},
  };
  // The reply is ignored; nothing later refers to units or currencies by id.
  for (auto [symbol, text] : ums) seed.call("POST", "/asset/ums", {{"symbol", symbol}, {"text", text}});
  const std::pair<const char*, const char*> currencies[] = {
      {"EUR", "Euro"}, {"USD", "Dollaro statunitense"}, {"CHF", "Franco svizzero"}, {"GBP", "Sterlina britannica"}};
  for (auto [symbol, text] : currencies) seed.call("POST", "/asset/currencies", {{"symbol", symbol}, {"text", text}});

  const std::pair<const char*, const char*> cost_centres[] = {
      {"CC#AMMINISTRAZIONE", "Amministrazione"},
      {"CC#LOGISTICA", "Logistica e trasporti"},
      {"CC#MANUTENZIONE", "Manutenzione generale"},
  };
  // Both maps are keyed by code text and filled from the ids in the replies, so the tables can
  // refer to each other by code.
  std::map<std::string, std::int64_t> cost_centre_ids, asset_ids;
  for (auto [code, text] : cost_centres)
    cost_centre_ids[code] =
        seed.call("POST", "/asset/cost-centres", {{"code", code}, {"description", text}}).at("id").as_int64();
  for (const auto& a : kDemoAssets) {
    // A code member carrying code_id and description asks the server to create a new code for the
    // asset, rather than pick an existing one.
    json::object body{{"type", a.type},
                      {"code", {{"code_id", a.code}, {"description", a.description}}},
                      {"parent_id", *a.parent ? json::value(asset_ids.at(a.parent)) : json::value(nullptr)},
                      {"cost_centre_parent_id",
                       *a.cost_centre ? json::value(cost_centre_ids.at(a.cost_centre)) : json::value(nullptr)}};
    auto reply = seed.call("POST", "/asset/assets", body);
    // The asset reply nests the new id under node.asset, not at the top level.
    asset_ids[a.code] = reply.at("node").at("asset").at("id").as_int64();
  }
  // Each zone's code must name an asset seeded above; asset_ids.at throws otherwise.
  for (const auto& z : kDemoZones)
    seed.call("PUT", "/asset/assets/" + std::to_string(asset_ids.at(z.code)) + "/geo",
              {{"latitude", z.latitude},
               {"longitude", z.longitude},
               {"radius_m", z.radius_m},
               {"address", z.address},
               {"nfc_tag", z.nfc_tag}});

  std::map<std::string, std::int64_t> type_ids;
  // Resource types are fetched rather than created. The reply is an array of objects carrying both
  // the type_id text and the numeric id.
  auto types = seed.call("GET", "/asset/resource-types", {});
  for (const auto& t : types.as_array()) type_ids[std::string(t.at("type_id").as_string())] = t.at("id").as_int64();
  for (const auto& p : kDemoParties)
    seed.call("POST", "/asset/resources",
              {{"type_id", type_ids.at(p.type)},
               {"code", {{"code_id", p.code}, {"description", ""}}},
               {"name", p.name},
               {"lastname", p.lastname},
               {"street", p.street},
               {"street_number", p.number},
               {"zip_code", p.zip},
               {"city", p.city},
               {"province", p.province},
               {"region", "Veneto"},
               {"country", "IT"},
               {"cf_piva", p.cf_piva},
               {"iban", p.iban},
               {"email", p.email},
               {"pec", p.pec},
               {"phone", p.phone},
               {"codice_destinatario", p.sdi}});

  // Each grant gives one user a list of permission names of the form app.model.action.
  seed.grant("m.rossi",
             {"asset.asset.read", "asset.asset.create", "asset.asset.update", "asset.code.read", "asset.um.read"});
  seed.grant("g.bianchi", {"asset.um.read", "asset.currency.read"});
  seed.grant("l.ferrari", {"asset.asset.read", "asset.um.read"});
}

}  // namespace keldra::asset
