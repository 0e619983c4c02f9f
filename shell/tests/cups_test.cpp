// The printing commands against a real, private CUPS scheduler whose queues copy each job into a
// capture folder, so that what reached the printer can be read back byte for byte.
#include <gtest/gtest.h>

#include "commands.hpp"
#include "private_cups.hpp"
#include "process.hpp"
#include "support.hpp"

namespace keldra::shell {
namespace {

using namespace keldra::shell::testing;

// Each byte goes through unsigned char, so it becomes a JSON number from 0 to 255 and never a
// negative one. The commands take binary payloads in this form.
boost::json::array byte_array(const std::string& bytes) {
  boost::json::array a;
  for (unsigned char c : bytes) a.push_back(c);
  return a;
}

// The fixture runs one scheduler for the whole suite. It is started once in SetUpTestSuite, and
// each test checks the skip reason and the setup error in SetUp before it runs.
class RealCups : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // An empty string means a scheduler can run here. Any other text becomes the message that
    // every test is skipped with.
    skip_reason_ = PrivateCups::unavailable();
    if (!skip_reason_.empty()) return;
    cups_ = new PrivateCups();
    // A start failure is kept rather than thrown, so each test fails on it in SetUp instead of the
    // suite aborting.
    setup_error_ = cups_->start({"Keldra_Test", "Label_Test"});
    // The lp and lpstat calls made by the commands reach the private scheduler, and TMPDIR points
    // at its folder. Both settings are held until TearDownTestSuite deletes them.
    server_ = new ScopedEnv("CUPS_SERVER", cups_->socket());
    tmpdir_ = new ScopedEnv("TMPDIR", cups_->folder().string());
  }

  static void TearDownTestSuite() {
    // The environment settings are deleted before the scheduler they point at.
    delete server_;
    server_ = nullptr;
    delete tmpdir_;
    tmpdir_ = nullptr;
    delete cups_;
    cups_ = nullptr;
  }

  void SetUp() override {
    // GTEST_SKIP leaves SetUp, so the assertion on setup_error_ is reached only when a scheduler
    // could be run.
    if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
    ASSERT_EQ(setup_error_, "");
  }

  static std::pair<std::string, std::string> captured(const std::string& queue, const std::string& job) {
    return cups_->captured(queue, job);
  }

  // "request id is Keldra_Test-3 (1 file(s))" → "3".
  static std::string job_id(const Reply& reply, const std::string& queue) {
    // A failed reply comes back wrapped in angle brackets, and the tests treat any '<' in the
    // result as failure.
    if (!reply.ok || !reply.value.is_string()) return "<" + reply.error + ">";
    const std::string text(reply.value.get_string());
    const std::string prefix = "request id is " + queue + "-";
    if (text.rfind(prefix, 0) != 0) return "<" + text + ">";
    // With queue Keldra_Test the prefix is 26 characters, and the next space is at 27, so one
    // character, "3", is taken.
    return text.substr(prefix.size(), text.find(' ', prefix.size()) - prefix.size());
  }

  static inline PrivateCups* cups_ = nullptr;
  static inline ScopedEnv* server_ = nullptr;
  static inline ScopedEnv* tmpdir_ = nullptr;
  static inline std::string skip_reason_;
  static inline std::string setup_error_;
};

TEST_F(RealCups, PdfReachesThePrinterWithItsTitleAndCopies) {
  std::string pdf = "%PDF-1.7\n";
  // The 9-byte header is followed by 70,000 bytes cycling through the values 0 to 250, so nearly
  // every byte value is sent.
  for (int i = 0; i < 70'000; ++i) pdf.push_back(static_cast<char>(i % 251));
  const Reply reply = run_command("print_pdf", boost::json::object{{"printerName", "Keldra_Test"},
                                                                   {"pdf", byte_array(pdf)},
                                                                   {"copies", 2},
                                                                   {"title", "Ordine 12/2024 (bozza)"}});
  const std::string job = job_id(reply, "Keldra_Test");
  ASSERT_EQ(job.find('<'), std::string::npos) << job;
  const auto [data, args] = captured("Keldra_Test", job);
  // The comparison uses == instead of EXPECT_EQ, so a mismatch prints only the captured size
  // rather than about 70 KB.
  EXPECT_TRUE(data == pdf) << data.size() << " bytes captured";
  // The arguments capture starts with the title line and then the copies line. Cutting at the
  // second newline keeps just those two.
  EXPECT_EQ(args.substr(0, args.find('\n', args.find('\n') + 1)), "Ordine 12/2024 (bozza)\n2");
}

TEST_F(RealCups, RawPayloadReachesThePrinterUnchanged) {
  std::string payload = "^XA^FO20,20^FDKeldra^FS^XZ\r\n";
  // All 256 byte values are appended, including NUL, CR and LF, to show that nothing is translated
  // on the way.
  for (int i = 0; i < 256; ++i) payload.push_back(static_cast<char>(i));
  const Reply reply = run_command("send_raw_queue",
                                  boost::json::object{{"printerName", "Label_Test"}, {"payload", byte_array(payload)}});
  const std::string job = job_id(reply, "Label_Test");
  ASSERT_EQ(job.find('<'), std::string::npos) << job;
  EXPECT_TRUE(captured("Label_Test", job).first == payload);
}

TEST_F(RealCups, UnknownQueueAnswersWhatLpSays) {
  // No queue named Nessuna is registered on the private scheduler.
  const Reply reply = run_command("print_pdf", json(R"({"printerName":"Nessuna","pdf":[37],"copies":1,"title":"x"})"));
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.error.rfind("lp: ", 0), 0u) << reply.error;
  // The error carries lp's own message with no surrounding whitespace.
  EXPECT_EQ(reply.error, trim_space(reply.error));
}

TEST_F(RealCups, ListsQueuesAndTheDefault) {
  // Label_Test is made the default before listing. Asserting that lpadmin succeeded keeps a
  // failure here from looking like a listing error.
  ASSERT_TRUE(run_program({PrivateCups::kLpadmin, "-d", "Label_Test"}).succeeded);
  const Reply reply = run_command("list_system_printers", nullptr);
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(boost::json::serialize(reply.value),
            R"([{"name":"Keldra_Test","is_default":false},{"name":"Label_Test","is_default":true}])");
}

}  // namespace
}  // namespace keldra::shell
