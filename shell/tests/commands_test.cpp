// The command table without a window: argument decoding, lp/lpstat against fake programs on the
// search path, raw TCP against loopback listeners, the widget hand-off files.
#include "commands.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>

#include "support.hpp"

namespace keldra::shell {
namespace {

using namespace keldra::shell::testing;
namespace fs = std::filesystem;

// Bytes become a JSON array of numbers 0 to 255; going through unsigned char keeps bytes above 127
// from turning negative.
boost::json::array byte_array(const std::string& bytes) {
  boost::json::array a;
  for (unsigned char c : bytes) a.push_back(c);
  return a;
}

// Every byte value once, NUL and non-UTF-8 bytes included, so the written files are checked byte
// for byte.
std::string all_byte_values() {
  std::string s;
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}

// A success is turned into a marked "<ok: …>" text, so a comparison against an expected error
// shows what actually came back instead of an empty string.
std::string error_of(const Reply& r) { return r.ok ? "<ok: " + boost::json::serialize(r.value) + ">" : r.error; }
// Text values come back unquoted, anything else serialized: a null reply reads "null", a list of
// printers reads as its JSON.
std::string text_of(const Reply& r) {
  if (!r.ok) return "<error: " + r.error + ">";
  return r.value.is_string() ? std::string(r.value.get_string()) : boost::json::serialize(r.value);
}

struct DecodingCase {
  const char* command;
  const char* args;
  const char* error;
};

class ArgumentDecoding : public ::testing::TestWithParam<DecodingCase> {};

// The fake lp leaves a "ran" file behind; a refusal has to come from decoding alone, before the
// print folder is made or lp is started.
TEST_P(ArgumentDecoding, RefusesBeforeRunningWithTheExactText) {
  TempDir dir;
  // Any lp run would leave this file behind.
  write_script(dir / "bin/lp", "#!/bin/sh\ntouch " + (dir / "ran").string() + "\n");
  ScopedEnv path("PATH", (dir / "bin").string());
  ScopedEnv tmp("TMPDIR", dir.path().string());

  const auto& c = GetParam();
  EXPECT_EQ(error_of(run_command(c.command, json(c.args))), c.error);
  EXPECT_FALSE(fs::exists(dir / "ran"));
  EXPECT_FALSE(fs::exists(dir / "keldra-print"));
}

// Every error has the form "invalid args `key` for command `name`: reason", naming the first
// argument that fails; an unknown command answers a text of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentDecoding,
    ::testing::Values(
        DecodingCase{"print_pdf", R"({"pdf":[],"copies":1,"title":""})",
                     "invalid args `printerName` for command `print_pdf`: command print_pdf missing required key "
                     "printerName"},
        // Not an object at all: every argument is missing, the first declared one is named.
        DecodingCase{"send_raw_queue", "null",
                     "invalid args `printerName` for command `send_raw_queue`: command send_raw_queue missing "
                     "required key printerName"},
        DecodingCase{"print_pdf", R"({"printerName":"","pdf":[],"copies":-1,"title":""})",
                     "invalid args `copies` for command `print_pdf`: expected an unsigned 32-bit integer, got -1"},
        DecodingCase{"print_pdf", R"({"printerName":"","pdf":[],"copies":1.5,"title":""})",
                     "invalid args `copies` for command `print_pdf`: expected an unsigned 32-bit integer, got 1.5"},
        DecodingCase{"print_pdf", R"({"printerName":"","pdf":[],"copies":4294967296,"title":""})",
                     "invalid args `copies` for command `print_pdf`: expected an unsigned 32-bit integer, got "
                     "4294967296"},
        DecodingCase{"print_pdf", R"({"printerName":"","pdf":[],"copies":"2","title":""})",
                     "invalid args `copies` for command `print_pdf`: expected an unsigned 32-bit integer, got a text"},
        DecodingCase{"print_pdf", R"({"printerName":"","pdf":[1,256],"copies":1,"title":""})",
                     "invalid args `pdf` for command `print_pdf`: expected an array of bytes (0 to 255), element 1 "
                     "is 256"},
        DecodingCase{"print_pdf", R"({"printerName":"","pdf":"JVBERi0=","copies":1,"title":""})",
                     "invalid args `pdf` for command `print_pdf`: expected an array of bytes, got a text"},
        DecodingCase{"print_pdf", R"({"printerName":"","pdf":[],"copies":1,"title":null})",
                     "invalid args `title` for command `print_pdf`: expected a text, got null"},
        DecodingCase{"send_raw_tcp", R"({"host":"127.0.0.1","port":65536,"payload":[],"timeoutS":1})",
                     "invalid args `port` for command `send_raw_tcp`: expected an unsigned 16-bit integer (0 to "
                     "65535), got 65536"},
        DecodingCase{"send_raw_tcp", R"({"host":"127.0.0.1","port":9100,"payload":[],"timeoutS":-3})",
                     "invalid args `timeoutS` for command `send_raw_tcp`: expected an unsigned 64-bit integer, got -3"},
        DecodingCase{"send_raw_tcp", R"({"host":"127.0.0.1","port":9100,"payload":[]})",
                     "invalid args `timeoutS` for command `send_raw_tcp`: command send_raw_tcp missing required key "
                     "timeoutS"},
        DecodingCase{"widget_config", R"({"config":"x"})",
                     "invalid args `config` for command `widget_config`: expected an object or null, got a text"},
        DecodingCase{"widget_config", R"({"config":{"server_url":"http://s","terminal_id":"T","username":"u"}})",
                     "invalid args `config` for command `widget_config`: missing field `token`"},
        DecodingCase{"print_pdf_now", "{}", "comando sconosciuto: print_pdf_now"}));

class CupsPrograms : public ::testing::Test {
 protected:
  // PATH holds only the fake bin folder so no real lp or lpstat is ever run, TMPDIR puts the print
  // folder under this test's directory, and FAKE_LP_FAIL is cleared so that an inherited value
  // cannot make the fake lp fail. The script calls /bin/cat by full path because PATH finds
  // nothing else.
  CupsPrograms()
      : path_("PATH", (dir_ / "bin").string()),
        tmp_("TMPDIR", (dir_ / "tmp").string()),
        fail_("FAKE_LP_FAIL", std::nullopt) {
    // Records each argument NUL-terminated (empty ones included), keeps a copy of the file it was
    // given (the last argument) and answers as CUPS does.
    write_script(dir_ / "bin/lp", "#!/bin/sh\n: > " + log() + "\nfor a in \"$@\"; do printf '%s\\0' \"$a\" >> " +
                                      log() + "; last=\"$a\"; done\n/bin/cat \"$last\" > " + handed() +
                                      "\n"
                                      "if [ -n \"$FAKE_LP_FAIL\" ]; then printf '\\n  %s \\n' \"$FAKE_LP_FAIL\" >&2; "
                                      "exit 1; fi\n"
                                      "printf '  request id is Office-42 (1 file(s))\\n\\n'\n");
  }

