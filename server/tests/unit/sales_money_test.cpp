// The money rules of sales documents: VAT to the cent both ways, due dates of payment terms,
// bank codes, and the refusal to delete a term that a document names.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>

#include "core/api_error.hpp"
#include "core/bank_codes.hpp"
#include "core/crypto.hpp"
#include "core/services.hpp"
#include "core/users.hpp"
#include "db/migrations.hpp"
#include "modules/sales/sales.hpp"
#include "request/context.hpp"

namespace keldra {
namespace {

namespace json = boost::json;
using sales::TaxMode;

// Dereferences the optional from Decimal::parse directly, so every literal given to it in these
// tests must be text that parse accepts.
Decimal dec(const char* text) { return *Decimal::parse(text); }

TEST(SalesTax, EachAmountIsRoundedToTheCentOnceAndNetPlusVatIsGross) {
  struct Case {
    const char* amount;
    const char* rate;
    TaxMode mode;
    const char* net;
    const char* vat;
    const char* gross;
  };
  // kGross reads the amount as VAT included and kNet as VAT excluded: 122 gross at 22% is 122 /
  // 1.22 = 100 net plus 22 VAT, and 100 net at 22% adds 22 to give the same 122.
  const Case cases[] = {
      {"122", "22", TaxMode::kGross, "100", "22", "122"},
      {"100", "22", TaxMode::kNet, "100", "22", "122"},
      // Half a cent of VAT goes up: 0.025, 0.125 and 2.5 cents.
      {"0.25", "10", TaxMode::kNet, "0.25", "0.03", "0.28"},
      {"1.25", "10", TaxMode::kNet, "1.25", "0.13", "1.38"},
      {"0.5", "5", TaxMode::kNet, "0.5", "0.03", "0.53"},
      // An amount typed with more decimals is taken to the cent first: 10.005 is 10.01.
      {"10.005", "22", TaxMode::kNet, "10.01", "2.2", "12.21"},
      // Extracting: 1.00 gross at 22% is 0.819… net, so 0.82 + 0.18.
      {"1", "22", TaxMode::kGross, "0.82", "0.18", "1"},
      {"10", "10.5", TaxMode::kGross, "9.05", "0.95", "10"},
      // 0% and exempt lines carry no VAT either way.
      {"99.99", "0", TaxMode::kNet, "99.99", "0", "99.99"},
      {"99.99", "0", TaxMode::kGross, "99.99", "0", "99.99"},
      // Credit notes: half a cent rounds away from zero as it does for a positive amount.
      {"-0.25", "10", TaxMode::kNet, "-0.25", "-0.03", "-0.28"},
      {"1000000000", "22", TaxMode::kNet, "1000000000", "220000000", "1220000000"},
  };
  for (const auto& c : cases) {
    auto t = sales::compute_tax(dec(c.amount), dec(c.rate), c.mode);
    // Labels any failure in this iteration with the amount and rate, so a failing row of the table
    // can be found.
    SCOPED_TRACE(std::string(c.amount) + " at " + c.rate);
    EXPECT_EQ(t.net, dec(c.net));
    EXPECT_EQ(t.vat, dec(c.vat));
    EXPECT_EQ(t.gross, dec(c.gross));
    // The sum is checked exactly after rounding: 10 gross at 10.5% is 9.0497… net, rounded to
    // 9.05, which leaves 0.95 of VAT so that the parts still add up to 10.
    EXPECT_EQ(t.net + t.vat, t.gross);
  }
}

TEST(SalesTax, RatesAreFromZeroToAHundred) {
  EXPECT_EQ(sales::parse_rate("22")->to_string(), "22");
  // Surrounding spaces and a decimal comma are accepted, and to_string drops trailing zeros, so "
  // 10,50 " comes back as "10.5".
  EXPECT_EQ(sales::parse_rate(" 10,50 ")->to_string(), "10.5");
  EXPECT_EQ(sales::parse_rate("100")->to_string(), "100");
  // The refused texts cover a percent sign, exponent notation, the empty string, values below 0 or
  // above 100, and a fifth decimal.
  for (const char* bad : {"-0.01", "100.0001", "22%", "", "1e2", "22.00001"})
    EXPECT_FALSE(sales::parse_rate(bad)) << bad;
}

TEST(SalesDueDate, EndOfMonthTermsCountFromTheLastDayOfTheIssueMonth) {
  struct Case {
    const char* issue;
    int days;
    bool end_of_month;
    const char* due;
  };
  // With end of month the count starts from the month's last day: 2026-03-10 moves to 2026-03-31,
  // and 30 days on is 2026-04-30; without it, 2026-03-10 plus 30 days is 2026-04-09.
  const Case cases[] = {
      {"2026-03-10", 30, true, "2026-04-30"}, {"2026-03-10", 30, false, "2026-04-09"},
      {"2026-01-31", 30, true, "2026-03-02"},  // 31 January + 30 days, February of 28
      {"2028-01-31", 30, true, "2028-03-01"},  // … of 29 in a leap year
      {"2028-02-10", 0, true, "2028-02-29"},  {"2026-02-10", 0, true, "2026-02-28"},
      {"2100-02-01", 0, true, "2100-02-28"},  // not a leap year
      {"2000-02-01", 0, true, "2000-02-29"},  // a leap year
      {"2026-12-15", 60, true, "2027-03-01"}, {"2026-11-30", 90, true, "2027-02-28"},
      {"2026-05-20", 0, false, "2026-05-20"},
  };
  for (const auto& c : cases) {
    auto due = sales::due_date(*sales::parse_date(c.issue), c.days, c.end_of_month);
    // DFFM marks the end-of-month cases in the failure message.
    EXPECT_EQ(sales::date_text(due), c.due) << c.issue << " + " << c.days << (c.end_of_month ? " DFFM" : "");
  }
  // parse_date wants a zero-padded year-month-day of a real calendar day with nothing after it, so
  // the non-existent 29 February 2026, month 13, a one-digit month and a two-digit year are all
  // refused.
  for (const char* bad : {"2026-02-29", "2026-13-01", "2026-1-01", "26-01-01x", ""})
    EXPECT_FALSE(sales::parse_date(bad)) << bad;
}

TEST(SalesBankCodes, IbanCheckDigitsAndBicShape) {
  struct Case {
    const char* text;
    bool iban_ok;
  };
  // normalise_bank_code makes the spaced, lower-case form validate like the compact one; the
  // failing cases are wrong check digits, two digits swapped, one digit missing, country and check
  // digits in the wrong order, and a hyphen.
  for (const Case& c : {Case{"IT60 X054 2811 1010 0000 0123 456", true}, Case{"it60x0542811101000000123456", true},
                        Case{"DE89370400440532013000", true}, Case{"GB82WEST12345698765432", true},
                        Case{"IT61X0542811101000000123456", false},  // check digits
                        Case{"IT60X0542811101000000123465", false},  // two digits swapped
                        Case{"IT60X054281110100000012345", false}, Case{"60IT0542811101000000123456", false},
                        Case{"IT60X0542811101000000123-56", false}, Case{"", false}})
    EXPECT_EQ(valid_iban(normalise_bank_code(c.text)), c.iban_ok) << c.text;
  // Both the eight- and eleven-character forms pass; the refusals show that a seven- or
  // ten-character code fails, as do a digit among the first four letters or in the country
  // letters, and a hyphen.
  for (const char* ok : {"BPPIITRR", "BPPIITRRXXX", "UNCRITMM", "DEUTDEFF500"}) EXPECT_TRUE(valid_bic(ok)) << ok;
  for (const char* bad : {"BPPIITR", "BPPIITRRXX", "1PPIITRR", "BPPI1TRR", "BPPIITRR-XX", ""})
    EXPECT_FALSE(valid_bic(bad)) << bad;
}

// A document table named in the registry of uses keeps a payment term from being deleted.
TEST(SalesUses, ATermNamedByADocumentIsNotDeleted) {
  crypto::init();
  // The process id keeps this scratch directory apart from other test processes running at the
  // same time; remove_all first clears one left behind by an earlier run that had the same id.
  auto dir = std::filesystem::temp_directory_path() / ("keldra-unit-sales-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto database = db::Database::open("sqlite:" + (dir / "t.db").string());
  // Runs the migrations with the sales module, which has to create sales_payment_term because the
  // final check queries it.
  db::migrate(*database, {"sales"}, "2024-01-01T00:00:00Z");
  std::int64_t company;
  {
    auto conn = database->acquire();
    company = default_company_id(*conn);
    // The document table is created here by hand, with only a company_id and the payment_term_id
    // column that the registered use points at.
    conn->execute_script(
        "CREATE TABLE fixture_invoice (id INTEGER PRIMARY KEY, company_id BIGINT NOT NULL, payment_term_id BIGINT);");
  }
  Config config;
  config.state_dir = dir.string();
  Services services(config, std::move(database), crypto::SecretBox({}));
  // Registers fixture_invoice.payment_term_id as a use of payment terms; {n} in the message is
  // filled with the count of rows naming the term, which comes to 2 below.
  sales::add_use(sales::Setting::kPaymentTerm,
                 {"fixture_invoice", "payment_term_id", "Il termine è usato da {n} fatture."});
  auto terms = sales::payment_term_collection();

  http::Request req;
  req.method = "DELETE";
  RequestContext ctx(req, services);
  SessionUser user;
  user.id = 1;
  user.username = "tester";
  user.is_active = true;
  user.is_superuser = true;
  ctx.set_user(user);
  ctx.set_company_id(company);
  // Each create runs inside ctx.write and returns the new record as JSON, and the id is read from
  // it.
  auto used = ctx.write([&] { return resource::create_record(ctx, *terms, {{"name", "30 gg"}, {"days", 30}}); });
  auto free = ctx.write([&] { return resource::create_record(ctx, *terms, {{"name", "60 gg"}, {"days", 60}}); });
  std::int64_t used_id = used.at("id").as_int64();
  // Two invoice rows name the used term and none names the free one, so the refusal's {n} is 2.
  for (int i = 0; i < 2; ++i)
    ctx.db().query("INSERT INTO fixture_invoice (company_id, payment_term_id) VALUES (?, ?)", {company, used_id});

  try {
    // Deleting a term that is still named has to throw; if the call returns, ADD_FAILURE records
    // the failure instead.
    ctx.write([&] { resource::delete_record(ctx, *terms, used_id); });
    ADD_FAILURE() << "a term in use was deleted";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.status(), 409);
    EXPECT_STREQ(e.what(), "Il termine è usato da 2 fatture.");
  }
  // The unnamed term deletes without error, so the refusal above comes from the registered use and
  // not from deleting as such.
  EXPECT_NO_THROW(ctx.write([&] { resource::delete_record(ctx, *terms, free.at("id").as_int64()); }));
  // The row of the refused term is still there.
  EXPECT_FALSE(ctx.db().query("SELECT 1 FROM sales_payment_term WHERE id = ?", {used_id}).empty());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace keldra
