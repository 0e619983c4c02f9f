// The printing commands against a real, private CUPS scheduler whose queues copy each job into a
// capture folder, so that what reached the printer can be read back byte for byte.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "commands.hpp"
#include "process.hpp"
#include "support.hpp"

extern char** environ;

namespace keldra::shell {
namespace {

using namespace keldra::shell::testing;
namespace fs = std::filesystem;

constexpr const char* kCupsd = "/usr/sbin/cupsd";
constexpr const char* kLpadmin = "/usr/sbin/lpadmin";
// Backends must sit in CUPS's own folder; mode 755 makes cupsd run it as its unprivileged user.
constexpr const char* kBackend = "/usr/lib/cups/backend/keldra-test-capture";

// Called without arguments: the discovery line. Otherwise: title, copies and options to job-N.args,
// the document (file argument or standard input) to job-N.data, in the folder named by the URI.
constexpr const char* kBackendScript = R"(#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct keldra-test-capture "Unknown" "Keldra test capture"'; exit 0; fi
dir=${DEVICE_URI#*:}
if [ $# -ge 6 ]; then cat "$6" > "$dir/job-$1.data.part"; else cat > "$dir/job-$1.data.part"; fi
printf '%s\n%s\n%s\n' "$3" "$4" "$5" > "$dir/job-$1.args"
mv "$dir/job-$1.data.part" "$dir/job-$1.data"
)";

boost::json::array byte_array(const std::string& bytes) {
  boost::json::array a;
  for (unsigned char c : bytes) a.push_back(c);
  return a;
}

class RealCups : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(kCupsd) || !fs::exists(kLpadmin)) {
      skip_reason_ = "cupsd is not installed";
      return;
    }
    if (::geteuid() != 0) {
      skip_reason_ = "a private cupsd needs root";
      return;
    }
    dir_ = new TempDir();
    const fs::path d = dir_->path();
    fs::permissions(d, fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
    for (const char* sub : {"spool", "cache", "state", "log"}) fs::create_directories(d / sub);
    fs::create_directories(d / "capture");
    fs::permissions(d / "capture", fs::perms::all);
    write_file(d / "cupsd.conf", "Listen " + (d / "cups.sock").string() +
                                     "\nLogLevel warn\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                                     "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                     "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    write_file(d / "cups-files.conf", "ServerRoot " + d.string() + "\nRequestRoot " + (d / "spool").string() +
                                          "\nCacheDir " + (d / "cache").string() + "\nStateDir " +
                                          (d / "state").string() + "\nErrorLog " + (d / "log/error_log").string() +
                                          "\nAccessLog " + (d / "log/access_log").string() + "\nPageLog " +
                                          (d / "log/page_log").string() + "\nUser lp\nGroup lp\nSystemGroup root\n");
    write_script(kBackend, kBackendScript);

    const std::string conf = (d / "cupsd.conf").string();
    const std::string files = (d / "cups-files.conf").string();
    const char* argv[] = {kCupsd, "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr};
    if (::posix_spawn(&cupsd_, kCupsd, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      skip_reason_ = "cupsd could not be started";
      return;
    }
    server_ = new ScopedEnv("CUPS_SERVER", (d / "cups.sock").string());
    tmpdir_ = new ScopedEnv("TMPDIR", d.string());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!run_program({"lpstat", "-r"}).succeeded) {
      if (std::chrono::steady_clock::now() > deadline) {
        setup_error_ = "cupsd did not answer: " + read_file(d / "log/error_log");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (const char* queue : {"Keldra_Test", "Label_Test"}) {
      const auto added =
          run_program({kLpadmin, "-p", queue, "-E", "-v", "keldra-test-capture:" + capture(queue), "-m", "raw"});
      fs::create_directories(capture(queue));
      fs::permissions(capture(queue), fs::perms::all);
      if (!added.succeeded) setup_error_ = "lpadmin failed: " + added.err;
    }
  }

  static void TearDownTestSuite() {
    if (cupsd_ > 0) {
      ::kill(cupsd_, SIGTERM);
      ::waitpid(cupsd_, nullptr, 0);
      cupsd_ = -1;
    }
    delete server_;
    server_ = nullptr;
    delete tmpdir_;
    tmpdir_ = nullptr;
    if (dir_ != nullptr) fs::remove(kBackend);
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override {
    if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
    ASSERT_EQ(setup_error_, "");
  }

  static std::string capture(const std::string& queue) { return (dir_->path() / "capture" / queue).string(); }

  // The job with this number as the backend received it: its document and "title\ncopies\noptions".
  static std::pair<std::string, std::string> captured(const std::string& queue, const std::string& job) {
    const fs::path data = fs::path(capture(queue)) / ("job-" + job + ".data");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(data) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {read_file(data), read_file(fs::path(capture(queue)) / ("job-" + job + ".args"))};
  }

  // "request id is Keldra_Test-3 (1 file(s))" → "3".
  static std::string job_id(const Reply& reply, const std::string& queue) {
    if (!reply.ok || !reply.value.is_string()) return "<" + reply.error + ">";
    const std::string text(reply.value.get_string());
    const std::string prefix = "request id is " + queue + "-";
    if (text.rfind(prefix, 0) != 0) return "<" + text + ">";
    return text.substr(prefix.size(), text.find(' ', prefix.size()) - prefix.size());
  }

  static inline TempDir* dir_ = nullptr;
  static inline ScopedEnv* server_ = nullptr;
  static inline ScopedEnv* tmpdir_ = nullptr;
  static inline pid_t cupsd_ = -1;
  static inline std::string skip_reason_;
  static inline std::string setup_error_;
};

TEST_F(RealCups, PdfReachesThePrinterWithItsTitleAndCopies) {
  std::string pdf = "%PDF-1.7\n";
  for (int i = 0; i < 70'000; ++i) pdf.push_back(static_cast<char>(i % 251));
  const Reply reply = run_command("print_pdf", boost::json::object{{"printerName", "Keldra_Test"},
                                                                   {"pdf", byte_array(pdf)},
                                                                   {"copies", 2},
                                                                   {"title", "Ordine 12/2024 (bozza)"}});
  const std::string job = job_id(reply, "Keldra_Test");
  ASSERT_EQ(job.find('<'), std::string::npos) << job;
  const auto [data, args] = captured("Keldra_Test", job);
  EXPECT_TRUE(data == pdf) << data.size() << " bytes captured";
  EXPECT_EQ(args.substr(0, args.find('\n', args.find('\n') + 1)), "Ordine 12/2024 (bozza)\n2");
}

TEST_F(RealCups, RawPayloadReachesThePrinterUnchanged) {
  std::string payload = "^XA^FO20,20^FDKeldra^FS^XZ\r\n";
  for (int i = 0; i < 256; ++i) payload.push_back(static_cast<char>(i));
  const Reply reply = run_command("send_raw_queue",
                                  boost::json::object{{"printerName", "Label_Test"}, {"payload", byte_array(payload)}});
  const std::string job = job_id(reply, "Label_Test");
  ASSERT_EQ(job.find('<'), std::string::npos) << job;
  EXPECT_TRUE(captured("Label_Test", job).first == payload);
}

TEST_F(RealCups, UnknownQueueAnswersWhatLpSays) {
  const Reply reply = run_command("print_pdf", json(R"({"printerName":"Nessuna","pdf":[37],"copies":1,"title":"x"})"));
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.error.rfind("lp: ", 0), 0u) << reply.error;
  EXPECT_EQ(reply.error, trim_space(reply.error));
}

TEST_F(RealCups, ListsQueuesAndTheDefault) {
  ASSERT_TRUE(run_program({kLpadmin, "-d", "Label_Test"}).succeeded);
  const Reply reply = run_command("list_system_printers", nullptr);
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(boost::json::serialize(reply.value),
            R"([{"name":"Keldra_Test","is_default":false},{"name":"Label_Test","is_default":true}])");
}

}  // namespace
}  // namespace keldra::shell
