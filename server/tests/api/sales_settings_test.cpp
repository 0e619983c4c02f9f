// The sales settings over HTTP: the choice lists, the default VAT and its version, bank codes of
// payment methods, one default per table, the VAT calculator, and who may do what.
#include "api/harness.hpp"

namespace keldra::test {
namespace {

class SalesSettings : public SharedServer<SalesSettings> {
 public:
  static void prepare() {
    keeper = server->user_with("sales-keeper", {"sales.settings.read", "sales.settings.create", "sales.settings.update",
                                                "sales.settings.delete", "sales.taxcalculator.read"});
    reader = server->user_with("sales-reader", {"sales.settings.read"});
  }

 protected:
  static inline std::string keeper, reader;
};

// Each entry of vat_rates is a pair whose first element is the code; the codes must come as plain
// decimal text ("22", not "22.00") in this order, and the first payment method type is MP05.
TEST_F(SalesSettings, ChoicesOfferTheRatesAsCanonicalDecimalText) {
  auto r = server->get("/sales/choices", reader);
  ASSERT_EQ(r.status, 200);
  json::value choices = r.json();
  std::vector<std::string> rates;
  for (const auto& pair : choices.at("vat_rates").as_array()) rates.emplace_back(pair.as_array()[0].as_string());
  EXPECT_EQ(rates, (std::vector<std::string>{"22", "10", "5", "4", "0"}));
  EXPECT_FALSE(choices.at("vat_regimes").as_array().empty());
  EXPECT_EQ(choices.at("payment_method_types").as_array()[0].as_array()[0].as_string(), "MP05");
}

// Covers the settings row's version counter, comma decimals, permission and conflict checks, and
// rejection of out-of-range values.
TEST_F(SalesSettings, TheDefaultVatIsSavedWithItsVersion) {
  auto first = server->get("/sales/settings", reader).json().as_object();
  // A fresh server reports version 0 with rate "22" and regime STANDARD.
  EXPECT_EQ(first.at("version").as_int64(), 0);
  EXPECT_EQ(first.at("default_vat_rate").as_string(), "22");
  EXPECT_EQ(first.at("default_vat_regime").as_string(), "STANDARD");

  json::object body{{"version", 0},
                    {"default_vat_rate", "10,50"},
                    {"default_vat_regime", "SPLIT_PAYMENT"},
                    {"default_vat_exemption_note", ""}};
  // The reader lacks sales.settings.update; the refused write leaves the version at 0, since the
  // keeper's next write with version 0 succeeds.
  EXPECT_EQ(server->put("/sales/settings", body, reader).status, 403);
  auto saved = server->put("/sales/settings", body, keeper);
  ASSERT_EQ(saved.status, 200) << saved.body;
  // "10,50" is read with a comma decimal and stored in canonical form, so the trailing zero goes
  // and "10.5" comes back.
  EXPECT_EQ(saved.json().at("default_vat_rate").as_string(), "10.5");
  EXPECT_EQ(saved.json().at("version").as_int64(), 1);
  // Resending version 0 after the row moved to 1 is a conflict.
  EXPECT_EQ(server->put("/sales/settings", body, keeper).status, 409);

  for (auto [field, value] : {std::pair{"default_vat_rate", "100,01"},
                              {"default_vat_rate", "-1"},
                              {"default_vat_rate", "22.00001"},
                              {"default_vat_rate", ""},
                              {"default_vat_regime", "NONE"}}) {
    // Each bad body starts from a valid one at the current version 1, so only the single
    // overwritten field can cause the 400: a rate above 100, a negative rate, a rate with five
    // decimals, an empty rate, or an unknown regime.
    json::object bad{{"version", 1}, {"default_vat_rate", "22"}, {"default_vat_regime", "STANDARD"}};
    bad[field] = value;
    auto r = server->put("/sales/settings", bad, keeper);
    EXPECT_EQ(r.status, 400) << field << "=" << value;
  }
  // None of the refused writes changed the stored rate.
  EXPECT_EQ(server->get("/sales/settings", reader).json().at("default_vat_rate").as_string(), "10.5");
}

// New documents take the company's default regime and its exemption note where they choose
// none; the regime decides what the customer pays and the nature of the untaxed lines.
TEST_F(SalesSettings, NewDocumentsFollowTheDefaultRegimeAndNote) {
  // A separate user holding only quote permissions creates the documents.
  std::string seller =
      server->user_with("default-seller", {"sales.quote.read", "sales.quote.create", "sales.quote.update"});
  struct Case {
    const char* regime;
    const char* note;
    double vat;          // on one line of 100 at 22%
    double collectible;  // what the customer pays the company
    const char* nature;  // of the summary row
  };
  const Case cases[] = {
      {"SPLIT_PAYMENT", "Scissione dei pagamenti, art. 17-ter", 22, 100, ""},
      {"EXEMPT", "Esente art. 10 n. 18", 0, 100, "N4"},
  };
  for (const auto& c : cases) {
    // Re-read each time because every successful save bumps the version the next PUT must carry.
    auto settings = server->get("/sales/settings", reader).json().as_object();
    auto saved = server->put("/sales/settings",
                             {{"version", settings.at("version")},
                              {"default_vat_rate", "22"},
                              {"default_vat_regime", c.regime},
                              {"default_vat_exemption_note", c.note}},
                             keeper);
    ASSERT_EQ(saved.status, 200) << saved.body;
    // The form leaves the regime unchosen ("—" travels as null).
    auto created = server->post("/sales/quotes", {{"title", c.regime}, {"vat_regime", nullptr}}, seller);
    ASSERT_EQ(created.status, 201) << created.body;
    auto q = created.json().at("quote").as_object();
    EXPECT_EQ(q.at("vat_regime"), c.regime);
    EXPECT_EQ(q.at("vat_exemption_note"), c.note);
    std::string path = "/sales/quotes/" + std::to_string(q.at("id").as_int64());
    auto line =
        server->post(path + "/lines", {{"description", "Servizio"}, {"unit_price", "100"}, {"vat_rate", "22"}}, seller);
    ASSERT_EQ(line.status, 201) << line.body;
    auto h = server->get(path, seller).json().at("quote").as_object();
    // With split payment the 22 of VAT is still computed on the 100 line, but the customer pays
    // only 100; under EXEMPT the VAT is 0 and the summary row carries nature N4.
    EXPECT_EQ(h.at("vat_amount").to_number<double>(), c.vat) << c.regime;
    EXPECT_EQ(h.at("collectible_amount").to_number<double>(), c.collectible) << c.regime;
    EXPECT_EQ(h.at("vat_summary").at(0).at("nature"), c.nature) << c.regime;

    // A regime chosen on the form stays, without the default's note.
    auto chosen = server->post("/sales/quotes", {{"title", "Ordinario"}, {"vat_regime", "STANDARD"}}, seller);
    ASSERT_EQ(chosen.status, 201) << chosen.body;
    EXPECT_EQ(chosen.json().at("quote").at("vat_regime"), "STANDARD");
    EXPECT_EQ(chosen.json().at("quote").at("vat_exemption_note"), "");
  }
}

// Bank codes are normalised and validated; each failure names the offending field.
TEST_F(SalesSettings, BankCodesOfAPaymentMethodAreChecked) {
  struct Case {
    const char* iban;
    const char* bic;
    int status;
    const char* stored_iban;
  };
  const Case cases[] = {
      {"it60 x054 2811 1010 0000 0123 456", "bppiitrrxxx", 201, "IT60X0542811101000000123456"},
      {"IT61X0542811101000000123456", "", 400, nullptr},  // check digits off by one
      {"IT60X05428111010000001234", "", 400, nullptr},    // a digit short
      {"", "BPPIITR", 400, nullptr},                      // seven characters
      {"", "1PPIITRR", 400, nullptr},                     // bank code with a digit
      {"", "", 201, ""},
  };
  // Counter that gives each request its own name, "Bonifico 1", "Bonifico 2" and so on.
  int n = 0;
  for (const auto& c : cases) {
    auto r = server->post(
        "/sales/payment-methods",
        {{"name", "Bonifico " + std::to_string(++n)}, {"method_type", "MP05"}, {"iban", c.iban}, {"swift_bic", c.bic}},
        keeper);
    ASSERT_EQ(r.status, c.status) << c.iban << " " << c.bic << " " << r.body;
    if (c.status == 201) {
      EXPECT_EQ(r.json().at("iban").as_string(), c.stored_iban);
      // is_active is not sent, yet comes back true.
      EXPECT_TRUE(r.json().at("is_active").as_bool());
    } else {
      // Every failing case leaves the other code empty, so a non-empty iban means the error is
      // reported on "iban", otherwise on "swift_bic".
      EXPECT_EQ(r.json().at("details").at("field").as_string(), *c.iban ? "iban" : "swift_bic");
    }
  }
  // MP99 is refused as a type, and a method without any method_type is refused too.
  EXPECT_EQ(server->post("/sales/payment-methods", {{"name", "Baratto"}, {"method_type", "MP99"}}, keeper).status, 400);
  EXPECT_EQ(server->post("/sales/payment-methods", {{"name", "Senza tipo"}}, keeper).status, 400);
}

// Marking a second term as default leaves exactly one default in the list.
TEST_F(SalesSettings, OneDefaultTermAndTheReaderSeesButCannotChange) {
  auto a =
      server->post("/sales/payment-terms",
                   {{"name", "30 gg d.f.f.m."}, {"days", 30}, {"end_of_month", true}, {"is_default", true}}, keeper);
  ASSERT_EQ(a.status, 201) << a.body;
  auto b =
      server->post("/sales/payment-terms",
                   {{"name", "60 gg d.f.f.m."}, {"days", 60}, {"end_of_month", true}, {"is_default", true}}, keeper);
  ASSERT_EQ(b.status, 201) << b.body;
  auto list = server->get("/sales/payment-terms", reader);
  ASSERT_EQ(list.status, 200);
  int defaults = 0;
  auto rows = list.json().as_array();
  for (const auto& t : rows) defaults += t.at("is_default").as_bool() ? 1 : 0;
  EXPECT_EQ(defaults, 1);
  // Negative days are refused; a name that differs from an existing one only in letter case is
  // refused too.
  EXPECT_EQ(server->post("/sales/payment-terms", {{"name", "Mai"}, {"days", -1}}, keeper).status, 400);
  EXPECT_EQ(server->post("/sales/payment-terms", {{"name", "30 GG D.F.F.M."}, {"days", 30}}, keeper).status, 400);

  std::string path = "/sales/payment-terms/" + std::to_string(a.json().at("id").as_int64());
  // The reader has only sales.settings.read, so create, update, delete and the calculator
  // (sales.taxcalculator.read) all answer 403.
  EXPECT_EQ(server->post("/sales/payment-terms", {{"name", "Rimessa"}, {"days", 0}}, reader).status, 403);
  EXPECT_EQ(server->put(path, {{"name", "Altro"}, {"version", 1}}, reader).status, 403);
  EXPECT_EQ(server->del(path, reader).status, 403);
  EXPECT_EQ(
      server->post("/sales/tax-calculator", {{"amount", "100"}, {"vat_rate", "22"}, {"mode", "NET"}}, reader).status,
      403);
  // The term the reader failed to delete is still there for the keeper to remove.
  EXPECT_EQ(server->del(path, keeper).status, 204);

  auto tpl = server->post("/sales/templates", {{"name", "Standard"}, {"corpo_preventivo", "## Oggetto"}}, keeper);
  ASSERT_EQ(tpl.status, 201) << tpl.body;
  // A template created without is_active comes back active.
  EXPECT_TRUE(tpl.json().at("is_active").as_bool());
}

// Results are always text with two decimals.
TEST_F(SalesSettings, TheCalculatorAddsOrExtractsVatToTheCent) {
  struct Case {
    json::value amount;
    const char* rate;
    const char* mode;
    const char* net;
    const char* vat;
    const char* gross;
  };
  // Worked cases: GROSS 122 at 22% splits into 100.00 + 22.00; NET "2,5" at 10% gives 0.25 of VAT;
  // a JSON number 10.5 at "5,5"% gives 0.5775, rounded to 0.58 for a gross of 11.08; at 0% net
  // equals gross.
  const Case cases[] = {
      {"122", "22", "GROSS", "100.00", "22.00", "122.00"}, {"100", "22", "NET", "100.00", "22.00", "122.00"},
      {"2,5", "10", "NET", "2.50", "0.25", "2.75"},        {json::value(10.5), "5,5", "NET", "10.50", "0.58", "11.08"},
      {"100", "0", "GROSS", "100.00", "0.00", "100.00"},
  };
  for (const auto& c : cases) {
    auto r =
        server->post("/sales/tax-calculator", {{"amount", c.amount}, {"vat_rate", c.rate}, {"mode", c.mode}}, keeper);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json().at("net").as_string(), c.net) << json::serialize(c.amount);
    EXPECT_EQ(r.json().at("vat").as_string(), c.vat) << json::serialize(c.amount);
    EXPECT_EQ(r.json().at("gross").as_string(), c.gross) << json::serialize(c.amount);
  }
  // Refused inputs: dot thousands separators, an empty amount, a rate above 100, an unknown mode
  // and non-numeric text; each also carries a non-empty message.
  for (auto [amount, rate, mode] : {std::tuple{"1.234,56", "22", "NET"},
                                    {"", "22", "NET"},
                                    {"100", "101", "NET"},
                                    {"100", "22", "BOTH"},
                                    {"abc", "22", "GROSS"}}) {
    auto r = server->post("/sales/tax-calculator", {{"amount", amount}, {"vat_rate", rate}, {"mode", mode}}, keeper);
    EXPECT_EQ(r.status, 400) << amount << " " << rate << " " << mode;
    EXPECT_FALSE(r.json().at("message").as_string().empty());
  }
}

}  // namespace
}  // namespace keldra::test