  // Where the fake lp records its arguments, and where it copies the file it was handed.
  std::string log() const { return (dir_ / "lp-args").string(); }
  std::string handed() const { return (dir_ / "lp-file").string(); }
  // The record is NUL-terminated, so getline yields no empty entry after the last argument, while
  // an empty argument in between, such as a title of "", stays as an empty string.
  std::vector<std::string> lp_args() const {
    std::vector<std::string> out;
    std::istringstream in(read_file(dir_ / "lp-args"));
    for (std::string a; std::getline(in, a, '\0');) out.push_back(a);
    return out;
  }
  // The same place the shell derives from TMPDIR.
  fs::path print_folder() const { return dir_ / "tmp/keldra-print"; }

  // The same clock the shell stamps file names with, so two readings taken around a command
  // bracket the stamp.
  static long long millis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  // The file lp was given: "{stem}-{millis}{suffix}" in the print folder, written between the two times.
  void expect_print_file(const std::string& path, const std::string& stem, const std::string& suffix, long long before,
                         long long after, const std::string& content) {
    // The name must split as stem, "-", digits, suffix: "label-1714650000123.prn" with stem
    // "label" and suffix ".prn" leaves the digits "1714650000123".
    const fs::path file(path);
    EXPECT_EQ(file.parent_path(), print_folder());
    const std::string name = file.filename().string();
    // At least one character must remain for the digits, otherwise the substr below would take a
    // negative length.
    ASSERT_GT(name.size(), stem.size() + 1 + suffix.size()) << name;
    EXPECT_EQ(name.substr(0, stem.size() + 1), stem + "-") << name;
    EXPECT_EQ(name.substr(name.size() - suffix.size()), suffix) << name;
    const std::string digits = name.substr(stem.size() + 1, name.size() - stem.size() - 1 - suffix.size());
    ASSERT_TRUE(!digits.empty() && std::all_of(digits.begin(), digits.end(), ::isdigit)) << name;
    EXPECT_GE(std::stoll(digits), before);
    EXPECT_LE(std::stoll(digits), after);
    // The fake lp copied the file before returning, so the content can be checked although the
    // file itself is gone.
    EXPECT_EQ(read_file(handed()), content);
    // Gone once lp has returned: CUPS holds its own copy by then.
    EXPECT_FALSE(fs::exists(file)) << name;
  }

