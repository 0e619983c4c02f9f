// A JSON request body through the collection layer's coercion: parsed as RequestContext::body()
// parses it, then each member checked against a field of every type. The texts of the body also
// go through the two other doors of outside text: query-string filters and spreadsheet cells.
// The JSON library itself, compiled into this target (see CMakeLists.txt).
#include <boost/json/src.hpp>
#include <cassert>
#include <cstdint>
#include <string>
#include <vector>

#include "core/api_error.hpp"
#include "resource/values.hpp"

namespace {

using namespace keldra;
using resource::Field;
using resource::FieldType;
namespace json = boost::json;

const std::vector<Field>& fields() {
  static const std::vector<Field> table = [] {
    std::vector<Field> t{Field::text("t", "Testo").with_max_length(20),
                         Field::text("n", "Nota").mark_nullable(),
                         Field::integer("i", "Intero"),
                         Field::decimal("d", "Importo"),
                         Field::real("r", "Coordinata"),
                         Field::boolean("b", "Attivo"),
                         Field::date("a", "Data")};
    Field coarse = Field::real("c", "Misura");
    coarse.real_digits = 0;
    t.push_back(coarse);
    return t;
  }();
  return table;
}

// A stored value goes back into a statement, compares equal to itself and, fed back as a body
// member, is stored unchanged.
void check_stored(const Field& f, const json::value& stored) {
  (void)resource::to_param(f, stored);
  assert(resource::same_value(f, stored, stored));
  if (f.type != FieldType::kReal) {
    json::value again = resource::to_stored(f, stored);
    assert(resource::same_value(f, again, stored));
  }
}

void coerce(const Field& f, const json::value& v) {
  try {
    check_stored(f, resource::to_stored(f, v));
  } catch (const ApiError& e) {
    assert(e.status() == 400);
  }
}

void from_text(const Field& f, const std::string& text) {
  try {
    (void)resource::query_param(f, text);
  } catch (const ApiError& e) {
    assert(e.status() == 400);
  }
  coerce(f, resource::cell_value(f, text));
}

void texts(const json::value& v, int depth, std::vector<std::string>& out) {
  if (depth > 4 || out.size() > 16) return;
  if (v.is_string()) out.emplace_back(v.as_string());
  if (v.is_array())
    for (const auto& e : v.as_array()) texts(e, depth + 1, out);
  if (v.is_object())
    for (const auto& [k, e] : v.as_object()) {
      out.emplace_back(k);
      texts(e, depth + 1, out);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  boost::system::error_code ec;
  json::value body = json::parse(text, ec);
  if (ec) return 0;
  if (body.is_object()) {
    for (const auto& f : fields()) {
      auto it = body.as_object().find(f.name);
      if (it != body.as_object().end()) coerce(f, it->value());
    }
  }
  // Members under other names, and a top level that is not an object, against every field too:
  // any JSON value can reach a field through some body.
  std::vector<json::value> values;
  if (body.is_object())
    for (const auto& [k, v] : body.as_object()) values.push_back(v);
  else if (body.is_array())
    for (const auto& v : body.as_array()) values.push_back(v);
  else
    values.push_back(body);
  if (values.size() > 16) values.resize(16);
  std::vector<std::string> strings;
  texts(body, 0, strings);
  for (const auto& f : fields()) {
    for (const auto& v : values) coerce(f, v);
    for (const auto& s : strings) from_text(f, s);
  }
  return 0;
}
