// Where document files are kept: the configuration (saved from a client, or the environment), its
// test, the status of the archive and the move of documents kept elsewhere into the current store.
#include <boost/json.hpp>
#include <cstdlib>
#include <fstream>
#include <map>

#include "core/api_error.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/http_client.hpp"
#include "core/log.hpp"
#include "core/services.hpp"
#include "db/database.hpp"
#include "http/reply.hpp"
#include "http/router.hpp"
#include "modules/documenti/documents.hpp"
#include "request/context.hpp"

namespace keldra::documents {
namespace {

namespace json = boost::json;

// Key of the saved configuration in the settings. save_config writes it as a JSON object and
// current_config reads it back. While it holds anything, the environment is not consulted.
constexpr const char* kSettingKey = "documents.storage";
// Documents moved by one request: each is read, written, read back and checked, so one call stays
// within a few minutes even on a slow peer; the client calls again for the rest.
constexpr std::int64_t kMoveBatch = 200;
// Limit on each text field of the form. text_of refuses a value of 501 characters or more with a
// validation error that names the field.
constexpr std::size_t kMaxFieldLength = 500;

// An unset variable and an empty one both give "", so every caller treats them alike.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// A missing or null key gives "", so the caller applies its default. A number or boolean is
// refused rather than converted to text.
std::string text_of(const json::object& o, const char* key) {
  auto* v = o.if_contains(key);
  if (!v || v->is_null()) return {};
  if (!v->is_string()) throw ApiError::validation(key, std::string("Il campo \"") + key + "\" deve essere un testo.");
  std::string s(v->as_string());
  if (s.size() > kMaxFieldLength)
    throw ApiError::validation(key, std::string("Il campo \"") + key + "\" è troppo lungo.");
  return s;
}

// Reply describing a configuration. The password is reported only as password_set, never its
// value. effective_local_dir shows the folder actually used when local_dir is left empty.
json::object config_reply(Services& services, const StorageConfig& c) {
  return json::object{{"backend", c.backend},
                      {"local_dir", c.local_dir},
                      {"effective_local_dir", effective_local_dir(services, c)},
                      {"nextcloud_url", c.nextcloud_url},
                      {"nextcloud_user", c.nextcloud_user},
                      {"nextcloud_root", c.nextcloud_root},
                      {"password_set", !c.nextcloud_password.empty()},
                      {"source", c.source}};
}

// The form of test and save over the configuration in force: an empty password keeps the stored one.
StorageConfig from_form(Services& services, const json::object& body) {
  // The configuration in force. It is used only to decide whether the stored password carries
  // over, and which message to give when it does not.
  StorageConfig now = current_config(services);
  StorageConfig c;
  c.backend = text_of(body, "backend");
  // A form without a backend means LOCAL.
  if (c.backend.empty()) c.backend = "LOCAL";
  if (c.backend != "LOCAL" && c.backend != "NEXTCLOUD")
    throw ApiError::validation("backend", "Archivio sconosciuto: scegliere LOCAL o NEXTCLOUD.");
  c.local_dir = text_of(body, "local_dir");
  // An empty local_dir is allowed and later falls back to the state directory; any other value
  // must start with '/'.
  if (!c.local_dir.empty() && c.local_dir.front() != '/')
    throw ApiError::validation("local_dir", "La cartella dei documenti deve essere un percorso assoluto.");
  // ".." is refused as a middle or last segment. For example, "/srv/../etc" and "/srv/.." are
  // refused, while "/srv/..x" is accepted.
  if (c.local_dir.find("/../") != std::string::npos || c.local_dir.ends_with("/.."))
    throw ApiError::validation("local_dir", "La cartella dei documenti non può contenere \"..\".");
  c.nextcloud_url = text_of(body, "nextcloud_url");
  while (!c.nextcloud_url.empty() && c.nextcloud_url.back() == '/') c.nextcloud_url.pop_back();
  c.nextcloud_user = text_of(body, "nextcloud_user");
  c.nextcloud_password = text_of(body, "nextcloud_password");
  // The stored password goes only to the server and user it was given for: a new address or user
  // needs it typed again, or whoever edits the form could have it sent to a server of their own.
  bool keep = c.nextcloud_password.empty() && !now.nextcloud_password.empty() &&
              http_client::same_account(now.nextcloud_url, now.nextcloud_user, c.nextcloud_url, c.nextcloud_user);
  // An empty field together with a stored password for the same account keeps the stored one. With
  // a different account the password stays empty, and the NEXTCLOUD check below refuses the form.
  if (keep) c.nextcloud_password = now.nextcloud_password;
  // The root goes through files::safe_folder; when the result is empty, the folder "Keldra" is
  // used.
  c.nextcloud_root = files::safe_folder(text_of(body, "nextcloud_root"));
  if (c.nextcloud_root.empty()) c.nextcloud_root = "Keldra";
  // The NEXTCLOUD fields are checked only for that backend. A LOCAL form may carry leftover values
  // in them.
  if (c.backend == "NEXTCLOUD") {
    if (!c.nextcloud_url.starts_with("http://") && !c.nextcloud_url.starts_with("https://"))
      throw ApiError::validation("nextcloud_url", "Indicare l'indirizzo del server (http:// o https://).");
    if (c.nextcloud_user.empty()) throw ApiError::validation("nextcloud_user", "Indicare l'utente.");
    // The message depends on whether a password was stored. If none was, one is asked for. If one
    // was but is still empty here, the address or user differs and the stored password was not
    // carried over.
    if (c.nextcloud_password.empty())
      throw ApiError::validation("nextcloud_password",
                                 now.nextcloud_password.empty()
                                     ? "Indicare la password per le app."
                                     : "Indirizzo o utente cambiati: indicare di nuovo la password per le app (quella "
                                       "salvata vale solo per il server e l'utente per cui è stata data).");
  }
  // A configuration built from the form is always marked "saved", whether it is tested or stored.
  c.source = "saved";
  return c;
}

// Opens the store and calls check. A StoreError becomes {"ok": false} with its message instead of
// an error reply; other exceptions propagate. On success the message names the URL and root, or
// the effective folder.
json::object test_result(Services& services, const StorageConfig& c) {
  try {
    open_store(services, c)->check();
  } catch (const files::StoreError& e) {
    return json::object{{"ok", false}, {"message", e.what()}};
  }
  std::string where =
      c.backend == "NEXTCLOUD" ? c.nextcloud_url + " cartella /" + c.nextcloud_root : effective_local_dir(services, c);
  return json::object{{"ok", true}, {"message", "Archivio raggiungibile e scrivibile: " + where + "."}};
}

http::Response save_config(RequestContext& ctx, Services& services) {
  // Read before the form is parsed. It is used to keep the old store reachable and as the "before"
  // side of the audit.
  StorageConfig before = current_config(services);
  StorageConfig c = from_form(services, ctx.body());
  // The setting holds the password only in sealed form. An empty password is saved as "", which
  // current_config reads back as no password.
  json::object stored{{"backend", c.backend},
                      {"local_dir", c.local_dir},
                      {"nextcloud_url", c.nextcloud_url},
                      {"nextcloud_user", c.nextcloud_user},
                      {"nextcloud_root", c.nextcloud_root},
                      {"nextcloud_password_sealed",
                       c.nextcloud_password.empty() ? std::string() : services.secrets.seal(c.nextcloud_password)}};
  // The store registry, the setting, the audit entry and the announcement are all written inside
  // this one ctx.write call.
  ctx.write([&] {
    // The store left behind stays readable for the files it still holds, with the account it had.
    remember_store(ctx.db(), services, before, true);
    // refresh=true writes the new account into the new store's registry row, even when a row with
    // the same user already exists.
    remember_store(ctx.db(), services, c, true);
    // Drops registry rows of stores that no document references, except the new current one. An
    // old store remembered just above that holds no files is removed again here.
    forget_empty_stores(ctx.db(), open_store(services, c)->id());
    services.settings.set(ctx.db(), kSettingKey, json::serialize(stored));
    AuditEntry e{"UPDATE", "documenti", "StorageConfig", std::nullopt, "Archivio documenti"};
    // Compares five fields of the previous configuration, in reply form, with the stored object;
    // only those that differ are recorded.
    for (const char* f : {"backend", "local_dir", "nextcloud_url", "nextcloud_user", "nextcloud_root"}) {
      json::object b = config_reply(services, before);
      if (b[f] != stored[f]) record_change(e, f, b[f], stored[f]);
    }
    // Only the fact: the password itself never reaches the log.
    if (c.nextcloud_password != before.nextcloud_password) e.changes["password_changed"] = true;
    ctx.audit(e);
    ctx.announce("/documenti/storage");
  });
  // Cleared after the write, so current_config below reads the just-saved setting and the reply
  // shows what is now in force.
  services.settings.invalidate();
  return json_reply(config_reply(services, current_config(services)));
}

// Groups entity folders by area, in the order areas first appear, and adds "Generale" under
// "Amministrazione". For example, (Vendite, Ordini), (Acquisti, Fatture), (Vendite, Offerte) give
// [["Vendite", ["Ordini", "Offerte"]], ["Acquisti", ["Fatture"]], ["Amministrazione",
// ["Generale"]]].
json::array layout(Services& services) {
  std::vector<std::pair<std::string, json::array>> areas;
  // Linear search over the areas seen so far; a new name is appended with an empty list.
  auto area = [&](const std::string& name) -> json::array& {
    for (auto& [n, list] : areas)
      if (n == name) return list;
    areas.emplace_back(name, json::array{});
    return areas.back().second;
  };
  for (const auto& e : services.document_entities.all()) area(e.area).push_back(json::value(e.folder));
  area("Amministrazione").push_back("Generale");
  json::array out;
  for (auto& [n, list] : areas) out.push_back(json::array{json::value(n), std::move(list)});
  return out;
}

// Counts the company's documents in the given store when in_store is true, and in every other
// store when it is false. migrate uses false to report what remains.
std::int64_t count(RequestContext& ctx, const std::string& storage, bool in_store) {
  auto r = ctx.db().query(std::string("SELECT COUNT(*) FROM documenti_documento WHERE company_id = ? AND storage ") +
                              (in_store ? "=" : "<>") + " ?",
                          {ctx.company_id(), storage});
  return r.first().integer(0);
}

// Where a store id points, for people: "http://host/dav cartella /Keldra" or the folder on disk.
std::string place_of(const std::string& storage) {
  if (storage.starts_with("local:")) return storage.substr(6);
  if (storage.starts_with("webdav:")) {
    std::string rest = storage.substr(7);
    auto hash = rest.rfind('#');
    if (hash == std::string::npos) return rest;
    return rest.substr(0, hash) + " cartella /" + rest.substr(hash + 1);
  }
  return storage;
}

http::Response status(RequestContext& ctx, Services& services) {
  StorageConfig c = current_config(services);
  // The current store's id, compared with each document's storage column.
  std::string id = open_store(services, c)->id();
  bool remote = c.backend == "NEXTCLOUD";
  // The company's files store by store: the current one first, then those still to be moved.
  json::array stores;
  std::int64_t current = 0, elsewhere = 0;
  auto rows = ctx.db().query(
      "SELECT storage, COUNT(*) FROM documenti_documento WHERE company_id = ? GROUP BY storage ORDER BY storage",
      {ctx.company_id()});
  // Rows arrive grouped by storage in text order; the current store's row is moved to the front.
  // For example, local:/a with 3 and a current webdav store with 10 give stores [webdav 10, local
  // 3], documents_current 10 and documents_legacy 3.
  for (const auto& r : rows.rows) {
    std::string storage = r.text(0);
    std::int64_t n = r.integer(1);
    (storage == id ? current : elsewhere) += n;
    // Any id not starting with "webdav:" is labelled local.
    json::object o{{"backend", storage.starts_with("webdav:") ? "nextcloud" : "local"},
                   {"place", place_of(storage)},
                   {"documents", n},
                   {"current", storage == id}};
    if (storage == id)
      stores.insert(stores.begin(), json::value(std::move(o)));
    else
      stores.push_back(std::move(o));
  }
  // The folder pattern starts with company_folder, for example "Azienda-7" for company 7.
  return json_reply(json::object{
      {"backend", remote ? "nextcloud" : "local"},
      {"nextcloud_url", remote ? c.nextcloud_url : ""},
      {"nextcloud_root", remote ? c.nextcloud_root : ""},
      {"documents_current", current},
      {"documents_legacy", elsewhere},
      {"stores", std::move(stores)},
      {"naming", company_folder(ctx.company_id()) +
                     "/<Area>/<Tipo>/<identificativo del record>/<CATEGORIA>/<CATEGORIA>_<identificativo>_<AAAAMMGG>_"
                     "<nome del file>"},
      {"layout", layout(services)}});
}

// One document outside the current store, filled from migrate's query. category is "" without a
// category, and date is data_documento or else the date part of created_at.
struct Legacy {
  std::int64_t id;
  std::string titolo, file_name, storage, file_key, sha256, entity_type, category, date;
  std::optional<std::int64_t> entity_id;
  std::int64_t size;
};

// Copy, read back and compare, point the record at the copy, then remove the old file. Any failure
// before the record moves leaves it where it was (and removes the copy).
void move_one(RequestContext& ctx, Services& services, files::FileStore& target, const Legacy& d) {
  // store_for throws a 503 ApiError when the source store's account is no longer known.
  auto source = store_for(services, d.storage);
  std::string bytes = source->get(d.file_key);
  // The source bytes must match the recorded size and SHA-256 before anything is copied.
  if (static_cast<std::int64_t>(bytes.size()) != d.size || crypto::sha256_hex(bytes) != d.sha256)
    throw files::StoreError("il file nell'archivio storico non corrisponde a quello registrato");
  // place derives the target folder and file name from entity, category, date and safe base name.
  Placement p = place(ctx, {d.entity_type, d.entity_id, d.category, d.date, files::safe_base_name(d.file_name)});
  std::string key = target.put(p.store_folder, p.file_name, bytes);
  try {
    // The copy is read back from the target and hashed, so a file that was stored incompletely is
    // never recorded.
    std::string back = target.get(key);
    if (back.size() != bytes.size() || crypto::sha256_hex(back) != d.sha256)
      throw files::StoreError("la copia nel nuovo archivio non corrisponde all'originale");
    ctx.write([&] {
      // The update matches only while storage still has its old value. If another request moved or
      // changed the document, affected is 0, the move fails and the copy is removed.
      auto r = ctx.db().query(
          "UPDATE documenti_documento SET storage = ?, file_key = ?, cartella = ? WHERE id = ? AND storage = ?",
          {target.id(), key, p.folder, d.id, d.storage});
      if (r.affected != 1) throw files::StoreError("il documento è cambiato nel frattempo");
      AuditEntry e{"UPDATE", "documenti", "Documento", d.id, d.titolo};
      record_change(e, "storage", json::value(d.storage), json::value(target.id()));
      record_change(e, "file_key", json::value(d.file_key), json::value(key));
      ctx.audit(e);
      ctx.announce("/documenti/documenti/" + std::to_string(d.id));
    });
  } catch (...) {
    // Failing to remove the copy is only logged; the original error is rethrown either way.
    try {
      target.remove(key);
    } catch (const std::exception& e) {
      log::warn(std::string("documents: copy left behind after a failed move: ") + e.what());
    }
    throw;
  }
  // The record already points at the copy, so failing to delete the old file is only logged and
  // the document still counts as moved.
  try {
    source->remove(d.file_key);
  } catch (const std::exception& e) {
    log::warn(std::string("documents: old file not removed after its move: ") + e.what());
  }
}

// Moves at most kMoveBatch documents per call. A failure is reported in "failed" and does not stop
// the others; "remaining" tells the client whether to call again.
http::Response migrate(RequestContext& ctx, Services& services) {
  StorageConfig c = current_config(services);
  auto target = open_store(services, c);
  std::string id = target->id();
  std::vector<Legacy> list;
  // The company's documents outside the current store, oldest id first. Documents that keep
  // failing are selected again on every call.
  auto rows = ctx.db().query(
      "SELECT d.id, d.titolo, d.file_name, d.storage, d.file_key, d.sha256, d.entity_type, d.entity_id, "
      "COALESCE(k.codice, ''), COALESCE(d.data_documento, SUBSTR(d.created_at, 1, 10)), d.file_size "
      "FROM documenti_documento d LEFT JOIN documenti_categoria k ON k.id = d.categoria_id "
      "WHERE d.company_id = ? AND d.storage <> ? ORDER BY d.id LIMIT ?",
      {ctx.company_id(), id, kMoveBatch});
  // Fields follow Legacy's order, not the column order: entity_id comes from column 7, after
  // category (8) and date (9). A null entity_type becomes "".
  for (const auto& r : rows.rows)
    list.push_back({r.integer(0), r.text(1), r.text(2), r.text(3), r.text(4), r.text(5), r.is_null(6) ? "" : r.text(6),
                    r.text(8), r.text(9), r.opt_integer(7), r.integer(10)});
  std::int64_t moved = 0;
  json::array failed;
  // Registers the target store once before moving, with refresh=false, and only when there is
  // something to move.
  if (!list.empty()) ctx.write([&] { remember_store(ctx.db(), services, c, false); });
  for (const auto& d : list) {
    try {
      move_one(ctx, services, *target, d);
      ++moved;
    } catch (const std::exception& e) {
      failed.push_back(json::value(d.titolo + " (" + d.file_name + "): " + e.what()));
    }
  }
  // Counted after the moves, so it includes documents that failed in this batch.
  std::int64_t remaining = count(ctx, id, false);
  // Runs after at least one success, so an old store that has just emptied loses its saved
  // account.
  if (moved > 0) ctx.write([&] { forget_empty_stores(ctx.db(), id); });
  return json_reply(json::object{{"moved", moved}, {"remaining", remaining}, {"failed", std::move(failed)}});
}

}  // namespace

// Any non-empty saved setting wins over the environment as a whole. A sealed password that can no
// longer be opened leaves the password empty. Invalid JSON, or JSON that is not an object, throws
// from boost::json.
StorageConfig current_config(Services& services) {
  StorageConfig c;
  if (auto saved = services.settings.get(kSettingKey); saved && !saved->empty()) {
    json::value v = json::parse(*saved);
    const json::object& o = v.as_object();
    // A key that is missing or not a string reads as "".
    auto get = [&](const char* k) {
      auto* x = o.if_contains(k);
      return x && x->is_string() ? std::string(x->as_string()) : std::string();
    };
    c.backend = get("backend");
    c.local_dir = get("local_dir");
    c.nextcloud_url = get("nextcloud_url");
    c.nextcloud_user = get("nextcloud_user");
    c.nextcloud_root = get("nextcloud_root");
    if (std::string sealed = get("nextcloud_password_sealed"); !sealed.empty())
      c.nextcloud_password = services.secrets.open(sealed).value_or("");
    c.source = "saved";
    return c;
  }
  // Environment fallback, used only when nothing is saved.
  c.local_dir = env("KELDRA_DOCUMENTS_DIR");
  c.nextcloud_url = env("KELDRA_WEBDAV_URL");
  c.nextcloud_user = env("KELDRA_WEBDAV_USER");
  c.nextcloud_password = env("KELDRA_WEBDAV_PASSWORD");
  // A password in a file (a systemd credential, say) stays out of the process environment.
  if (std::string file = env("KELDRA_WEBDAV_PASSWORD_FILE"); !file.empty()) {
    // Only the first line of the file is read; trailing '\r' is stripped so CRLF files work. A
    // warning is logged when the read fails and no password is set.
    std::ifstream in(file);
    std::getline(in, c.nextcloud_password);
    if (!in && c.nextcloud_password.empty()) log::warn("documents: KELDRA_WEBDAV_PASSWORD_FILE cannot be read");
    while (!c.nextcloud_password.empty() && c.nextcloud_password.back() == '\r') c.nextcloud_password.pop_back();
  }
  if (std::string root = env("KELDRA_WEBDAV_ROOT"); !root.empty()) c.nextcloud_root = files::safe_folder(root);
  // The backend follows from the environment: NEXTCLOUD exactly when a URL is given.
  c.backend = c.nextcloud_url.empty() ? "LOCAL" : "NEXTCLOUD";
  return c;
}

// With a state_dir of "/srv/state" and an empty local_dir this gives "/srv/state/documents".
std::string effective_local_dir(Services& services, const StorageConfig& c) {
  return c.local_dir.empty() ? services.config.state_dir + "/documents" : c.local_dir;
}

// The WebDAV store also receives peer_private_hosts from the server configuration.
std::unique_ptr<files::FileStore> open_store(Services& services, const StorageConfig& c) {
  if (c.backend == "NEXTCLOUD")
    return files::webdav_store({c.nextcloud_url, c.nextcloud_user, c.nextcloud_password, c.nextcloud_root,
                                services.config.peer_private_hosts});
  return files::local_store(effective_local_dir(services, c));
}

// Returns the current store when the id matches. Otherwise a NEXTCLOUD row in documenti_archivio
// supplies the account, and "local:" ids open their folder directly. Anything else is a 503.
std::unique_ptr<files::FileStore> store_for(Services& services, const std::string& storage) {
  StorageConfig c = current_config(services);
  auto current = open_store(services, c);
  if (current->id() == storage) return current;
  std::optional<db::Row> known;
  {
    // A connection from the pool, released at the end of this block before the store is opened.
    auto conn = services.database->acquire();
    auto r = conn->query(
        "SELECT backend, url, username, password_sealed, root FROM documenti_archivio WHERE storage = ?", {storage});
    if (!r.empty()) known = r.first();
  }
  if (known && known->text(0) == "NEXTCLOUD") {
    std::string sealed = known->text(3);
    // A row without a sealed password means an empty password. A sealed one that cannot be opened
    // gives no value and leads to the 503 below.
    auto password = sealed.empty() ? std::optional<std::string>("") : services.secrets.open(sealed);
    if (!password)
      throw ApiError(503, "storage_unavailable",
                     "La password dell'archivio WebDAV " + place_of(storage) +
                         " non si può più leggere (chiave del server cambiata): configurarlo di nuovo per spostarne i "
                         "file.");
    return files::webdav_store(
        {known->text(1), known->text(2), *password, known->text(4), services.config.peer_private_hosts});
  }
  if (storage.starts_with("local:")) return files::local_store(storage.substr(6));
  throw ApiError(503, "storage_unavailable",
                 "Il file è su un archivio WebDAV di cui il server non conosce più l'accesso (" + place_of(storage) +
                     "): configurarlo di nuovo per spostarne i file.");
}

// Only WebDAV stores with a URL are recorded. Local stores are not kept in the registry, since
// their id holds the path.
void remember_store(db::Connection& conn, Services& services, const StorageConfig& c, bool refresh) {
  if (c.backend != "NEXTCLOUD" || c.nextcloud_url.empty()) return;
  std::string id = open_store(services, c)->id();
  auto r = conn.query("SELECT username FROM documenti_archivio WHERE storage = ?", {id});
  // An upload only makes sure the store is known; a change of configuration brings its account up
  // to date (a new password, another user for the same folder).
  if (!r.empty() && !refresh && r.first().text(0) == c.nextcloud_user) return;
  // Insert, or overwrite URL, user, sealed password and root of the existing row for this id.
  std::string sealed = c.nextcloud_password.empty() ? std::string() : services.secrets.seal(c.nextcloud_password);
  conn.query(
      "INSERT INTO documenti_archivio (storage, backend, url, username, password_sealed, root, updated_at) "
      "VALUES (?, 'NEXTCLOUD', ?, ?, ?, ?, ?) ON CONFLICT (storage) DO UPDATE SET url = excluded.url, "
      "username = excluded.username, password_sealed = excluded.password_sealed, root = excluded.root, "
      "updated_at = excluded.updated_at",
      {id, c.nextcloud_url, c.nextcloud_user, sealed, files::safe_folder(c.nextcloud_root), now_utc_iso()});
}

// The NOT EXISTS subquery is not limited to one company, so a store is kept while any company's
// document still uses it.
void forget_empty_stores(db::Connection& conn, const std::string& current) {
  conn.query(
      "DELETE FROM documenti_archivio WHERE storage <> ? AND NOT EXISTS (SELECT 1 FROM documenti_documento d "
      "WHERE d.storage = documenti_archivio.storage)",
      {current});
}

std::string company_folder(std::int64_t company_id) { return "Azienda-" + std::to_string(company_id); }

namespace {

// Documents whose storage is "webdav:" plus the current URL, with no root, are given the current
// store's id, which includes the root. It runs only when the current backend is NEXTCLOUD with a
// URL.
void adopt_unrooted_ids(Services& services) {
  StorageConfig c = current_config(services);
  if (c.backend != "NEXTCLOUD" || c.nextcloud_url.empty()) return;
  // Files stored while a WebDAV store was named by its address alone lie under the root in force.
  auto conn = services.database->acquire();
  auto r = conn->query("UPDATE documenti_documento SET storage = ? WHERE storage = ?",
                       {open_store(services, c)->id(), "webdav:" + c.nextcloud_url});
  if (r.affected > 0)
    log::info("documents: " + std::to_string(r.affected) + " files now name the root folder of their WebDAV store");
}

}  // namespace

// Size limit in bytes, 25 MB by default. KELDRA_UPLOAD_MAX_MB is accepted only if the whole value
// parses as a number from 1 to 4096. "50" gives 52428800, while "50MB" or "0" leave 26214400.
std::size_t upload_limit() {
  constexpr std::size_t kDefaultMb = 25;
  std::string v = env("KELDRA_UPLOAD_MAX_MB");
  std::size_t mb = kDefaultMb;
  if (!v.empty()) {
    char* end = nullptr;
    unsigned long n = std::strtoul(v.c_str(), &end, 10);
    if (end && *end == '\0' && n > 0 && n <= 4096) mb = n;
  }
  return mb * 1024 * 1024;
}

void register_storage_routes(Router& router, Services& services) {
  // Runs once, before the routes are added, so stored ids are rewritten before any request reads
  // them.
  adopt_unrooted_ids(services);
  router.add("GET", "/documenti/storage/config", Access::permission_code("documenti.settings.read"),
             [&services](RequestContext&) { return json_reply(config_reply(services, current_config(services))); });
  // One store serves every company of the installation (each company in its own folder): only a
  // superuser may test or change it, as with the server's other settings.
  router
      .add("POST", "/documenti/storage/config/test", Access::superuser(),
           [&services](RequestContext& ctx) {
             // Tests the configuration as typed in the form, including a carried-over password,
             // without saving it.
             return json_reply(test_result(services, from_form(services, ctx.body())));
           })
      .offload = true;
  router.add("PUT", "/documenti/storage/config", Access::superuser(),
             [&services](RequestContext& ctx) { return save_config(ctx, services); });
  router.add("GET", "/documenti/storage",
             Access::permission_code("documenti.settings.read").or_permission("documenti.documento.read"),
             [&services](RequestContext& ctx) { return status(ctx, services); });
  router
      .add("POST", "/documenti/storage/test",
           Access::permission_code("documenti.categoria.update").or_permission("documenti.settings.update"),
           [&services](RequestContext&) { return json_reply(test_result(services, current_config(services))); })
      .offload = true;
  // Migration deletes files from the old stores after copying them, and its route requires the
  // document delete permission.
  router
      .add("POST", "/documenti/storage/migrate", Access::permission_code("documenti.documento.delete"),
           [&services](RequestContext& ctx) { return migrate(ctx, services); })
      .offload = true;
}

}  // namespace keldra::documents