  TempDir dir_;
  ScopedEnv path_, tmp_, fail_;
};

// copies is a plain int so that 0 can be passed; stem is the expected start of the file name.
struct PrintCase {
  std::string printer;
  int copies;
  std::string title;
  std::vector<std::string> options;  // lp's arguments before the file
  std::string stem;
};

class PrintPdf : public CupsPrograms, public ::testing::WithParamInterface<PrintCase> {};

// The extra "unused" key checks that arguments the command does not know are ignored.
TEST_P(PrintPdf, RunsLpWithQueueCopiesTitleAndTheWrittenFile) {
  const auto& c = GetParam();
  const std::string pdf = "%PDF-1.7\n" + all_byte_values();
  boost::json::object args{{"printerName", c.printer},
                           {"pdf", byte_array(pdf)},
                           {"copies", c.copies},
                           {"title", c.title},
                           {"unused", "ignored"}};

  const long long before = millis();
  const Reply reply = run_command("print_pdf", args);
  const long long after = millis();

  EXPECT_EQ(text_of(reply), "request id is Office-42 (1 file(s))");
  auto args_seen = lp_args();
  // The file is always lp's last argument; everything before it must match the options exactly, in
  // order.
  ASSERT_EQ(args_seen.size(), c.options.size() + 1);
  EXPECT_EQ(std::vector(args_seen.begin(), args_seen.end() - 1), c.options);
  expect_print_file(args_seen.back(), c.stem, ".pdf", before, after, pdf);
}

// "Ordine 12/2024 (bozza)" keeps only letters and digits, giving "Ordine122024bozza"; 400 one-byte
// letters are cut at 120 bytes, and a title with nothing left falls back to "stampa".
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintPdf,
    ::testing::Values(
        // No queue: no -d, CUPS picks its default. 0 copies means 1. The title goes to -t unchanged.
        PrintCase{"", 0, "Ordine 12/2024 (bozza)", {"-n", "1", "-t", "Ordine 12/2024 (bozza)"}, "Ordine122024bozza"},
        PrintCase{"Office", 3, "", {"-d", "Office", "-n", "3", "-t", ""}, "stampa"},
        // A title of separators alone cannot climb out of the folder: nothing of it is left.
        PrintCase{"Office", 1, "../../.. /", {"-d", "Office", "-n", "1", "-t", "../../.. /"}, "stampa"},
        // Letters and digits of any script stay; symbols and punctuation go.
        PrintCase{"Office",
                  2,
                  "Fattura n° 5 — Città_Δ 日本-x",
                  {"-d", "Office", "-n", "2", "-t", "Fattura n° 5 — Città_Δ 日本-x"},
                  "Fatturan5Città_Δ日本-x"},
        // A queue name that looks like an option is still only the value of -d.
        PrintCase{"-o", 1, "x", {"-d", "-o", "-n", "1", "-t", "x"}, "x"},
        // The name is capped so that the file name stays within the system's limit.
        PrintCase{"Office",
                  1,
                  std::string(400, 'a'),
                  {"-d", "Office", "-n", "1", "-t", std::string(400, 'a')},
                  std::string(120, 'a')}));

// The fake lp prints the message with a blank line and spaces around it on standard error and
// exits 1; the reply is that text trimmed. The second command's payload [94,88,65] is "^XA", so
// finding it in the handed copy shows lp did run again, and the empty folder shows both files were
// removed after a failure.
TEST_F(CupsPrograms, LpFailureAnswersItsStandardErrorTrimmedAndRemovesTheFile) {
  ScopedEnv fail("FAKE_LP_FAIL", "lp: The printer or class does not exist.");
  EXPECT_EQ(error_of(run_command("print_pdf", json(R"({"printerName":"Nope","pdf":[37],"copies":1,"title":"t"})"))),
            "lp: The printer or class does not exist.");
  EXPECT_EQ(error_of(run_command("send_raw_queue", json(R"({"printerName":"Nope","payload":[94,88,65]})"))),
            "lp: The printer or class does not exist.");
  // A failed print leaves nothing behind either.
  EXPECT_EQ(read_file(handed()), "^XA");
  EXPECT_TRUE(fs::is_empty(print_folder()));
}

