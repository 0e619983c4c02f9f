// The amounts of priced documents (line totals, VAT by rate, regimes) and the party snapshot, with
// no database; and the life cycles of quotes and sales orders on the state-machine engine.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/api_error.hpp"
#include "core/business_documents.hpp"
#include "core/users.hpp"
#include "db/database.hpp"
#include "db/migrations.hpp"
#include "modules/sales/sales.hpp"

namespace keldra {
namespace {

// Dereferences the parse result unchecked, so every literal passed in must be a decimal the parser
// accepts.
Decimal dec(const char* text) { return *Decimal::parse(text); }

// Builds a priced line that defaults to 22% VAT and no discount. With fixed set, the discount is
// an amount taken off the whole line rather than a percentage, as the fixed case in the totals
// table shows.
docs::LineAmounts line(const char* q, const char* price, const char* rate = "22", const char* discount = "0",
                       bool fixed = false) {
  // The leading false marks the line as priced. With true instead, as in the description-line
  // cases, the line counts for nothing, whatever its quantity and price.
  return docs::LineAmounts{false, dec(q), dec(price), fixed, dec(discount), dec(rate)};
}

// Each expected total is the discounted product rounded to cents once. Quantity 3 at 10.005 is
// 30.015, which becomes 30.02; rounding the price first would give 10.01 × 3 = 30.03.
TEST(DocumentTotals, LineTotalsAreRoundedOnceHalfAwayFromZero) {
  struct Case {
    docs::LineAmounts line;
    const char* total;
  };
  const Case cases[] = {
      {line("3", "10.005"), "30.02"},                // 30.015: the half cent goes up
      {line("1", "0.125"), "0.13"},
      {line("-1", "0.125"), "-0.13"},                // and away from zero below it
      {line("2", "45", "22", "10"), "81"},           // percentage
      {line("3", "3.33", "22", "33.3333"), "6.66"},  // 9.99 × 66.6667% = 6.66000333
      {line("7", "1.15", "22", "12.5"), "7.04"},     // 8.05 × 87.5% = 7.04375
      {line("1", "20", "4", "2.5", true), "17.5"},   // fixed: an amount off the whole line
      {line("0.3333", "3", "22", "100"), "0"},
      {docs::LineAmounts{true, dec("9"), dec("99"), false, dec("0"), dec("22")}, "0"},  // description line
  };
  // The expected text doubles as the case's label in a failure message, since the table has no
  // names.
  for (const auto& c : cases) EXPECT_EQ(docs::line_total(c.line), dec(c.total)) << c.total;
}

// Six lines: three at 22% on 0.05, one of 100 at 10%, one of 50 at 0%, and a description line
// whose 5 × 5 must stay out of every figure. The subtotal of 150.15 shows that it does.
TEST(DocumentTotals, VatIsComputedPerRateOnThatRatesTaxable) {
  // Per line, 22% of 0.05 would round to 0.01 three times (0.03); per rate it is 22% of 0.15.
  std::vector<docs::LineAmounts> lines = {line("1", "0.05"), line("1", "0.05"), line("1", "0.05"), line("1", "100", "10"),
                                          line("1", "50", "0"),
                                          docs::LineAmounts{true, dec("5"), dec("5"), false, dec("0"), dec("22")}};
  // A default regime charges and collects the VAT, so the amount collected equals the total with
  // VAT.
  auto t = docs::compute_totals(lines, {});
  EXPECT_EQ(t.subtotal, dec("150.15"));
  EXPECT_EQ(t.vat_amount, dec("10.03"));  // 0.033 -> 0.03, plus 10.00
  EXPECT_EQ(t.total_with_vat, dec("160.18"));
  EXPECT_EQ(t.collectible, t.total_with_vat);
  // Three rates give three summary rows, with 22% at index 0 and 0% at index 2; a 0% row built
  // from ordinary lines carries an empty nature.
  ASSERT_EQ(t.vat_summary.size(), 3u);
  EXPECT_EQ(t.vat_summary[0].rate, dec("22"));
  EXPECT_EQ(t.vat_summary[0].taxable, dec("0.15"));
  EXPECT_EQ(t.vat_summary[2].rate, dec("0"));
  EXPECT_EQ(t.vat_summary[2].nature, "");

  // rows is the expected size of the VAT summary, and nature is the nature expected on its last
  // row.
  struct Regime {
    docs::Regime regime;
    const char* vat;
    const char* collectible;
    std::size_t rows;
    const char* nature;
  };
  const Regime regimes[] = {
      {{true, "", true}, "10.03", "150.15", 3, ""},     // split payment: VAT shown, not collected
      {{false, "N4", false}, "0", "150.15", 1, "N4"},   // exempt: every line at 0% with its nature
      {{false, "N6.9", false}, "0", "150.15", 1, "N6.9"},
  };
  // Split payment keeps the three rates and the 10.03 of VAT but collects only the taxable 150.15.
  // The exempt regimes charge no VAT and fold every line into a single 0% row carrying the given
  // nature.
  for (const auto& r : regimes) {
    auto x = docs::compute_totals(lines, r.regime);
    EXPECT_EQ(x.vat_amount, dec(r.vat)) << r.nature;
    EXPECT_EQ(x.collectible, dec(r.collectible)) << r.nature;
    ASSERT_EQ(x.vat_summary.size(), r.rows) << r.nature;
    EXPECT_EQ(x.vat_summary.back().nature, r.nature);
  }
  EXPECT_EQ(docs::vat_on(dec("0.05"), dec("10")), dec("0.01"));  // 0.005: half a cent goes up
}

// Only the combined tax code varies between cases. The name, country, phone, address and size
// checks must hold for every one.
TEST(DocumentParty, TheCombinedTaxCodeSplitsIntoVatNumberAndFiscalCode) {
  struct Case {
    const char* cf_piva;
    const char* vat;
    const char* fiscal_code;
  };
  const Case cases[] = {
      {"01234567890", "01234567890", "01234567890"},            // an Italian VAT number
      {"RSSMRA80A01H501U", "", "RSSMRA80A01H501U"},             // a personal fiscal code
      {"  AB123  ", "AB123", "AB123"},                          // anything else, trimmed
      {"", "", ""},
  };
  for (const auto& c : cases) {
    docs::PartyRecord p;
    p.id = 7;
    p.name = "Mario";
    // The trailing space is expected to be trimmed when the name and last name are joined into
    // customer_name.
    p.lastname = "Rossi ";
    p.cf_piva = c.cf_piva;
    p.mobile = "333 1234567";
    auto s = docs::party_snapshot("customer", p);
    EXPECT_EQ(s.at("customer_vat"), c.vat) << c.cf_piva;
    EXPECT_EQ(s.at("customer_fiscal_code"), c.fiscal_code) << c.cf_piva;
    EXPECT_EQ(s.at("customer_name"), "Mario Rossi");
    EXPECT_EQ(s.at("customer_country"), "IT");         // empty country
    EXPECT_EQ(s.at("customer_phone"), "333 1234567");  // no phone: the mobile
    EXPECT_EQ(s.at("customer_address"), "");           // never filled
    // The snapshot has exactly as many entries as snapshot_fields lists.
    EXPECT_EQ(s.size(), docs::snapshot_fields().size());
  }
}

// The two life cycles as a user with every permission sees them from each state.
class SalesLifeCycles : public ::testing::Test {
 protected:
  // Each test gets a fresh SQLite file in a folder named after the process id. The file is
  // migrated, one pooled connection is taken, the default company is read, and two reduced
  // document tables are created on that connection.
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("keldra-sales-cycles-" + std::to_string(::getpid()));
    // Removing the folder first clears anything left by an earlier run that had the same process
    // id.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    database = db::Database::open("sqlite:" + (dir / "t.db").string());
    db::migrate(*database, {}, "2026-01-01T00:00:00Z");
    // conn is an optional so that it can be filled once the database is open, and emptied before
    // the database is destroyed.
    conn.emplace(database->acquire());
    company = default_company_id(**conn);
    // Only the columns the engine and the steps' checks read.
    (*conn)->execute_script(
        "CREATE TABLE sales_quote (id INTEGER PRIMARY KEY AUTOINCREMENT, company_id BIGINT NOT NULL, quote_number TEXT "
        "NOT NULL DEFAULT 'QT-1', status TEXT NOT NULL, customer_name TEXT NOT NULL DEFAULT '', updated_at TEXT NOT NULL "
        "DEFAULT '', version INTEGER NOT NULL DEFAULT 1);"
        "CREATE TABLE sales_order (id INTEGER PRIMARY KEY AUTOINCREMENT, company_id BIGINT NOT NULL, order_number TEXT "
        "NOT NULL DEFAULT 'OV-1', status TEXT NOT NULL, quote_id BIGINT, deleted_at TEXT, customer_name TEXT NOT NULL "
        "DEFAULT '', extra_statuses TEXT NOT NULL DEFAULT '[]', extra_status_notes TEXT NOT NULL DEFAULT '{}', "
        "updated_at TEXT NOT NULL DEFAULT '', version INTEGER NOT NULL DEFAULT 1)");
  }
  void TearDown() override {
    // The connection goes back before the database is destroyed, and both go before the file is
    // removed: the reverse of SetUp.
    conn.reset();
    database.reset();
    std::filesystem::remove_all(dir);
  }
  // Inserts a row of the given kind in the given status and returns the transitions the machine
  // offers from it. The caller's permission check approves every name, so no role limits the
  // result. added is a JSON array text, stored in extra_statuses only when the kind has added
  // statuses.
  std::vector<std::string> offered(const sales::DocumentKind& k, const std::string& status, const char* added = "[]") {
    // For a kind with added statuses the SQL reads INSERT INTO <table> (company_id, status,
    // extra_statuses) VALUES (?, ?, ?) RETURNING id. For any other kind the third column and its
    // placeholder are left out, so the parameter count must match.
    std::string sql = "INSERT INTO " + k.core.table + " (company_id, status" +
                      (k.core.machine.added_statuses.empty() ? ") VALUES (?, ?" : ", extra_statuses) VALUES (?, ?, ?") +
                      ") RETURNING id";
    db::Params params{company, status};
    if (!k.core.machine.added_statuses.empty()) params.emplace_back(std::string(added));
    std::int64_t id = (*conn)->query(sql, params).first().integer(0);
    states::Caller caller{**conn, company, AuditActor{}, [](std::string_view) { return true; }};
    return states::allowed_transitions(k.core.machine, caller, states::read(k.core.machine, **conn, company, id));
  }
  using Steps = std::vector<std::string>;

