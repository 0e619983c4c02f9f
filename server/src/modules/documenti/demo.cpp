// Demo documents: the usual categories, and a few certificates, manuals and data sheets attached
// to the demo plant's assets and items, stored through the same path as an upload.
#include "modules/demo/demo.hpp"

#include <boost/json.hpp>
#include <map>
#include <string>
#include <vector>

#include "core/services.hpp"
#include "http/request.hpp"
#include "modules/documenti/documents.hpp"
#include "request/context.hpp"

namespace keldra::documents {
namespace {

namespace json = boost::json;

// A category the demo creates, with the code the documents below refer to.
struct DemoCategory {
  const char* code;
  const char* name;
  const char* description;
};

const DemoCategory kCategories[] = {
    {"CERT", "Certificati", "Certificati di conformità, collaudi e verifiche periodiche"},
    {"MAN", "Manuali", "Manuali d'uso e manutenzione"},
    {"SCH", "Schede tecniche", "Schede tecniche e di sicurezza dei materiali"},
    {"FOTO", "Fotografie", "Fotografie di impianti e interventi"},
    {"CONTR", "Contratti", "Contratti e condizioni di fornitura"},
};

struct DemoDocument {
  // Asset documents leave owner empty and take the assets in turn. Item documents name their item
  // and are skipped when no item has that name.
  bool on_item;  // an item (by name) or an asset (by code text)
  const char* owner;
  const char* category;
  const char* title;
  const char* file_name;
  const char* number;
  // Offset from today for data_scadenza; a negative value gives a document that has already
  // expired.
  int expires_in_days;  // 0: no expiry
};

// Against the 30-day window of the expiry alerts, the -10 certificate counts as expired and the
// 25-day one as expiring soon; the 60- and 200-day sheets raise no alert.
const DemoDocument kDocuments[] = {
    {false, "", "CERT", "Verifica periodica impianto elettrico", "verifica-impianto-elettrico.txt", "VE-2026/118", 25},
    {false, "", "MAN", "Manuale d'uso e manutenzione", "manuale-uso-manutenzione.txt", "", 0},
    {false, "", "CERT", "Dichiarazione di conformità CE", "dichiarazione-ce.txt", "DC-4471", -10},
    {true, "Olio idraulico HLP 46", "SCH", "Scheda di sicurezza olio HLP 46", "sds-hlp46.txt", "SDS-46-IT", 200},
    {true, "Grasso al litio EP2", "SCH", "Scheda di sicurezza grasso EP2", "sds-ep2.txt", "SDS-EP2-IT", 60},
};

}  // namespace

void seed_demo(DemoSeed& seed) {
  std::map<std::string, std::int64_t> categories;
  for (const auto& c : kCategories) {
    // Categories are created through the API, and their ids are kept by code for the documents.
    auto made = seed.call("POST", "/documenti/categorie",
                          {{"codice", c.code}, {"nome", c.name}, {"descrizione", c.description}});
    categories[c.code] = made.at("id").as_int64();
  }
  std::vector<std::int64_t> assets;
  auto tree = seed.call("GET", "/asset/assets");
  // Each node of the asset tree wraps its asset under "asset"; only the ids are used.
  for (const auto& n : tree.as_array()) assets.push_back(n.at("asset").at("id").as_int64());
  std::map<std::string, std::int64_t> items;
  auto listed = seed.call("GET", "/warehouse/items");
  for (const auto& i : listed.as_array()) items[std::string(i.at("name").as_string())] = i.at("id").as_int64();

  // The company's administrator stores the files, as the other demo data is written.
  Services& services = seed.services();
  // Documents are written by calling store_document directly rather than through the multipart
  // upload route. The context needs a company and a user, taken from the first category's company
  // and that company's first superuser.
  std::int64_t company = 0;
  SessionUser admin;
  {
    auto conn = services.database->acquire();
    auto r = conn->query("SELECT company_id FROM documenti_categoria WHERE id = ?", {categories.begin()->second});
    company = r.first().integer(0);
    auto u = conn->query("SELECT id, username FROM users WHERE company_id = ? AND is_superuser ORDER BY id LIMIT 1",
                         {company});
    // Without such an administrator no documents are stored, and the grants below are skipped as
    // well.
    if (u.empty()) return;
    admin.id = u.first().integer(0);
    admin.username = u.first().text(1);
  }
  admin.is_active = admin.is_superuser = true;
  admin.company_id = company;

  std::size_t next_asset = 0;
  for (const auto& d : kDocuments) {
    std::int64_t owner = 0;
    if (d.on_item) {
      auto it = items.find(d.owner);
      if (it == items.end()) continue;
      owner = it->second;
    } else {
      if (assets.empty()) continue;
      // Asset documents cycle through the assets: with two assets, the three documents go to the
      // first, the second, then the first again.
      owner = assets[next_asset++ % assets.size()];
    }
    http::Request req;
    req.method = "POST";
    req.path = req.target = "/api/documenti/documenti";
    req.remote_address = req.request_id = "demo";
    req.headers.emplace_back("x-terminal-id", "DEMO");
    // Built like a dispatched request, as DemoSeed::call builds one, but handed to store_document
    // with the values an upload would have produced.
    RequestContext ctx(req, services);
    ctx.set_user(admin);
    ctx.set_company_id(company);
    json::object values{
        {"entity_type", d.on_item ? "item" : "asset"}, {"entity_id", owner},           {"titolo", d.title},
        {"categoria_id", categories.at(d.category)},   {"numero_documento", d.number}, {"tags", "demo"}};
    if (d.expires_in_days != 0) values["data_scadenza"] = date_in_days(d.expires_in_days);
    // The file is a short text holding the title, stored under the listed file name.
    std::string text = std::string(d.title) + "\n\nDocumento di esempio dei dati dimostrativi.\n";
    store_document(ctx, std::move(values), d.file_name, text);
  }

  // Maintenance keeps the plant's documents; the warehouse reads its items' data sheets.
  seed.grant("m.rossi", {"documenti.documento.read", "documenti.documento.create", "documenti.documento.delete",
                         "documenti.categoria.read", "documenti.settings.read"});
  // The warehouse person only reads documents and categories.
  seed.grant("l.ferrari", {"documenti.documento.read", "documenti.categoria.read"});
}

}  // namespace keldra::documents