// An empty queue name is still passed as the value of -d: unlike print_pdf, send_raw_queue never
// leaves -d out.
TEST_F(CupsPrograms, SendRawQueueAlwaysNamesTheQueueAndAsksForRaw) {
  const std::string payload = "^XA^FDKeldra^FS^XZ" + all_byte_values();
  const long long before = millis();
  const Reply reply =
      run_command("send_raw_queue", boost::json::object{{"printerName", ""}, {"payload", byte_array(payload)}});
  const long long after = millis();

  EXPECT_EQ(text_of(reply), "request id is Office-42 (1 file(s))");
  auto args_seen = lp_args();
  ASSERT_EQ(args_seen.size(), 5u);
  EXPECT_EQ(std::vector(args_seen.begin(), args_seen.end() - 1), (std::vector<std::string>{"-d", "", "-o", "raw"}));
  expect_print_file(args_seen.back(), "label", ".prn", before, after, payload);
}

// With lp removed the spawn fails with ENOENT and its text is answered; lpstat is not in the fake
// folder at all, so the first lpstat run already fails.
TEST_F(CupsPrograms, MissingProgramsAreReportedWithTheSystemReason) {
  fs::remove(dir_ / "bin/lp");
  const std::string reason = std::strerror(ENOENT);
  EXPECT_EQ(error_of(run_command("print_pdf", json(R"({"printerName":"","pdf":[1],"copies":1,"title":"t"})"))),
            "comando lp non disponibile (CUPS): " + reason);
  EXPECT_EQ(error_of(run_command("send_raw_queue", json(R"({"printerName":"L","payload":[1]})"))),
            "comando lp non disponibile (CUPS): " + reason);
  EXPECT_EQ(error_of(run_command("list_system_printers", json("{}"))), "lpstat non disponibile (CUPS): " + reason);
}

// The print folder lives in a directory every user can write into.
TEST_F(CupsPrograms, PrintFolderThatIsNotOursIsRefusedAndNothingIsWritten) {
  const auto pdf_args = json(R"({"printerName":"","pdf":[1],"copies":1,"title":"t"})");
  const auto raw_args = json(R"({"printerName":"L","payload":[1]})");

  // TMPDIR names a file: the folder cannot be made, the system's reason alone is answered.
  {
    write_file(dir_ / "plain-file", "x");
    // TMPDIR names a regular file, so the print folder cannot be made; the reply must carry
    // ENOTDIR's text and none of the write-failure wording, showing the refusal came before any
    // file was written.
    ScopedEnv tmp("TMPDIR", (dir_ / "plain-file").string());
    for (const auto& [command, args] : {std::pair{"print_pdf", pdf_args}, std::pair{"send_raw_queue", raw_args}}) {
      const Reply reply = run_command(command, args);
      ASSERT_FALSE(reply.ok) << command;
      EXPECT_EQ(reply.error.find("impossibile"), std::string::npos) << reply.error;
      EXPECT_NE(reply.error.find(std::strerror(ENOTDIR)), std::string::npos) << reply.error;
    }
  }
  // The folder is a link to somewhere else.
  fs::create_directories(dir_ / "elsewhere");
  fs::create_directories(dir_ / "tmp");
  // The print folder is a link to another directory: lstat sees a link and not a directory, so
  // both commands refuse and nothing lands in the link's target.
  fs::create_directory_symlink(dir_ / "elsewhere", print_folder());
  EXPECT_FALSE(run_command("print_pdf", pdf_args).ok);
  EXPECT_FALSE(run_command("send_raw_queue", raw_args).ok);
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
  // The folder belongs to another user (only root can arrange that).
  if (::geteuid() == 0) {
    fs::remove(print_folder());
    fs::create_directory(print_folder());
    // A folder owned by another uid is refused with its path named, and nothing is written into
    // it.
    ASSERT_EQ(::chown(print_folder().c_str(), 65534, 65534), 0);
    EXPECT_EQ(error_of(run_command("print_pdf", pdf_args)), print_folder().string() + " appartiene a un altro utente");
    EXPECT_TRUE(fs::is_empty(print_folder()));
  }
  // Across all the refusals above lp never ran, since a run would have created its argument
  // record.
  EXPECT_FALSE(fs::exists(dir_ / "lp-args"));
}

// accepting and destination are what the fake lpstat prints for -a and for -d; expected is the
// serialized reply.
struct LpstatCase {
  const char* name;
  std::string accepting;    // what lpstat -a prints
  std::string destination;  // what lpstat -d prints
  const char* expected;
};

