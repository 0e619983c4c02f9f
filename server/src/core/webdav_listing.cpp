/*
 * Turns the XML body of a WebDAV PROPFIND reply into DavResource entries with pugixml. Elements
 * are matched by local name, so any namespace prefix works. Hrefs are percent-decoded, and the
 * status lines of propstat and response decide which entries are kept. parse_propfind walks
 * multistatus, then each response, then each propstat, and merges the properties of every 2xx
 * propstat into one entry.
 */
#include "core/webdav_listing.hpp"

#include <charconv>
#include <cstring>
#include <pugixml.hpp>

namespace keldra::files {
namespace {

// Element names without their namespace prefix: servers choose "d:", "D:" or none.
std::string_view local_name(const pugi::xml_node& n) {
  std::string_view name = n.name();
  auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Returns the first element child with that local name, or an empty node, which tests false, when
// there is none.
pugi::xml_node child(const pugi::xml_node& parent, std::string_view name) {
  for (auto c = parent.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && local_name(c) == name) return c;
  return {};
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only a '%' followed by two hex digits is decoded: "a%2Fb" gives "a/b", while "100%" and "%zz"
// stay as written. '+' is kept and not turned into a space.
std::string decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// "HTTP/1.1 200 OK" -> whether the code is 2xx; a propstat without a status counts as found.
bool status_ok(const pugi::xml_node& propstat) {
  auto st = child(propstat, "status");
  if (!st) return true;
  std::string_view text = st.child_value();
  auto sp = text.find(' ');
  // A status with no space, or nothing after it, is not ok. Only the first character after the
  // first space is read, so "HTTP/1.1 207 Multi-Status" is ok and "HTTP/1.1 404 Not Found" is not.
  if (sp == std::string_view::npos || sp + 1 >= text.size()) return false;
  return text[sp + 1] == '2';
}

}  // namespace

std::vector<DavResource> parse_propfind(std::string_view xml) {
  std::vector<DavResource> out;
  pugi::xml_document doc;
  // No DOCTYPE handling at all: pugixml never fetches or expands external entities.
  auto parsed = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default & ~pugi::parse_doctype);
  if (!parsed) return out;
  pugi::xml_node root = doc.document_element();
  if (!root || local_name(root) != "multistatus") return out;
  for (auto response = root.first_child(); response; response = response.next_sibling()) {
    if (response.type() != pugi::node_element || local_name(response) != "response") continue;
    auto href = child(response, "href");
    if (!href) continue;
    DavResource r;
    r.href = decode(href.child_value());
    bool found = false;
    for (auto ps = response.first_child(); ps; ps = ps.next_sibling()) {
      // Properties from every 2xx propstat land on the same entry, so a later propstat can
      // overwrite an earlier size.
      if (ps.type() != pugi::node_element || local_name(ps) != "propstat" || !status_ok(ps)) continue;
      auto prop = child(ps, "prop");
      if (!prop) continue;
      found = true;
      if (auto rt = child(prop, "resourcetype"); rt && child(rt, "collection")) r.collection = true;
      if (auto len = child(prop, "getcontentlength")) {
        // The length is trimmed of spaces, tabs and newlines and must then be a whole,
        // non-negative number with nothing after it: " 42\n" gives 42, while "42kB", "-1" and ""
        // leave size empty.
        std::string_view t = len.child_value();
        while (!t.empty() && (t.front() == ' ' || t.front() == '\n' || t.front() == '\t')) t.remove_prefix(1);
        while (!t.empty() && (t.back() == ' ' || t.back() == '\n' || t.back() == '\t')) t.remove_suffix(1);
        std::int64_t v = 0;
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        if (ec == std::errc() && end == t.data() + t.size() && !t.empty() && v >= 0) r.size = v;
      }
    }
    // A response with only a status (no propstat) names a resource when that status is 2xx.
    if (!found && (!child(response, "status") || !status_ok(response))) continue;
    out.push_back(std::move(r));
    // The cap is checked after each push, so at most kMaxDavResources entries are returned and the
    // rest of the document is not read.
    if (out.size() >= kMaxDavResources) break;
  }
  return out;
}

}  // namespace keldra::files
