// Printing from the desktop client, end to end: the test build of the shell signs in to a real
// server through the sign-in view, opens an asset and presses the print and label buttons. The PDF
// goes through lp to a private CUPS queue that captures it, the label payload over TCP to a
// loopback listener standing in for the label printer, and the server keeps the jobs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <mutex>
#include <random>
#include <thread>

#include "child_process.hpp"
#include "private_cups.hpp"
#include "support.hpp"

namespace keldra::shell {
namespace {

using namespace keldra::shell::testing;
namespace fs = std::filesystem;

// This user is created by the server CLI in SetUpTestSuite. Its name is substituted into the
// script and checked on the recorded jobs.
constexpr const char* kUser = "stampa";

// Runs in the page as the body of an async function once the interface has loaded.
constexpr const char* kFlowScript = R"JS(
const SERVER = 'SERVER_URL';
const USER = 'USER_NAME';
const PASSWORD = 'USER_PASSWORD';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const waitFor = async (what, find, ms = 30000) => {
  const end = Date.now() + ms;
  for (;;) {
    const found = find();
    if (found) return found;
    if (Date.now() > end) throw new Error(`${what} not shown; the page says: ${document.body.innerText.slice(0, 1500)}`);
    await sleep(50);
  }
};
const byText = (selector, text, root = document) =>
  [...root.querySelectorAll(selector)].find((e) => e.textContent.trim() === text);
const startingWith = (selector, text, root = document) =>
  [...root.querySelectorAll(selector)].find((e) => e.textContent.trim().startsWith(text));
const labelled = (text) => {
  const label = [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === text);
  if (!label) return null;
  return label.htmlFor ? document.getElementById(label.htmlFor) : label.querySelector('input, select, textarea');
};
// React listens to the native value setter followed by an input event, as typing does.
const type = (input, value) => {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
};
const api = async (token, method, path, body) => {
  const headers = { 'Content-Type': 'application/json', 'X-Terminal-Id': 'PROBE' };
  if (token) headers.Authorization = `Bearer ${token}`;
  const reply = await fetch(`${SERVER}/api${path}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await reply.text();
  if (!reply.ok) throw new Error(`${method} ${path}: ${reply.status} ${text}`);
  return text ? JSON.parse(text) : null;
};

// What an administrator would have registered: a PDF printer on the CUPS queue, a network label
// printer with a template of one text field.
const { token } = await api(null, 'POST', '/auth/login',
  { username: USER, password: PASSWORD, otp: '', terminal_id: 'PROBE', client_kind: 'DESKTOP' });
const template = await api(token, 'POST', '/printing/templates', { nome: 'Asset', source_kind: 'asset' });
await api(token, 'POST', `/printing/templates/${template.template.id}/fields`, {
  field_type: 'TEXT', source: 'code', text_template: '', x: 40, y: 10, width: 24, height: 24,
  max_length: 20, bold: false, ordine: 1 });
const office = await api(token, 'POST', '/printing/printers', {
  nome: 'Ufficio', backend: 'SYSTEM_PDF', mode: 'QUEUE', printer_name: 'PDF_QUEUE', is_default: true });
const labels = await api(token, 'POST', '/printing/printers', {
  nome: 'Etichettatrice', backend: 'ZEBRA_ZPL', mode: 'TCP', host: '127.0.0.1', port: LABEL_PORT,
  printer_name: 'RAW_QUEUE', label_template_id: template.template.id });
const tree = await api(token, 'GET', '/asset/assets');
const node = tree.find((n) => n.depth === 0);

await waitFor('sign-in view', () => document.querySelector('.gate-card form'));
if (!labelled('Indirizzo del server')) byText('button', 'Impostazioni terminale').click();
type(await waitFor('server address', () => labelled('Indirizzo del server')), SERVER);
type(labelled('Nome del terminale'), 'BANCO-STAMPA');
await waitFor('health line', () => document.querySelector('[data-testid="health-ok"]'));
type(labelled('Utente'), USER);
type(labelled('Password'), PASSWORD);
await sleep(50);
byText('button', 'Accedi').click();
await waitFor('frame', () => document.querySelector('[data-testid="signed-in-user"]'));
byText('button', 'Anagrafica', document.querySelector('nav[aria-label="Moduli"]')).click();
(await waitFor('asset in the tree', () => startingWith('[role="treeitem"]', node.code_text))).click();
const detail = await waitFor('asset detail', () => document.querySelector(`article[aria-label="${node.full_code}"]`));

// Presses a button of the detail; when the print dialog opens, picks the target; returns the
// new message the detail shows (each outcome below reads differently from the one before).
const press = async (button, target) => {
  const before = detail.querySelector('.msg')?.textContent;
  byText('button', button, detail).click();
  let chosen = false;  // one click on the target: a second one would print again
  return await waitFor(`outcome of ${button}`, () => {
    const shown = detail.querySelector('.msg')?.textContent;
    if (shown && shown !== before) return shown;
    const dialog = document.querySelector('[role="dialog"]');
    const choice = target && dialog && startingWith('button', target, dialog);
    if (choice && !chosen) {
      chosen = true;
      choice.click();
    }
    return null;
  });
};

// One PDF target (its queue is registered, the label printer's queue is hidden): no dialog.
const printed = await press('Stampa', null);
const labelled_ = await press('Etichetta', 'Etichettatrice');
// The queue goes away: lp fails and the job ends failed. The queue now shows as a terminal queue,
// so the dialog asks which one.
const current = (await api(token, 'GET', `/printing/printers/${office.id}`));
await api(token, 'PUT', `/printing/printers/${office.id}`, { ...current, printer_name: 'Coda_Inesistente' });
const failed = await press('Stampa', 'Ufficio');

const rendered = await api(token, 'POST', '/printing/labels/render', {
  printer_id: labels.id, source_kind: 'asset', source_id: node.asset.id, data: { code: node.code_text }, copies: 1 });
const jobs = await api(token, 'GET', '/printing/jobs');
return { code: node.code_text, fullCode: node.full_code, printed, labelled: labelled_, failed, payload: rendered.payload,
  jobs: jobs.map((j) => ({ kind: j.kind, status: j.status, message: j.message, title: j.title,
    printer_name: j.printer_name, username: j.username, terminal_id: j.terminal_id })) };
)JS";

// Stands in for the network label printer: keeps what each connection sent.
class LabelPrinter {
 public:
  // Binding the loopback address with port 0 lets the kernel pick a free port, which getsockname
  // reads back below.
  LabelPrinter() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len);
    ::listen(fd_, 4);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Each accepted connection is read until the peer closes it, and its bytes are stored as one
    // entry. A connection that sends nothing still adds an empty entry.
    thread_ = std::thread([this] {
      for (;;) {
        const int c = ::accept(fd_, nullptr, nullptr);
        // The destructor shuts the socket down so that accept fails and the thread returns.
        if (c < 0) return;
        std::string got;
        char buf[4096];
        // Reading ends at end of stream (0) or on an error (negative).
        for (ssize_t n; (n = ::read(c, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
        ::close(c);
        // This lock is shared with received(), which is called from the test thread while this
        // thread may still be appending.
        std::lock_guard lock(mutex_);
        received_.push_back(got);
      }
    });
  }
  // The order matters: shutdown wakes the blocked accept, join waits for the thread to end, and
  // only then is the descriptor closed.
  ~LabelPrinter() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  // A copy is returned under the lock, so the caller never reads the vector while it is being
  // appended to.
  std::vector<std::string> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> received_;
};

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

// The whole flow runs once in SetUpTestSuite. The page's script returns one report object, and
// each test only reads its part of it.
class PrintFlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Xvfb is checked first and then CUPS. The first missing one gives the reason every test is
    // skipped with.
    if (!find_program("Xvfb")) {
      skip_reason_ = "Xvfb is not installed";
      return;
    }
    skip_reason_ = PrivateCups::unavailable();
    if (!skip_reason_.empty()) return;
    // These objects are allocated before anything can fail, so TearDownTestSuite frees whatever
    // exists. The label printer starts listening now because its port goes into the server
    // environment and the script.
    dir_ = new TempDir();
    cups_ = new PrivateCups();
    label_printer_ = new LabelPrinter();
    // If the scheduler does not start, setup_error_ is set and the rest of setup is skipped. SetUp
    // then fails every test on it.
    if (setup_error_ = cups_->start({"PDF_QUEUE", "RAW_QUEUE"}); !setup_error_.empty()) return;

    // The server with its demo company, and a user allowed to register printers and print.
    std::random_device random;
    // Two random_device draws make the admin password. It is also written to a file for the CLI
    // and substituted into the script.
    password_ = "prova-" + std::to_string(random()) + std::to_string(random());
    const fs::path state = dir_->path() / "state";
    fs::create_directories(state);
    // The server listens on port 0 and writes the port it chose to the port file, which is polled
    // below.
    const std::vector<std::string> server_env = {"KELDRA_STATE_DIR=" + state.string(), "KELDRA_LISTEN=127.0.0.1:0",
                                                 "KELDRA_PORT_FILE=" + (state / "port").string(),
                                                 "KELDRA_INITIAL_ADMIN_PASSWORD=" + password_,
                                                 // The label printer is a loopback listener on a free port.
                                                 "KELDRA_LABEL_PRINTER_LOCAL_HOSTS=true",
                                                 "KELDRA_LABEL_PRINTER_PORTS=" + std::to_string(label_printer_->port())};
    server_ = spawn({KELDRA_SERVER_BIN, "serve", "--demo"}, server_env, (dir_->path() / "server.log").string());
    std::string port;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The port file is polled every 50 ms for up to 30 s. Trailing whitespace such as the newline
    // is stripped, so a blank file counts as not yet written.
    while (port.empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      port = read_file(state / "port");
      while (!port.empty() && std::isspace(static_cast<unsigned char>(port.back()))) port.pop_back();
    }
    if (port.empty()) {
      setup_error_ = "the server did not start:\n" + read_file(dir_->path() / "server.log");
      return;
    }
    // The user's password reaches the CLI through a file rather than the command line.
    write_file(dir_->path() / "password", password_);
    std::vector<std::string> add = {
        KELDRA_SERVER_BIN, "user", "add", kUser, "--password-file", (dir_->path() / "password").string()};
    // These permissions cover what the script does: reading assets, creating PDFs and jobs, and
    // registering and updating printers and label templates.
    for (const char* permission :
         {"asset.asset.read", "pdf.document.create", "printing.job.create", "printing.job.read",
          "printing.printer.read", "printing.printer.create", "printing.printer.update", "printing.labeltemplate.read",
          "printing.labeltemplate.create", "printing.labeltemplate.update"}) {
      add.insert(add.end(), {"--permission", permission});
    }
    Child cli = spawn(add, server_env, (dir_->path() / "cli.log").string());
    std::string ignored;
    // The CLI gets up to 20 s. The line read here is discarded, and only the exit status below
    // decides.
    read_line_starting(cli, {}, std::chrono::seconds(20), ignored);
    int status = 0;
    ::waitpid(cli.pid, &status, 0);
    cli.pid = -1;
    cli.stop();
    // Only a normal exit with status 0 counts as success.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      setup_error_ = "user add failed: " + read_file(dir_->path() / "cli.log");
      return;
    }

    const auto display = start_xvfb(xvfb_, dir_->path());
    if (!display) {
      setup_error_ = "Xvfb did not start";
      return;
    }

    // LABEL_PORT sits unquoted in the script, so after substitution it is a JavaScript number,
    // while the other three placeholders sit inside quotes.
    std::string script = kFlowScript;
    replace_all(script, "SERVER_URL", "http://127.0.0.1:" + port);
    replace_all(script, "USER_NAME", kUser);
    replace_all(script, "USER_PASSWORD", password_);
    replace_all(script, "LABEL_PORT", std::to_string(label_printer_->port()));
    // lp and lpstat of the shell talk to the private scheduler.
    auto env = probe_environment(dir_->path(), *display, script);
    // The shell's lp and lpstat reach the private scheduler, so PDF_QUEUE and RAW_QUEUE are the
    // queues the page sees.
    env.push_back("CUPS_SERVER=" + cups_->socket());
    // The label printer is a loopback listener on a free port, which the client refuses by default.
    env.push_back("KELDRA_LABEL_PRINTER_LOCAL_HOSTS=true");
    env.push_back("KELDRA_LABEL_PRINTER_PORTS=" + std::to_string(label_printer_->port()));
    // This runs the test build of the shell, which loads the interface and runs the script in the
    // page.
    shell_ = spawn({KELDRA_PROBE_BIN}, env, (dir_->path() / "shell.log").string());
    std::string seen;
    // The wait is up to 120 s for a line starting with "probe " or "probe-error ", and seen
    // collects everything printed before it. "probe-error " does not start with "probe " because
    // of the hyphen, so the check below tells the two apart.
    const auto line = read_line_starting(shell_, {"probe ", "probe-error "}, std::chrono::seconds(120), seen);
    if (!line || line->rfind("probe ", 0) != 0) {
      setup_error_ = "no report from the page; the shell printed:\n" + seen + read_file(dir_->path() / "shell.log");
      return;
    }
    // The 6-character "probe " prefix is dropped and the rest is parsed as the object the script
    // returned.
    report_ = boost::json::parse(line->substr(6)).as_object();
  }

  static void TearDownTestSuite() {
    // The shell is stopped before the display and the server it uses. After that the label
    // printer, the scheduler and the temporary folder are freed.
    shell_.stop();
    xvfb_.stop();
    server_.stop();
    delete label_printer_;
    label_printer_ = nullptr;
    delete cups_;
    cups_ = nullptr;
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override {
    if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
    ASSERT_EQ(setup_error_, "");
  }

  // Strings come back unquoted, and any other value is serialized, so the number 3 becomes "3".
  static std::string text(const boost::json::value& v) {
    return v.is_string() ? std::string(v.get_string()) : boost::json::serialize(v);
  }
  static std::string at(const char* key) { return text(report_.at(key)); }
  // The tests rely on the server listing jobs newest first: 0 is the failed print, 1 the label and
  // 2 the first PDF.
  static const boost::json::object& job(std::size_t newest) {
    return report_.at("jobs").as_array().at(newest).as_object();
  }

  static inline TempDir* dir_ = nullptr;
  static inline PrivateCups* cups_ = nullptr;
  static inline LabelPrinter* label_printer_ = nullptr;
  static inline Child server_;
  static inline Child xvfb_;
  static inline Child shell_;
  static inline std::string password_;
  static inline std::string skip_reason_;
  static inline std::string setup_error_;
  static inline boost::json::object report_;
};

// The first job on the fresh private scheduler gets id 1, which is why PDF_QUEUE-1 is expected.
TEST_F(PrintFlow, PdfReachesTheQueueAndTheJobEndsSent) {
  // "request id is PDF_QUEUE-1 (1 file(s))"
  ASSERT_EQ(at("printed"), "Inviato in stampa: request id is PDF_QUEUE-1 (1 file(s))");
  const auto [pdf, args] = cups_->captured("PDF_QUEUE", "1");
  EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u) << pdf.size() << " bytes captured";
  // The first line of the captured arguments is the job title, which the client sets to the
  // asset's full code.
  EXPECT_EQ(args.substr(0, args.find('\n')), at("fullCode"));
  // pdftotext is optional, so the text of the PDF is checked only where it is installed.
  if (find_program("pdftotext")) {
    write_file(dir_->path() / "printed.pdf", pdf);
    const auto run = run_program({"pdftotext", (dir_->path() / "printed.pdf").string(), "-"});
    EXPECT_NE(run.out.find(at("code")), std::string::npos) << run.out;
  }
  // Index 2 is the oldest of the three jobs, the first press of Stampa.
  const auto& sent = job(2);
  EXPECT_EQ(text(sent.at("kind")), "PDF");
  EXPECT_EQ(text(sent.at("status")), "SENT");
  EXPECT_EQ(text(sent.at("message")), "request id is PDF_QUEUE-1 (1 file(s))");
  EXPECT_EQ(text(sent.at("printer_name")), "Ufficio");
  EXPECT_EQ(text(sent.at("username")), kUser);
  EXPECT_EQ(text(sent.at("terminal_id")), "BANCO-STAMPA");
}

TEST_F(PrintFlow, LabelReachesThePrinterByteForByte) {
  EXPECT_EQ(at("labelled").rfind("Etichetta inviata: ", 0), 0u) << at("labelled");
  const auto received = label_printer_->received();
  // There is exactly one connection. The script's render call only returns the payload and sends
  // nothing to the printer.
  ASSERT_EQ(received.size(), 1u);
  // The bytes the client sent must equal the payload the server renders for the same asset and
  // printer.
  EXPECT_EQ(received[0], at("payload"));
  EXPECT_NE(received[0].find(at("code")), std::string::npos) << received[0];
  EXPECT_EQ(text(job(1).at("kind")), "LABEL");
  EXPECT_EQ(text(job(1).at("status")), "SENT");
}

// The folder has to be empty even though one of the two prints failed, so the temporary PDF is
// removed on both the success and the failure path.
TEST_F(PrintFlow, NoPrintFileOutlivesItsPrint) {
  // Both PDFs went through lp and one of them failed: the print folder under TMPDIR is empty.
  EXPECT_TRUE(fs::is_empty(dir_->path() / "keldra-print"));
}

TEST_F(PrintFlow, FailingLpEndsTheJobFailedWithItsMessage) {
  const std::string failed = at("failed");
  // The client shows lp's error after its own prefix.
  ASSERT_EQ(failed.rfind("Stampa non riuscita: lp: ", 0), 0u) << failed;
  EXPECT_EQ(text(job(0).at("status")), "FAILED");
  // The job's message is lp's error exactly as shown, without the prefix.
  EXPECT_EQ(text(job(0).at("message")), failed.substr(std::string("Stampa non riuscita: ").size()));
}

}  // namespace
}  // namespace keldra::shell