class ListSystemPrinters : public CupsPrograms, public ::testing::WithParamInterface<LpstatCase> {};

// The fake lpstat prints the file for its first argument and always exits 1, so a reply built from
// its output shows the exit status is ignored.
TEST_P(ListSystemPrinters, ReadsQueuesAndTheDefault) {
  const auto& c = GetParam();
  write_file(dir_ / "a.txt", c.accepting);
  write_file(dir_ / "d.txt", c.destination);
  // Exits non-zero like lpstat does when a queue is missing: the status is not looked at.
  write_script(dir_ / "bin/lpstat", "#!/bin/sh\ncase \"$1\" in -a) cat " + (dir_ / "a.txt").string() + " ;; -d) cat " +
                                        (dir_ / "d.txt").string() + " ;; esac\nexit 1\n");
  // cat lives outside the fake folder.
  ScopedEnv path("PATH", (dir_ / "bin").string() + ":/usr/bin:/bin");
  EXPECT_EQ(text_of(run_command("list_system_printers", json("{}"))), c.expected);
}

// Blank and space-only lines are skipped, a leading tab is trimmed, "\r" ends a name, and repeated
// queues stay repeated. A -d line without a colon gives no default, and the default is matched
// exactly and case-sensitively, so neither "Office2" nor "office" matches "Office".
INSTANTIATE_TEST_SUITE_P(
    Cases, ListSystemPrinters,
    ::testing::Values(
        LpstatCase{"BlankLinesAndNoDefault",
                   "Office accepting requests since Mon 01 Jan 2024\n\n   \nLabel_1 accepting requests\r\n"
                   "\tOffice accepting requests\n",
                   "no system default destination\n",
                   R"([{"name":"Office","is_default":false},{"name":"Label_1","is_default":false},)"
                   R"({"name":"Office","is_default":false}])"},
        LpstatCase{"DefaultOffice", "Label_1 accepting requests\nOffice accepting requests\n",
                   "system default destination: Office\n",
                   R"([{"name":"Label_1","is_default":false},{"name":"Office","is_default":true}])"},
        LpstatCase{"DefaultMatchedExactly", "Office2 accepting\noffice accepting\n",
                   "system default destination: Office\n",
                   R"([{"name":"Office2","is_default":false},{"name":"office","is_default":false}])"},
        LpstatCase{"NoQueues", "", "", "[]"}),
    [](const auto& info) { return std::string(info.param.name); });

// Binds to port 0 on loopback, so the system picks a free port, which getsockname then reads back.
class Listener {
 public:
  explicit Listener(int family = AF_INET, int backlog = 8) {
    fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage a{};
    socklen_t len;
    if (family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&a);
      in->sin_family = AF_INET;
      in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof(sockaddr_in);
    } else {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&a);
      in6->sin6_family = AF_INET6;
      in6->sin6_addr = in6addr_loopback;
      len = sizeof(sockaddr_in6);
    }
    // ok_ is false if any step fails, and the port then stays 0.
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) == 0 && ::listen(fd_, backlog) == 0;
    if (ok_) {
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
      port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&a)->sin_port
                                      : reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
    }
  }
  // The reader thread is joined before the listening socket is closed, since the thread may still
  // be using it.
  ~Listener() {
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
  }

  bool ok() const { return ok_; }
  int fd() const { return fd_; }
  int port() const { return port_; }

  // Accepts one connection on a thread and reads it to the end.
  void read_one() {
    reader_ = std::thread([this] {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      accepted_ = true;
      char buf[65536];
      // Reads until the sender closes its end, when read returns 0, or until an error.
      for (ssize_t n; (n = ::read(c, buf, sizeof buf)) > 0;) received_.append(buf, static_cast<std::size_t>(n));
      ::close(c);
    });
  }
  // Accepts one connection and resets it once the first bytes have arrived (the sender is then
  // past its connection and in the middle of sending).
  void hang_up_one() {
    reader_ = std::thread([this] {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      (void)!::read(c, buf, sizeof buf);
      // Lingering with a zero time makes close send a reset instead of an orderly end, so the
      // sender's next send fails rather than succeeding into the void.
      linger l{1, 0};
      ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      ::close(c);
    });
  }
  // Joining first means the thread has finished, so the received bytes are complete and visible to
  // this thread.
  const std::string& received() {
    if (reader_.joinable()) reader_.join();
    return received_;
  }
  // Joining first, as received() does, before the flag is read.
  bool accepted() {
    if (reader_.joinable()) reader_.join();
    return accepted_;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  bool ok_ = false;
  bool accepted_ = false;
  std::string received_;
  std::thread reader_;
};