  std::filesystem::path dir;
  std::unique_ptr<db::Database> database;
  std::optional<db::PooledConnection> conn;
  // Id of the default company. It is set in SetUp and used as company_id for every inserted row.
  std::int64_t company = 0;
};

// The expected steps are in the order allowed_transitions returns them, so reordering the
// machine's transitions fails the comparison.
TEST_F(SalesLifeCycles, QuoteSteps) {
  const std::pair<const char*, Steps> table[] = {
      {"DRAFT", {"SENT", "CANCELLED"}},
      {"SENT", {"ACCEPTED", "REJECTED", "EXPIRED", "DRAFT", "CANCELLED"}},
      {"ACCEPTED", {"SENT"}},
      {"REJECTED", {"DRAFT"}},
      {"EXPIRED", {"SENT", "CANCELLED"}},
      {"CANCELLED", {}},
  };
  for (const auto& [from, steps] : table) EXPECT_EQ(offered(sales::quote_kind(), from), steps) << from;
  // An accepted quote that became an order is not sent back.
  (*conn)->query("INSERT INTO sales_order (company_id, status, quote_id) VALUES (?, 'DRAFT', 99)", {company});
  (*conn)->query("INSERT INTO sales_quote (id, company_id, status) VALUES (99, ?, 'ACCEPTED')", {company});
  // Quote 99 is ACCEPTED and has an order referring to it through quote_id. Unlike the ACCEPTED
  // quote in the table, which offers SENT, this one must offer nothing.
  states::Caller caller{**conn, company, AuditActor{}, [](std::string_view) { return true; }};
  const auto& m = sales::quote_kind().core.machine;
  EXPECT_TRUE(states::allowed_transitions(m, caller, states::read(m, **conn, company, 99)).empty());
}

TEST_F(SalesLifeCycles, OrderStepsAndTheFreezeOfCancelled) {
  const std::pair<const char*, Steps> table[] = {
      {"DRAFT", {"CONFIRMED", "CANCELLED"}},
      {"CONFIRMED", {"IN_PROGRESS", "COMPLETED", "DRAFT", "CANCELLED"}},
      {"IN_PROGRESS", {"COMPLETED", "CONFIRMED", "CANCELLED"}},
      {"COMPLETED", {"IN_PROGRESS"}},
      {"CANCELLED", {}},
  };
  for (const auto& [from, steps] : table) EXPECT_EQ(offered(sales::order_kind(), from), steps) << from;
  // BLOCKED among the added statuses leaves CONFIRMED's four steps as they are. CANCELLED or
  // DELETED among them removes every step.
  EXPECT_EQ(offered(sales::order_kind(), "CONFIRMED", R"(["BLOCKED"])"),
            (Steps{"IN_PROGRESS", "COMPLETED", "DRAFT", "CANCELLED"}));
  EXPECT_TRUE(offered(sales::order_kind(), "CONFIRMED", R"(["CANCELLED"])").empty());
  EXPECT_TRUE(offered(sales::order_kind(), "CONFIRMED", R"(["DELETED"])").empty());
}

// For each kind, the first transition of its machine is the step tried from DRAFT. The row with an
// empty customer name must be refused with an ApiError, and the named one allowed.
TEST_F(SalesLifeCycles, LeavingTheDraftNeedsTheCustomersName) {
  for (const sales::DocumentKind* k : {&sales::quote_kind(), &sales::order_kind()}) {
    std::string first = k->core.machine.transitions.front().to;
    for (const char* name : {"", "Officine Rossi"}) {
      std::int64_t id = (*conn)
                            ->query("INSERT INTO " + k->core.table + " (company_id, status, customer_name) VALUES (?, "
                                    "'DRAFT', ?) RETURNING id",
                                    {company, std::string(name)})
                            .first()
                            .integer(0);
      // Each iteration opens its own transaction on the shared connection, and it ends when tx
      // leaves scope at the close of the loop body.
      db::Transaction tx(**conn, true);
      states::Caller caller{**conn, company, AuditActor{}, [](std::string_view) { return true; }};
      // The row is loaded through the same caller that the transition then checks and moves.
      auto r = states::load(k->core.machine, caller, id);
      if (*name) {
        EXPECT_NO_THROW(states::transition(k->core.machine, caller, r, first)) << k->core.name;
      } else {
        EXPECT_THROW(states::transition(k->core.machine, caller, r, first), ApiError) << k->core.name;
      }
    }
  }
}

}  // namespace
}  // namespace keldra
