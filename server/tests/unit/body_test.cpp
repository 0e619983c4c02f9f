/*
 * Runs body::checked_text over a table of one-field JSON bodies and text rules. Each case expects
 * either the returned text or an ApiError: status 400, the Italian message naming the rule's label
 * (or the key "t" when no label is set), and a "field" detail holding the key.
 */
#include "request/body.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <optional>
#include <string>

#include "core/api_error.hpp"

namespace keldra {
namespace {

namespace json = boost::json;

TEST(Body, CheckedTextReadsTrimsAndRefusesNamingTheField) {
  struct Case {
    const char* body;
    body::TextRule rule;
    std::optional<std::string> text;  // nothing: refused
    const char* message = "";
  };
  const Case cases[] = {
      {R"({"t":"  Caldaia  "})", {.label = "Titolo"}, "Caldaia"},
      {R"({"t":"  riga\n"})", {.trim = false}, "  riga\n"},
      {R"({})", {}, ""},
      {R"({"t":null})", {}, ""},
      {R"({"t":null})", {.label = "Titolo", .required = true}, std::nullopt, "Il campo \"Titolo\" è obbligatorio."},
      {R"({"t":"   "})", {.label = "Titolo", .required = true}, std::nullopt, "Il campo \"Titolo\" è obbligatorio."},
      {R"({"t":5})", {.label = "Titolo"}, std::nullopt, "Il campo \"Titolo\" deve essere un testo."},
      {R"({"t":["a"]})", {}, std::nullopt, "Il campo \"t\" deve essere un testo."},
      {R"({"t":"abcd"})", {.label = "Codice", .max = 3}, std::nullopt, "Il campo \"Codice\" supera i 3 caratteri."},
      {R"({"t":" abc "})", {.max = 3}, "abc"},  // held to the column after trimming
  };
  for (const auto& c : cases) {
    // as_object() throws on a body that is not an object; every body in the table is an object
    // literal.
    json::object o = json::parse(c.body).as_object();
    try {
      std::string got = body::checked_text(o, "t", c.rule);
      // Wrapping the result in an optional lets one comparison also fail a case that expected
      // refusal but got text.
      EXPECT_EQ(std::optional<std::string>(got), c.text) << c.body;
    } catch (const ApiError& e) {
      // Reaching the catch means refusal, so a case that expected text fails here and the message
      // is shown.
      EXPECT_FALSE(c.text) << c.body << ": " << e.what();
      EXPECT_EQ(e.status(), 400);
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_EQ(e.details().at("field"), "t");
    }
  }
}

}  // namespace
}  // namespace keldra