// No settings are changed here, so the port and address checks apply as they stand.
Reply send_tcp(const std::string& host, int port, const std::string& payload, int timeout_s) {
  return run_command(
      "send_raw_tcp",
      boost::json::object{{"host", host}, {"port", port}, {"payload", byte_array(payload)}, {"timeoutS", timeout_s}});
}

// The loopback listeners stand in for label printers: allowed as the print-flow test allows its own.
Reply send_to_listener(const std::string& host, int port, const std::string& payload, int timeout_s) {
  // Loopback is allowed and the listener's system-picked port is added, since otherwise neither
  // check would let the connection through.
  ScopedEnv local("KELDRA_LABEL_PRINTER_LOCAL_HOSTS", "true");
  ScopedEnv ports("KELDRA_LABEL_PRINTER_PORTS", std::to_string(port));
  return send_tcp(host, port, payload, timeout_s);
}

// Whether a connection is waiting to be accepted: a refused send must not have tried one.
bool connection_waiting(const Listener& listener) {
  // A listening socket becomes readable when a finished connection waits to be accepted; 200 ms is
  // how long one is waited for.
  pollfd p{listener.fd(), POLLIN, 0};
  return ::poll(&p, 1, 200) > 0;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(SendRawTcp, DeliversEveryByteAndCountsThem) {
  Listener listener;
  ASSERT_TRUE(listener.ok());
  listener.read_one();
  // Large enough to need several sends.
  std::string payload;
  // Three million bytes of a repeating pattern, well beyond what one send takes, compared whole on
  // the other side.
  for (int i = 0; i < 3'000'000; ++i) payload.push_back(static_cast<char>(i * 7));
  EXPECT_EQ(text_of(send_to_listener("127.0.0.1", listener.port(), payload, 5)),
            "3000000 byte inviati a 127.0.0.1:" + std::to_string(listener.port()));
  EXPECT_TRUE(listener.received() == payload);
}

// With nothing to send the loop is skipped, yet the connection is still made and the count is 0.
TEST(SendRawTcp, EmptyPayloadConnectsAndCountsZero) {
  Listener listener;
  ASSERT_TRUE(listener.ok());
  listener.read_one();
  EXPECT_EQ(text_of(send_to_listener("127.0.0.1", listener.port(), "", 5)),
            "0 byte inviati a 127.0.0.1:" + std::to_string(listener.port()));
  EXPECT_TRUE(listener.accepted());
  EXPECT_EQ(listener.received(), "");
}

// The brackets select a numeric IPv6 look-up; the reply repeats the host as given, brackets
// included.
TEST(SendRawTcp, BracketedIpv6Literal) {
  Listener listener(AF_INET6);
  if (!listener.ok()) GTEST_SKIP() << "no IPv6 loopback here";
  listener.read_one();
  EXPECT_EQ(text_of(send_to_listener("[::1]", listener.port(), "^XA^XZ", 5)),
            "6 byte inviati a [::1]:" + std::to_string(listener.port()));
  EXPECT_EQ(listener.received(), "^XA^XZ");
}

// Nobody listens, so the connection is refused at once and the reply comes well inside the
// 5-second time-out.
TEST(SendRawTcp, ClosedPortFailsAtOnce) {
  int port;
  {
    Listener gone;  // bound, then closed: nobody listens on that port any more
    ASSERT_TRUE(gone.ok());
    port = gone.port();
  }
  const auto start = std::chrono::steady_clock::now();
  // The reason alone: the job log never learns which address answered what.
  EXPECT_EQ(error_of(send_to_listener("127.0.0.1", port, "x", 5)),
            std::string("connessione fallita: ") + std::strerror(ECONNREFUSED));
  EXPECT_LT(seconds_since(start), 1.0);
}

// Four non-blocking connections fill the accept queue of a listener with backlog 0, so one more is
// left pending. A timeoutS of 0 is raised to 1 second, so the wait is expected between 0.9 and 3
// seconds before ETIMEDOUT is answered.
TEST(SendRawTcp, ZeroTimeoutWaitsOneSecondForTheConnection) {
  // A listener that never accepts and whose queue is full: further connections go unanswered.
  Listener listener(AF_INET, 0);
  ASSERT_TRUE(listener.ok());
  std::vector<int> fillers;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(listener.port()));
  for (int i = 0; i < 4; ++i) {
    const int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(f);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(error_of(send_to_listener("127.0.0.1", listener.port(), "x", 0)),
            std::string("connessione fallita: ") + std::strerror(ETIMEDOUT));
  const double waited = seconds_since(start);
  EXPECT_GE(waited, 0.9);
  EXPECT_LT(waited, 3.0);
  for (int f : fillers) ::close(f);
}

TEST(SendRawTcp, PeerThatHangsUpIsAnErrorNotASignal) {
  Listener listener;
  ASSERT_TRUE(listener.ok());
  listener.hang_up_one();
  // Eight MiB cannot all fit in the socket buffers, so the sender is still sending when the reset
  // arrives, and the failure must come back as a reply instead of a SIGPIPE.
  const Reply reply = send_to_listener("127.0.0.1", listener.port(), std::string(8 << 20, 'x'), 5);
  // Still here: no SIGPIPE.
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.error.rfind("invio fallito: ", 0), 0u) << reply.error;
}

