/*
 * Relays changed API paths between server processes over a PostgreSQL notification channel. send
 * encodes a company's paths into one or more JSON messages, {"c": company, "p": [paths]}, and
 * notifies each on kChannel. start listens on the same channel, decodes each message and publishes
 * each path to the EventHub. A message with "s": 1 signals changed access instead. When the
 * listening connection comes back after a loss, the callback runs and the hub resyncs, because
 * notifications sent in between are not delivered.
 */
#include "core/change_relay.hpp"

#include <boost/json.hpp>

#include "core/events.hpp"
#include "core/log.hpp"

namespace keldra {
namespace {

namespace json = boost::json;

// PostgreSQL takes messages under 8,000 bytes; longer lists of paths go in several.
constexpr std::size_t kMaxMessage = 7000;

}  // namespace

std::vector<std::string> ChangeRelay::encode(std::int64_t company_id, const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  json::array batch;
  std::size_t size = 0;
  auto flush = [&] {
    if (batch.empty()) return;
    out.push_back(json::serialize(json::object{{"c", company_id}, {"p", std::move(batch)}}));
    // batch was moved into the message, so it is reset before reuse.
    batch = {};
    size = 0;
  };
  for (const auto& p : paths) {
    // A path longer than half a message is dropped rather than sent.
    if (p.size() > kMaxMessage / 2) continue;  // no API path is this long
    // Flushes before a path would push the batch past kMaxMessage. Each path counts its length
    // plus 8 bytes of allowance, so at size 6900 a 200-byte path starts a new message.
    if (size + p.size() > kMaxMessage) flush();
    batch.emplace_back(p);
    size += p.size() + 8;
  }
  flush();
  return out;
}

ChangeRelay::Heard ChangeRelay::decode(const std::string& message) {
  Heard h;
  boost::system::error_code ec;
  json::value v = json::parse(message, ec);
  if (ec || !v.is_object()) return h;
  const auto& o = v.as_object();
  // An access message carries no paths; only access_changed is set.
  if (const auto* ended = o.if_contains("s"); ended && *ended == 1) {
    h.access_changed = true;
    return h;
  }
  const auto* company = o.if_contains("c");
  const auto* paths = o.if_contains("p");
  // A malformed message yields an empty Heard. Only strings beginning with /api/ are kept, and
  // company_id is set only when at least one survives.
  if (!company || !company->is_int64() || !paths || !paths->is_array()) return h;
  for (const auto& p : paths->as_array())
    if (p.is_string() && p.as_string().starts_with("/api/")) h.paths.emplace_back(p.as_string());
  if (!h.paths.empty()) h.company_id = company->as_int64();
  return h;
}

void ChangeRelay::send(db::Connection& conn, std::int64_t company_id, const std::vector<std::string>& paths) const {
  // An empty list sends nothing.
  if (paths.empty()) return;
  for (const auto& message : encode(company_id, paths)) conn.notify(kChannel, message);
}

void ChangeRelay::start(db::Database& database, EventHub& hub, std::function<void()> on_access_changed) {
  // hub is captured by reference, so it must outlive the listener; stop releases the listener.
  listener_ = database.listen(
      kChannel,
      [&hub, on_access_changed](std::string message) {
        Heard h = decode(message);
        // The callback runs before the hub is rechecked.
        if (h.access_changed) {
          on_access_changed();
          hub.recheck_all();
        }
        for (const auto& p : h.paths) hub.publish(h.company_id, p);
      },
      [&hub, on_access_changed] {
        log::warn("the connection that hears other server processes was lost and is back: open windows reload");
        on_access_changed();
        hub.resync_all();
      });
}

void ChangeRelay::stop() { listener_.reset(); }

}  // namespace keldra
