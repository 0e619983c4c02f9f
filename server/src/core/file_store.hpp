#pragma once
// Where document files live: a folder on the server's disk or a WebDAV server, behind one
// interface. A file reaches its final name only whole (written aside, then moved), never replaces
// another one (a taken name gets "_2", "_3"…), and every name is reduced to a safe base name.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace keldra::files {

// A store could not do what was asked; the message is for people (Italian).
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The last path element of `name` without separators, control characters, characters that some
// file systems refuse, leading dots or a ".." of any kind; `fallback` when nothing is left.
std::string safe_base_name(std::string_view name, std::string_view fallback = "file");
// A relative folder path whose every part is a safe base name ("Engineering/Asset/FL-1").
std::string safe_folder(std::string_view folder);
// One identifier (a record's number, "QT-2026.0009/R1") as a single safe name part: separators
// become "-" so that nothing of it is lost ("QT-2026.0009-R1"); `fallback` when nothing is left.
std::string safe_part(std::string_view name, std::string_view fallback = "_");

class FileStore {
 public:
  virtual ~FileStore() = default;
  // "local:<folder>" or "webdav:<address>#<root folder>": the same text for the same place, kept
  // with each file (its keys are relative to that place).
  virtual std::string id() const = 0;
  // Stores `bytes` as `folder/name` (both already safe) under a name not yet taken there; returns
  // the key of the stored file (its relative path). Throws StoreError.
  virtual std::string put(const std::string& folder, const std::string& name, std::string_view bytes) = 0;
  virtual std::string get(const std::string& key) = 0;
  // Removing a file that is not there is no failure.
  virtual void remove(const std::string& key) = 0;
  // Whether the store is reachable and writable; throws StoreError with the reason.
  virtual void check() = 0;
};

// Files under `root` (created when missing). Files are written to a hidden ".incoming" folder
// first and linked into place, so that a crash never leaves a partial file under a final name.
std::unique_ptr<FileStore> local_store(std::string root);

struct WebDavAccount {
  std::string url;  // server address with the user's files path: https://host/remote.php/dav/files/anna
  std::string user;
  std::string password;
  std::string root;  // folder inside it: "Keldra"
  // Loopback, link-local and private addresses are refused unless the administrator allows them.
  bool private_peer_allowed = false;
};
// Uploads go to a temporary name, then MOVE without overwrite; folders are made with MKCOL.
std::unique_ptr<FileStore> webdav_store(WebDavAccount account);
// The id of the WebDAV store of `url` with its `root`: another root is another place.
std::string webdav_id(std::string url, std::string_view root);

// A WebDAV request that takes longer fails: a stalled peer never holds a request for ever.
constexpr long kWebDavTimeoutSeconds = 60;

}  // namespace keldra::files