TEST(SendRawTcp, UnresolvableHost) {
  // Port 9100 is a built-in label port, so the empty host fails at the look-up and not at the port
  // check.
  const Reply reply = send_tcp("", 9100, "x", 1);
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.error.rfind("indirizzo non valido: ", 0), 0u) << reply.error;
}

// A setting of nullopt leaves the ports variable unset.
struct PortSetting {
  const char* name;
  std::optional<std::string> setting;  // "{p}" stands for the listener's port
  bool allowed;
};

class LabelPorts : public ::testing::TestWithParam<PortSetting> {};

// The listener's port is never a label printer's: only the setting can allow it.
TEST_P(LabelPorts, OnlyTheBuiltInPortsAndThoseOfTheSettingAreReached) {
  Listener listener;
  ASSERT_TRUE(listener.ok());
  const int port = listener.port();
  std::optional<std::string> setting = GetParam().setting;
  // The marks become numbers: with the listener on 40000, "7000,{p-1}-{p+1}" becomes
  // "7000,39999-40001".
  for (const auto& [mark, value] : {std::pair{std::string("{p}"), port}, std::pair{std::string("{p-1}"), port - 1},
                                    std::pair{std::string("{p+1}"), port + 1}}) {
    for (std::size_t at; setting && (at = setting->find(mark)) != std::string::npos;) {
      setting->replace(at, mark.size(), std::to_string(value));
    }
  }
  ScopedEnv local("KELDRA_LABEL_PRINTER_LOCAL_HOSTS", "true");
  ScopedEnv ports("KELDRA_LABEL_PRINTER_PORTS", setting);
  if (GetParam().allowed) {
    listener.read_one();
    EXPECT_EQ(text_of(send_tcp("127.0.0.1", port, "^XA", 5)), "3 byte inviati a 127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(listener.received(), "^XA");
  } else {
    EXPECT_EQ(error_of(send_tcp("127.0.0.1", port, "^XA", 5)),
              "porta " + std::to_string(port) + " non consentita per le stampanti di etichette");
    EXPECT_FALSE(connection_waiting(listener));
  }
}

// In " x, 80-, {p} ," the "x" reads as 0, "80-" has an empty upper end that reads as 0, below 80,
// and the trailing empty entry is skipped, so only the trimmed port allows it; "{p}x" is not all
// digits and allows nothing.
INSTANTIATE_TEST_SUITE_P(Cases, LabelPorts,
                         ::testing::Values(PortSetting{"NoSetting", std::nullopt, false},
                                           PortSetting{"OtherPorts", "22, 9200-9209", false},
                                           PortSetting{"ThePort", "{p}", true},
                                           PortSetting{"ARange", "7000,{p-1}-{p+1}", true},
                                           PortSetting{"SpacesAndJunkAround", " x, 80-, {p} ,", true},
                                           PortSetting{"DescendingRangeAllowsNothing", "{p+1}-{p-1}", false},
                                           PortSetting{"NotANumber", "{p}x", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// 9110 lies just past the 9100–9109 range. A .invalid name never resolves, so answering the port
// error proves the port is checked before any look-up.
TEST(SendRawTcp, WellKnownPortsAreRefusedBeforeAnyLookUp) {
  // 22 and 80 are what a probe would try; a name that does not resolve shows no look-up was made.
  for (const int port : {22, 80, 443, 0, 9110}) {
    EXPECT_EQ(error_of(send_tcp("does-not-exist.invalid", port, "GET / HTTP/1.0\r\n\r\n", 1)),
              "porta " + std::to_string(port) + " non consentita per le stampanti di etichette");
  }
}

// Each host would reach this terminal itself, a neighbour without a network address, or a group.
TEST(SendRawTcp, LocalLinkLocalAndMulticastHostsAreRefused) {
  ScopedEnv local("KELDRA_LABEL_PRINTER_LOCAL_HOSTS", std::nullopt);
  const std::string refused = "indirizzo non consentito per le stampanti di etichette";
  for (const char* host :
       {"127.0.0.1", "127.1", "localhost", "0.0.0.0", "[::1]", "[::]", "[::ffff:127.0.0.1]", "169.254.10.20",
        "[fe80::1]", "224.0.0.1", "239.255.255.250", "[ff02::1]", "255.255.255.255"}) {
    EXPECT_EQ(error_of(send_tcp(host, 9100, "^XA", 1)), refused) << host;
  }
  // Allowed, loopback is reached (nobody listens on 9100 here, or a printer does); a group never.
  ScopedEnv allowed("KELDRA_LABEL_PRINTER_LOCAL_HOSTS", "true");
  // With local hosts allowed, loopback passes the address check, so any error left comes from the
  // connection itself.
  EXPECT_NE(error_of(send_tcp("127.0.0.1", 9100, "", 1)), refused);
  EXPECT_EQ(error_of(send_tcp("224.0.0.1", 9100, "^XA", 1)), refused);
}

TEST(Identity, VersionAndTerminalName) {
  EXPECT_EQ(text_of(run_command("client_version", nullptr)), "1.0.7");
  utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  std::string upper = names.nodename;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The terminal id is the host's node name in upper case.
  EXPECT_EQ(text_of(run_command("default_terminal_id", json("{}"))), upper);
}

class Widget : public ::testing::Test {
 protected:
  // XDG_DATA_HOME points at the temporary directory, so the widget folder is made under it.
  Widget() : data_("XDG_DATA_HOME", dir_.path().string()) {}
  fs::path folder() const { return dir_ / "it.keldra.desktop"; }
  TempDir dir_;
  ScopedEnv data_;
};

TEST_F(Widget, ConfigIsWrittenCompactInOrderAndRemovedWithNull) {
  const auto config = json(
      R"({"config":{"username":"mario","token":"t0k","terminal_id":"BANCO-1","server_url":"http://s:8080","x":1}})");
  EXPECT_EQ(text_of(run_command("widget_config", config)), "null");
  EXPECT_EQ(read_file(folder() / "widget.json"),
            R"({"server_url":"http://s:8080","token":"t0k","terminal_id":"BANCO-1","username":"mario"})");
  EXPECT_FALSE(fs::exists(folder() / "widget.tmp"));
  // It carries a session token.
  EXPECT_EQ(fs::status(folder() / "widget.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  EXPECT_EQ(text_of(run_command("widget_config", json(R"({"config":null})"))), "null");
  EXPECT_FALSE(fs::exists(folder() / "widget.json"));
  EXPECT_EQ(text_of(run_command("widget_config", json("{}"))), "null");
}

TEST_F(Widget, ConfigFolderThatCannotBeMade) {
  // A regular file where the folder should be makes the folder impossible to create, and the reply
  // begins "cartella dati: ".
  write_file(dir_ / "it.keldra.desktop", "a file where the folder should be");
  const Reply reply = run_command("widget_config", json(R"({"config":null})"));
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.error.rfind("cartella dati: ", 0), 0u) << reply.error;
}

// The action is handed back once and its file deleted, so the next call answers null; text that is
// not JSON answers null too and is deleted all the same.
TEST_F(Widget, ActionIsTakenOnce) {
  write_file(folder() / "widget_action.json",
             R"({"action":"open_event","event_id":7,"occurrence_start":null,"date":"2024-05-02"})");
  EXPECT_EQ(text_of(run_command("widget_take_action", nullptr)),
            R"({"action":"open_event","event_id":7,"occurrence_start":null,"date":"2024-05-02"})");
  EXPECT_FALSE(fs::exists(folder() / "widget_action.json"));
  EXPECT_EQ(text_of(run_command("widget_take_action", nullptr)), "null");

  // Text that is not JSON is null too, and is gone afterwards.
  write_file(folder() / "widget_action.json", "{not json");
  EXPECT_EQ(text_of(run_command("widget_take_action", nullptr)), "null");
  EXPECT_FALSE(fs::exists(folder() / "widget_action.json"));
}

}  // namespace
}  // namespace keldra::shell
