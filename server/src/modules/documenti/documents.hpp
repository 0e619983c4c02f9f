#pragma once
// The documents module's pieces: where files are stored (storage.cpp), the document records and
// their files (documents.cpp), the kinds of record built before it (entities.cpp), its demo data.
#include <boost/json/object.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/file_store.hpp"

namespace keldra {
namespace db {
class Connection;
}
class DemoSeed;
class RequestContext;
class Router;
struct Services;
}  // namespace keldra

namespace keldra::documents {

// The storage in force: the configuration saved from a client, or else the server's environment.
struct StorageConfig {
  std::string backend = "LOCAL";  // "LOCAL" or "NEXTCLOUD" (a WebDAV server)
  std::string local_dir;          // empty: the default folder in the state folder
  std::string nextcloud_url;
  std::string nextcloud_user;
  std::string nextcloud_password;  // opened; never sent back
  std::string nextcloud_root = "Keldra";
  std::string source = "environment";  // or "saved"
};

StorageConfig current_config(Services& services);
std::string effective_local_dir(Services& services, const StorageConfig& config);
std::unique_ptr<files::FileStore> open_store(Services& services, const StorageConfig& config);
// The store that holds a file kept under `storage` (an id of FileStore): the current one, or one
// that still holds files, opened with the account it was last used with; 503 when the server no
// longer knows how to reach it.
std::unique_ptr<files::FileStore> store_for(Services& services, const std::string& storage);
// Keeps the id and account (password sealed) of the WebDAV store of `config`, so that its files
// stay readable once another store is configured. `refresh`: update a store already kept.
void remember_store(db::Connection& conn, Services& services, const StorageConfig& config, bool refresh);
// Forgets the kept stores that hold no file any more (never `current`).
void forget_empty_stores(db::Connection& conn, const std::string& current);
// The folder of a company's files inside the store ("Azienda-2"): companies never share folders.
std::string company_folder(std::int64_t company_id);

// Today's business date moved by whole calendar days ("2026-12-23" for 10 on 2026-12-13).
std::string date_in_days(std::int64_t days);

// The largest file one upload may carry (KELDRA_UPLOAD_MAX_MB, 25 MB when unset).
std::size_t upload_limit();

// Folder (relative, safe) and file name of a document in the current layout.
struct Placement {
  std::string folder;        // as the archive shows it
  std::string store_folder;  // inside the store: the company's folder, then `folder`
  std::string file_name;
};
struct PlacementInput {
  std::string entity_type;  // empty for general documents
  std::optional<std::int64_t> entity_id;
  std::string category_code;  // empty without category
  std::string date;           // YYYY-MM-DD: the document's date, else the upload's
  std::string original_name;  // already safe
};
Placement place(RequestContext& ctx, const PlacementInput& in);

void register_storage_routes(Router& router, Services& services);
void register_document_routes(Router& router, Services& services);
void register_entities(Services& services);
// Who reads documents outside the archive (history_visibility.cpp).
void register_record_readers();
void register_archiver(Services& services);
void seed_demo(DemoSeed& seed);

// Stores a file and its record together (a failed store writes no record; a failed write removes
// the stored file); returns the document as the list shows it. Used by uploads, the archiver and
// the demo data. `values`: titolo, descrizione, tags, categoria_id, numero_documento,
// data_documento, data_scadenza, entity_type, entity_id (already checked).
boost::json::object store_document(RequestContext& ctx, boost::json::object values, const std::string& file_name,
                                   std::string_view bytes);

}  // namespace keldra::documents
