/*
 * Implements two file stores behind FileStore: a folder on the server's disk and a WebDAV server.
 * Both first write the bytes under a random temporary name. They then give the file its final name
 * with an operation that refuses to overwrite, trying "name", "name_2" and so on up to
 * kMaxNameTries, and return the key relative to the store root. Keys given to get and remove must
 * come out of safe_folder unchanged, the same sanitiser that builds folders and names, so keys
 * with "..", empty or unsafe parts are refused. The free functions at the end build safe names and
 * store identifiers and construct the stores.
 */
#include "core/file_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/crypto.hpp"
#include "core/http_client.hpp"
#include "core/webdav_listing.hpp"

namespace keldra::files {
namespace {

namespace fs = std::filesystem;

// Names tried for one file before giving up: "a.pdf", "a_2.pdf" … "a_100.pdf".
constexpr int kMaxNameTries = 100;
// The largest file read back from a store: bounded so that one reply cannot exhaust memory.
constexpr std::size_t kMaxReadBytes = 512u * 1024 * 1024;

// Inserts the number before the last extension: numbered("a.pdf", 3) is "a_3.pdf". A name with no
// dot, or only a leading one such as ".env", gets the suffix at the end: ".env_3".
std::string numbered(const std::string& name, int n) {
  if (n == 1) return name;
  auto dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return name + "_" + std::to_string(n);
  return name.substr(0, dot) + "_" + std::to_string(n) + name.substr(dot);
}

// Skips the separator when the folder is empty, so keys at the root have no leading slash.
std::string join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// A key read back from the database must still be a plain relative path of safe parts.
void check_key(const std::string& key) {
  // "a//b" sanitises to "a/b" and "../x" to "x"; both differ from the key and are refused.
  if (key.empty() || safe_folder(key) != key) throw StoreError("Percorso del file non valido nell'archivio.");
}

// 12 random bytes give 24 lowercase hex characters, used to name temporaries and probes.
std::string random_hex() {
  auto bytes = crypto::random_bytes(12);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// ---- folder on the server's disk ----

class LocalStore final : public FileStore {
 public:
  explicit LocalStore(std::string root) : root_(std::move(root)) {}

  std::string id() const override { return "local:" + root_; }

  // The bytes are written in root/.incoming first, so a file appears in its folder only once it is
  // complete and synced.
  std::string put(const std::string& folder, const std::string& name, std::string_view bytes) override {
    std::error_code ec;
    fs::path dir = fs::path(root_) / folder;
    fs::path incoming = fs::path(root_) / ".incoming";
    // Errors here are ignored; a missing folder surfaces as a failure of the write or the link
    // below.
    fs::create_directories(dir, ec);
    fs::create_directories(incoming, ec);
    fs::path tmp = incoming / (random_hex() + ".part");
    write_whole(tmp, bytes);
    for (int n = 1; n <= kMaxNameTries; ++n) {
      std::string candidate = numbered(name, n);
      fs::path target = dir / candidate;
      // link() never replaces an existing file, unlike rename(): a taken name stays untouched.
      if (::link(tmp.c_str(), target.c_str()) == 0) {
        ::unlink(tmp.c_str());
        return join(folder, candidate);
      }
      // Any error other than a taken name ends the attempt and removes the temporary.
      if (errno != EEXIST) {
        int err = errno;
        ::unlink(tmp.c_str());
        throw StoreError(
            "Impossibile salvare il file nella cartella dei documenti: " + std::string(std::strerror(err)) + ".");
      }
    }
    ::unlink(tmp.c_str());
    throw StoreError("Troppi file con lo stesso nome in questa cartella.");
  }

  // Reads the whole file into one buffer sized from the file size. Files above kMaxReadBytes (512
  // MiB) are refused, and a short read counts as a failure.
  std::string get(const std::string& key) override {
    check_key(key);
    fs::path p = fs::path(root_) / key;
    std::ifstream in(p, std::ios::binary);
    if (!in) throw StoreError("Il file non si trova più nella cartella dei documenti.");
    std::error_code ec;
    auto size = fs::file_size(p, ec);
    if (ec || size > kMaxReadBytes) throw StoreError("Il file non si può leggere dalla cartella dei documenti.");
    std::string bytes(size, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    if (static_cast<std::uintmax_t>(in.gcount()) != size)
      throw StoreError("Il file non si può leggere dalla cartella dei documenti.");
    return bytes;
  }

  void remove(const std::string& key) override {
    check_key(key);
    std::error_code ec;
    fs::remove(fs::path(root_) / key, ec);
    // A file that is already gone counts as removed, so removing twice is not an error.
    if (ec && ec != std::errc::no_such_file_or_directory)
      throw StoreError("Impossibile eliminare il file: " + ec.message() + ".");
  }

  void check() override {
    std::error_code ec;
    fs::create_directories(root_, ec);
    if (ec) throw StoreError("Impossibile creare la cartella " + root_ + ": " + ec.message() + ".");
    // Writing and removing a probe proves the root is writable. An error while removing the probe
    // is ignored.
    fs::path probe = fs::path(root_) / (".probe-" + random_hex());
    write_whole(probe, "ok");
    fs::remove(probe, ec);
  }

 private:
  void write_whole(const fs::path& p, std::string_view bytes) {
    // O_EXCL makes creation fail when the name already exists instead of reusing that file.
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
    if (fd < 0)
      throw StoreError("La cartella dei documenti " + root_ + " non è scrivibile: " + std::strerror(errno) + ".");
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      ssize_t n = ::write(fd, data, left);
      // Interrupted writes are retried, and a partial write advances the pointer and continues.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        int err = errno;
        ::close(fd);
        ::unlink(p.c_str());
        throw StoreError("Scrittura del file non riuscita: " + std::string(std::strerror(err)) + ".");
      }
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    // fsync before close puts the data on disk before put links it into place. A failure of either
    // step removes the file.
    bool synced = ::fsync(fd) == 0;
    if (::close(fd) != 0 || !synced) {
      ::unlink(p.c_str());
      throw StoreError("Scrittura del file non riuscita.");
    }
  }

  std::string root_;
};

// ---- WebDAV ----

std::string encode_path(const std::string& path) {
  // Percent-encodes every byte except letters, digits and "-._~/", keeping slashes so the path
  // structure survives: "a b.pdf" becomes "a%20b.pdf".
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::string_view("-._~/").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

class WebDavStore final : public FileStore {
 public:
  // Trailing slashes are dropped because url() adds one, and the root is sanitised like any
  // folder.
  explicit WebDavStore(WebDavAccount a) : account_(std::move(a)) {
    while (!account_.url.empty() && account_.url.back() == '/') account_.url.pop_back();
    account_.root = safe_folder(account_.root);
  }

  std::string id() const override { return webdav_id(account_.url, account_.root); }

  // Uploads to a hidden ".upload-" temporary in the target folder, then MOVEs it with "Overwrite:
  // F", so a taken name answers 412 and the next number is tried.
  std::string put(const std::string& folder, const std::string& name, std::string_view bytes) override {
    std::string full_folder = join(account_.root, folder);
    make_folders(full_folder);
    std::string tmp = join(full_folder, ".upload-" + random_hex());
    auto r = call("PUT", url(tmp), {"Content-Type: application/octet-stream"}, bytes);
    // 200, 201 and 204 all count as a stored upload. On any other answer the temporary is deleted.
    if (r.status != 201 && r.status != 204 && r.status != 200) {
      call("DELETE", url(tmp));
      throw failure("caricamento del file", r.status);
    }
    for (int n = 1; n <= kMaxNameTries; ++n) {
      std::string candidate = numbered(name, n);
      auto m = call("MOVE", url(tmp), {"Destination: " + url(join(full_folder, candidate)), "Overwrite: F"});
      // The returned key leaves out the account root, which get and remove add back.
      if (m.status == 201 || m.status == 204) return join(folder, candidate);
      // 412 means the name is taken. Any other answer ends the attempt and deletes the temporary.
      if (m.status != 412) {
        call("DELETE", url(tmp));
        throw failure("spostamento del file al suo nome", m.status);
      }
    }
    call("DELETE", url(tmp));
    throw StoreError("Troppi file con lo stesso nome in questa cartella.");
  }

  std::string get(const std::string& key) override {
    check_key(key);
    auto r = call("GET", url(join(account_.root, key)));
    // Only 200 counts as a read; the reply body is capped at kMaxReadBytes by call().
    if (r.status != 200) throw failure("lettura del file", r.status);
    return std::move(r.body);
  }

  void remove(const std::string& key) override {
    check_key(key);
    auto r = call("DELETE", url(join(account_.root, key)));
    // 404 counts as already removed; any other status outside 2xx is an error.
    if (r.status != 404 && (r.status < 200 || r.status >= 300)) throw failure("eliminazione del file", r.status);
  }

  void check() override {
    if (account_.url.empty()) throw StoreError("Manca l'indirizzo del server WebDAV.");
    if (!account_.root.empty()) make_folders(account_.root);
    // A Depth 0 PROPFIND asks only about the root itself, and its first entry must be a
    // collection.
    auto r =
        call("PROPFIND", url(account_.root) + "/", {"Depth: 0", "Content-Type: application/xml"},
             "<?xml version=\"1.0\"?><d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/></d:prop></d:propfind>");
    if (r.status != 207) throw failure("lettura della cartella radice", r.status);
    auto listing = parse_propfind(r.body);
    if (listing.empty() || !listing.front().collection)
      throw StoreError("Il server WebDAV non descrive la cartella radice come una cartella.");
    // Readable is not enough: a store that refuses writes would fail at the first upload.
    std::string probe = join(account_.root, ".probe-" + random_hex());
    auto w = call("PUT", url(probe), {"Content-Type: application/octet-stream"}, std::string_view("ok"));
    if (w.status != 201 && w.status != 204 && w.status != 200) throw failure("scrittura di prova", w.status);
    // The result of deleting the probe is not checked.
    call("DELETE", url(probe));
  }

 private:
  // Only the path is encoded, not the base URL, and callers join the account root in themselves.
  std::string url(const std::string& path) const { return account_.url + "/" + encode_path(path); }

  // Issues one MKCOL per level, since each creates one folder under an existing parent: "a/b/c"
  // creates "a", "a/b" and "a/b/c" in turn.
  void make_folders(const std::string& folder) {
    std::string so_far;
    std::size_t start = 0;
    while (start <= folder.size()) {
      auto slash = folder.find('/', start);
      std::string part = folder.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      so_far = join(so_far, part);
      auto r = call("MKCOL", url(so_far));
      // 405: the folder is already there.
      if (r.status != 201 && r.status != 405) throw failure("creazione della cartella " + so_far, r.status);
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
  }

  // Status 0 means no HTTP reply at all, so the transport's reason kept in last_failure_ is added.
  // 401 and 403 are reported as a credentials problem.
  StoreError failure(const std::string& what, long status) const {
    if (status == 0)
      return StoreError("Server WebDAV non raggiungibile (" + what + (last_failure_.empty() ? "" : ": " + last_failure_) +
                        ").");
    if (status == 401 || status == 403)
      return StoreError("Il server WebDAV ha rifiutato utente o password (" + std::to_string(status) + ").");
    return StoreError("Il server WebDAV ha risposto " + std::to_string(status) + " (" + what + ").");
  }

  // Every request carries the account credentials, follows no redirects and caps the reply at
  // kMaxReadBytes. Each call overwrites the failure reason kept from the previous one.
  http_client::Reply call(const std::string& method, const std::string& target,
                          const std::vector<std::string>& headers = {},
                          std::optional<std::string_view> body = std::nullopt) {
    // The credentials live in this frame, which outlasts perform, so passing their address is
    // enough.
    http_client::Credentials credentials{account_.user, account_.password};
    http_client::Call c{.method = method,
                        .url = target,
                        .headers = headers,
                        .body = body,
                        .credentials = &credentials,
                        .timeout_seconds = kWebDavTimeoutSeconds,
                        .max_reply_bytes = kMaxReadBytes,
                        .max_redirects = 0,
                        .checked_peer = true,
                        .private_peer_allowed = account_.private_peer_allowed};
    auto reply = http_client::perform(c);
    last_failure_ = reply.failure;
    return reply;
  }

  WebDavAccount account_;
  std::string last_failure_;  // why the last call got no reply, for the error that reports it
};

}  // namespace

// Keeps only the text after the last '/' or '\', drops control characters and the characters
// "\/:*?<>|%, trims dots and blanks, and caps the length; an empty result gives fallback.
// "../re:port. " becomes "report".
std::string safe_base_name(std::string_view name, std::string_view fallback) {
  auto slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  std::string out;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) continue;
    if (std::string_view("\"\\/:*?<>|%").find(c) != std::string_view::npos) continue;
    out += c;
  }
  // Leading dots would hide the file or walk up ("..", "...x"); trailing dots and blanks confuse some systems.
  while (!out.empty() && (out.front() == '.' || out.front() == ' ')) out.erase(0, 1);
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  // Cut at a character boundary of UTF-8.
  constexpr std::size_t kMaxName = 150;
  // If a 2-byte character occupies bytes 149 and 150, index 150 is a continuation byte, so the cut
  // steps back to 149 and the name keeps 149 bytes.
  if (out.size() > kMaxName) {
    std::size_t cut = kMaxName;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out.empty() ? std::string(fallback) : out;
}

// Sanitises each '/'-separated part on its own and drops parts that come out empty, so "a/../ b
// /c" becomes "a/b/c". Within a part, safe_base_name keeps only what follows a backslash.
std::string safe_folder(std::string_view folder) {
  std::string out;
  std::size_t start = 0;
  while (start <= folder.size()) {
    auto slash = folder.find('/', start);
    std::string_view part =
        folder.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    std::string safe = safe_base_name(part, "");
    if (!safe.empty()) out = join(out, safe);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

// Turns slashes into '-' first, so "A/B" survives whole as "A-B" instead of losing everything
// before the last slash.
std::string safe_part(std::string_view name, std::string_view fallback) {
  std::string flat(name);
  for (char& c : flat)
    if (c == '/' || c == '\\') c = '-';
  return safe_base_name(flat, fallback);
}

// Normalises as the WebDavStore constructor does, with trailing slashes off and the root
// sanitised, so a store's id() equals webdav_id of the same settings.
std::string webdav_id(std::string url, std::string_view root) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return "webdav:" + url + "#" + safe_folder(root);
}

std::unique_ptr<FileStore> local_store(std::string root) { return std::make_unique<LocalStore>(std::move(root)); }

std::unique_ptr<FileStore> webdav_store(WebDavAccount account) {
  return std::make_unique<WebDavStore>(std::move(account));
}

}  // namespace keldra::files
