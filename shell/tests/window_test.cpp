// The real window under a private Xvfb: the test build of the shell (keldra-probe) loads the
// embedded interface and runs a script inside the page once it has loaded; the test reads the
// script's report, looks at the X window and takes a screenshot of the sign-in view.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "child_process.hpp"
#include "support.hpp"

// Xlib's macros (None, Bool, Status) clash with names in the headers above: it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace keldra::shell {
namespace {

using namespace keldra::shell::testing;
namespace fs = std::filesystem;

// Runs in the page as the body of an async function. Waits for the sign-in view and its first
// frame, then asks the bridge and the scheme what the interface will rely on.
constexpr const char* kProbeScript = R"JS(
const deadline = Date.now() + 30000;
while (!document.querySelector('.gate-card form')) {
  if (Date.now() > deadline) throw new Error('sign-in view not shown');
  await new Promise((r) => setTimeout(r, 20));
}
await document.fonts.ready;
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));

// The same test the interface makes for inShell.
const bridge = window.webkit?.messageHandlers?.keldra;
const call = async (cmd, args) => {
  try { return { ok: await bridge.postMessage({ cmd, args }) }; }
  catch (e) { return { error: e instanceof Error ? e.message : String(e) }; }
};
const served = async (path) => {
  try {
    const r = await fetch(path);
    return { type: r.headers.get('content-type'), size: (await r.arrayBuffer()).byteLength };
  } catch (e) { return { failed: true }; }
};
let server;
try {
  const r = await fetch('http://127.0.0.1:SERVER_PORT/api/health', { headers: { 'X-Terminal-Id': 'BANCO-1' } });
  server = await r.json();
} catch (e) { server = { failed: String(e) }; }
localStorage.setItem('keldra-probe', 'kept');

// Only the page's own documents load inside the view: not remote ones, nor data: or blob: ones.
const frame = (src) => new Promise((resolve) => {
  const f = document.createElement('iframe');
  f.onload = () => { let text = null; try { text = f.contentDocument?.body?.textContent ?? null; } catch (e) {} resolve(text); };
  setTimeout(() => resolve('no load event'), 3000);
  f.src = src;
  document.body.appendChild(f);
});
const remoteFrame = await frame('http://127.0.0.1:SERVER_PORT/frame');
const blobFrame = await frame(URL.createObjectURL(new Blob(['anteprima'], { type: 'text/plain' })));

// A document in a frame has no bridge, whatever it is: a data: one that calls it (were it ever
// loaded) reports back here, and a frame the page makes itself is looked into directly.
const callFromFrame = "<script>let said; try { webkit.messageHandlers.keldra.postMessage({ cmd: 'client_version', args: {} })" +
  ".then((v) => parent.postMessage('answered ' + v, '*'), (e) => parent.postMessage('refused ' + e.message, '*')); }" +
  " catch (e) { parent.postMessage('no bridge', '*'); }</script>";
const dataFrame = await new Promise((resolve) => {
  const f = document.createElement('iframe');
  window.addEventListener('message', (e) => { if (e.source === f.contentWindow) resolve(String(e.data)); });
  setTimeout(() => resolve('silent'), 3000);
  f.src = 'data:text/html,' + encodeURIComponent(callFromFrame);
  document.body.appendChild(f);
});
const ownFrame = document.createElement('iframe');
document.body.appendChild(ownFrame);
const frameBridge = typeof ownFrame.contentWindow.webkit;

const notChosen = await call('fs_write_file', { path: 'NOT_CHOSEN', contents: [1, 2] });
const fileUrl = await call('opener_open_url', { url: 'file:///etc/passwd' });
const revealOther = await call('opener_reveal_item', { path: '/etc/passwd' });
let save = null;
if (DRIVE_DIALOG) {
  const chosen = await call('dialog_save', { suggestedName: '../Ordine 12.pdf' });
  const written = chosen.ok ? await call('fs_write_file', { path: chosen.ok, contents: [37, 80, 68, 70, 0, 255] }) : null;
  const again = chosen.ok ? await call('fs_write_file', { path: chosen.ok, contents: [1] }) : null;
  save = { chosen, written, again };
}

return {
  inShell: bridge !== undefined,
  title: document.title,
  heading: document.querySelector('.gate-card h1')?.textContent,
  secure: window.isSecureContext,
  storage: localStorage.getItem('keldra-probe'),
  version: await call('client_version', {}),
  badCopies: await call('print_pdf', { printerName: '', pdf: [], copies: 1.5, title: '' }),
  unknown: await call('format_disk', {}),
  root: await served('/'),
  favicon: await served('/branding/favicon.png'),
  missing: await served('/nowhere.js'),
  server,
  remoteFrame,
  blobFrame,
  dataFrame,
  frameBridge,
  notChosen,
  fileUrl,
  revealOther,
  save,
};
)JS";

// Stands in for the Keldra server: answers every request with CORS for any origin, as it does,
// and remembers the Origin it was called from.
class CorsServer {
 public:
  CorsServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len);
    ::listen(fd_, 8);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // shutdown makes the accept that the thread is blocked in fail, so serve returns and join can
  // finish. The descriptor is closed only after the thread has ended.
  ~CorsServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  // Returns a copy taken under the lock, because the serving thread inserts into the same sets
  // while a test reads them.
  std::set<std::string> origins() {
    std::lock_guard lock(mutex_);
    return origins_;
  }
  std::set<std::string> paths() {
    std::lock_guard lock(mutex_);
    return paths_;
  }

 private:
  // Handles one connection at a time until accept fails. It reads up to the blank line that ends
  // the headers and never reads a body. It then records the Origin values and the request path,
  // writes a single reply and closes the connection.
  void serve() {
    for (;;) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(c, buf, sizeof buf);
        // If the stream ends or fails before the headers are complete, the partial request is
        // handled as it is.
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      // Only text that follows a CRLF is checked, so the request line is never taken for a header.
      // Just the spellings "Origin: " and "origin: " match, and the value runs to the end of its
      // line.
      for (std::size_t at = 0; (at = request.find("\r\n", at)) != std::string::npos;) {
        at += 2;
        if (request.compare(at, 8, "Origin: ") == 0 || request.compare(at, 8, "origin: ") == 0) {
          std::lock_guard lock(mutex_);
          origins_.insert(request.substr(at + 8, request.find("\r\n", at) - at - 8));
        }
      }
      {
        std::lock_guard lock(mutex_);
        // The path is the text between the first and second spaces of the request line; for
        // example, "GET /api/health HTTP/1.1" gives "/api/health". A preflight for the same URL
        // adds nothing new, because the set keeps one copy.
        const auto space = request.find(' ');
        paths_.insert(request.substr(space + 1, request.find(' ', space + 1) - space - 1));
      }
      // An OPTIONS request is answered as a CORS preflight: 204 with Content-Length 0. Every other
      // method gets 200 and the JSON body, which is why the page's health call reads status "ok".
      const bool preflight = request.rfind("OPTIONS ", 0) == 0;
      const std::string body = preflight ? "" : R"({"status":"ok"})";
      const std::string reply = std::string(preflight ? "HTTP/1.1 204 No Content\r\n" : "HTTP/1.1 200 OK\r\n") +
                                "Access-Control-Allow-Origin: *\r\n"
                                "Access-Control-Allow-Headers: Authorization, Content-Type, X-Terminal-Id\r\n"
                                "Access-Control-Allow-Methods: GET, POST, PUT, DELETE, OPTIONS\r\n"
                                "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
      (void)!::write(c, reply.data(), reply.size());
      ::close(c);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::set<std::string> origins_;
  std::set<std::string> paths_;
};

// All of the fixture's state is static. The shell is started once for the whole suite, and each
// test only reads the page's report or inspects the same X window.
class ShellWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Xlib's default handler ends the process on any protocol error; a failed check should not.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // Without Xvfb, every test is skipped instead of failing; dir_ and cors_ stay null in that
    // case.
    if (!find_program("Xvfb")) {
      skip_reason_ = "Xvfb is not installed";
      return;
    }
    dir_ = new TempDir();
    cors_ = new CorsServer();

    // Xvfb runs inside the temporary folder, and the display name it returns is the one later
    // given to the shell, xdotool and the X checks.
    const auto display = start_xvfb(xvfb_, dir_->path());
    if (!display) {
      setup_error_ = "Xvfb did not start";
      return;
    }
    display_name_ = *display;
    std::string seen;

    // The save dialog is answered by pressing Enter in it, which needs xdotool.
    xdotool_ = find_program("xdotool");
    // The placeholders are replaced by plain text search, first occurrence each time. SERVER_PORT
    // appears twice, in the health call and the remote frame, so it is replaced twice, 11
    // characters each. NOT_CHOSEN (10 characters) becomes a path no dialog chose. DRIVE_DIALOG (12
    // characters) becomes true only when xdotool was found.
    std::string script = kProbeScript;
    script.replace(script.find("SERVER_PORT"), 11, std::to_string(cors_->port()));
    script.replace(script.find("SERVER_PORT"), 11, std::to_string(cors_->port()));
    script.replace(script.find("NOT_CHOSEN"), 10, (dir_->path() / "not-chosen.txt").string());
    script.replace(script.find("DRIVE_DIALOG"), 12, xdotool_ ? "true" : "false");
    fs::create_directories(dir_->path() / "saved");
    // The shell's working folder is "saved", which is where the PDF is later expected to appear.
    shell_ = spawn({KELDRA_PROBE_BIN}, probe_environment(dir_->path(), display_name_, script),
                   (dir_->path() / "shell.log").string(), -1, (dir_->path() / "saved").string());

    // The save dialog opens in the shell's working folder with the suggested name filled in.
    std::optional<std::string> line;
    // Without xdotool the script never opens the dialog, so that step counts as already done.
    bool dialog_answered = !xdotool_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    // Each pass waits up to 200 ms for a report line. While no line has come and the dialog is
    // still open, it looks for a shown window titled "Salva file". Once that window appears, it
    // has xdotool focus it and press Enter, and it does this only once. The whole wait is bounded
    // at 90 s.
    while (!line && std::chrono::steady_clock::now() < deadline) {
      line = read_line_starting(shell_, {"probe ", "probe-error "}, std::chrono::milliseconds(200), seen);
      if (line || dialog_answered) continue;
      Display* display = XOpenDisplay(display_name_.c_str());
      if (display == nullptr) continue;
      const Window dialog = find_window(display, "Salva file");
      XCloseDisplay(display);
      if (dialog == 0) continue;
      Child press = spawn({*xdotool_, "windowfocus", "--sync", std::to_string(dialog), "key", "Return"},
                          {"DISPLAY=" + display_name_}, (dir_->path() / "xdotool.log").string());
      std::string ignored;
      // With no prefixes to match, this only waits, for up to 10 s, for xdotool to finish before
      // it is stopped.
      read_line_starting(press, {}, std::chrono::seconds(10), ignored);
      press.stop();
      dialog_answered = true;
    }
    // A "probe-error " line, or no line within 90 s, becomes the set-up error. The error carries
    // everything the shell printed, so each failing test shows the cause.
    if (!line || line->rfind("probe ", 0) != 0) {
      setup_error_ = "no report from the page; the shell printed:\n" + seen + read_file(dir_->path() / "shell.log");
      return;
    }
    // The first six characters, "probe ", are dropped; the rest is the JSON object the probe
    // script returned.
    report_ = boost::json::parse(line->substr(6)).as_object();
  }

  // Deleting a null pointer does nothing, so this also runs correctly after a skipped or failed
  // set-up.
  static void TearDownTestSuite() {
    shell_.stop();
    xvfb_.stop();
    delete cors_;
    cors_ = nullptr;
    delete dir_;
    dir_ = nullptr;
  }

  // Runs before each test: a skip reason skips it, and any set-up error fails it with that
  // message.
  void SetUp() override {
    if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
    ASSERT_EQ(setup_error_, "");
  }

  // Follows a dotted path through the report; for example, "save.chosen.ok" walks three nested
  // objects. Strings come back as their text, and any other value comes back serialized, so true
  // gives "true" and null gives "null". A missing key gives "<missing path>", which names the path
  // in the failure message.
  static std::string at(const char* path) {
    const boost::json::value* v = &report_;
    std::istringstream parts(path);
    for (std::string part; std::getline(parts, part, '.');) {
      if (!v->is_object() || v->as_object().if_contains(part) == nullptr) return "<missing " + std::string(path) + ">";
      v = v->as_object().if_contains(part);
    }
    return v->is_string() ? std::string(v->get_string()) : boost::json::serialize(*v);
  }

  // The shown top-level X window titled "Keldra" (GDK also keeps a hidden one of the same name).
  static Window find_window(Display* display, const std::string& title = "Keldra") {
    Window root_return, parent;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    // Only direct children of the root window are examined, and a failed query finds nothing (0).
    if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count) == 0) return 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
      char* name = nullptr;
      if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
        XWindowAttributes attributes{};
        // The title must match exactly and the window must be mapped and viewable, which leaves
        // out GDK's hidden window of the same name.
        if (std::string(name) == title && XGetWindowAttributes(display, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable) {
          found = children[i];
        }
        XFree(name);
      }
    }
    // The list of children and every fetched name are Xlib allocations, each released with XFree.
    if (children != nullptr) XFree(children);
    return found;
  }

  static inline TempDir* dir_ = nullptr;
  static inline CorsServer* cors_ = nullptr;
  static inline Child xvfb_;
  static inline Child shell_;
  static inline std::string display_name_;
  // Holds xdotool's path when it was found; when empty, the dialog is never opened and the save
  // checks skip.
  static inline std::optional<std::string> xdotool_;
  static inline std::string skip_reason_;
  static inline std::string setup_error_;
  static inline boost::json::value report_;
};

TEST_F(ShellWindow, PageSeesTheBridgeAndItsReplies) {
  EXPECT_EQ(at("inShell"), "true");
  EXPECT_EQ(at("version.ok"), "1.0.7");
  // Error replies reach the page as their exact text.
  EXPECT_EQ(at("badCopies.error"),
            "invalid args `copies` for command `print_pdf`: expected an unsigned 32-bit integer, got 1.5");
  EXPECT_EQ(at("unknown.error"), "comando sconosciuto: format_disk");
}

TEST_F(ShellWindow, PageIsServedFromTheEmbeddedTableAsASecureContext) {
  EXPECT_EQ(at("title"), "Keldra");
  EXPECT_EQ(at("heading"), "Keldra");
  EXPECT_EQ(at("root.type"), "text/html");
  EXPECT_EQ(at("favicon.type"), "image/png");
  EXPECT_EQ(at("missing.failed"), "true");
  EXPECT_EQ(at("secure"), "true");
  EXPECT_EQ(at("storage"), "kept");
}

TEST_F(ShellWindow, PageCallsAServerAtAnotherAddress) {
  EXPECT_EQ(at("server.status"), "ok");
  EXPECT_EQ(cors_->origins(), std::set<std::string>{"keldra://app"});
}

TEST_F(ShellWindow, NoRemoteDataOrBlobDocumentIsLoadedInTheView) {
  // Only the health call reached the server, so the remote frame's /frame was never requested.
  EXPECT_EQ(cors_->paths(), std::set<std::string>{"/api/health"});
  EXPECT_NE(at("blobFrame"), "anteprima");
}

TEST_F(ShellWindow, PageRevealsOnlyWhatItSavedInThisRun) {
  // An existing file that was not saved answers as a missing one: the page learns nothing of it.
  EXPECT_EQ(at("revealOther.error"), "file non trovato: /etc/passwd");
}

TEST_F(ShellWindow, OnlyThePageItselfReachesTheBridge) {
  // Before, a data: frame called the bridge and got its answer.
  EXPECT_EQ(at("dataFrame"), "silent");
  // typeof gave "undefined" for webkit inside the frame the page created itself.
  EXPECT_EQ(at("frameBridge"), "undefined");
}

TEST_F(ShellWindow, PageWritesOnlyWhereTheUserChoseToSave) {
  EXPECT_EQ(at("notChosen.error"), "scrittura non consentita: " + (dir_->path() / "not-chosen.txt").string() +
                                       " non è stato scelto nella finestra di salvataggio");
  // Besides the refusal message, the file must not have been created.
  EXPECT_FALSE(fs::exists(dir_->path() / "not-chosen.txt"));
  EXPECT_EQ(at("fileUrl.error"), "indirizzo non consentito: file:///etc/passwd");

  if (!xdotool_) GTEST_SKIP() << "xdotool is not installed: the save dialog cannot be answered";
  // The suggestion is a name only: "../" does not choose the folder.
  const fs::path saved = dir_->path() / "saved" / "Ordine 12.pdf";
  // Enter accepted the suggestion, so the chosen path is the bare name inside the working folder
  // "saved".
  EXPECT_EQ(at("save.chosen.ok"), saved.string());
  EXPECT_EQ(at("save.written.ok"), "null");
  // The page sent 37, 80, 68, 70, 0, 255, that is "%PDF" followed by the bytes 0 and 0xff. The
  // expected string has an explicit length of 6 so that the zero byte is kept.
  EXPECT_EQ(read_file(saved), std::string("%PDF\0\xff", 6));
  // One choice, one write.
  EXPECT_EQ(at("save.again.error"),
            "scrittura non consentita: " + saved.string() + " non è stato scelto nella finestra di salvataggio");
}

TEST_F(ShellWindow, OneWindowOfTheRightSizeThatCannotShrinkBelowTheMinimum) {
  Display* display = XOpenDisplay(display_name_.c_str());
  ASSERT_NE(display, nullptr);
  const Window window = find_window(display);
  ASSERT_NE(window, 0u);

  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  // The window's actual size is checked, not just the size hints.
  EXPECT_EQ(attributes.width, 1280);
  EXPECT_EQ(attributes.height, 800);

  // What the window asks of any window manager: a minimum and no maximum.
  XSizeHints hints{};
  long supplied = 0;
  // supplied receives which hint fields the window set; only flags and the minimum size are
  // checked.
  ASSERT_NE(XGetWMNormalHints(display, window, &hints, &supplied), 0);
  EXPECT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 960);
  EXPECT_EQ(hints.min_height, 600);
  EXPECT_FALSE(hints.flags & PMaxSize);

  XTextProperty role{};
  ASSERT_NE(XGetTextProperty(display, window, &role, XInternAtom(display, "WM_WINDOW_ROLE", False)), 0);
  // role.value is the property's text, freed once it has been compared.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(role.value)), "main");
  XFree(role.value);
  XCloseDisplay(display);
}

TEST_F(ShellWindow, SignInViewIsDrawn) {
  Display* display = XOpenDisplay(display_name_.c_str());
  ASSERT_NE(display, nullptr);
  const Window window = find_window(display);
  ASSERT_NE(window, 0u);
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  // Copies the whole window's contents in Z-pixmap form, so XGetPixel returns one packed value per
  // pixel.
  XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);

  // RGB without alpha, 8 bits per channel, three bytes per pixel. Rows are stride bytes apart, and
  // stride can be more than width * 3.
  GdkPixbuf* shot = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, image->width, image->height);
  guchar* pixels = gdk_pixbuf_get_pixels(shot);
  const int stride = gdk_pixbuf_get_rowstride(shot);
  std::set<unsigned long> colours;
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      colours.insert(p);
      guchar* out = pixels + y * stride + x * 3;
      // Each channel is masked and shifted down by 16, 8 and 0 bits. With masks 0xff0000, 0x00ff00
      // and 0x0000ff, the pixel 0x336699 becomes the bytes 0x33, 0x66, 0x99.
      out[0] = static_cast<guchar>((p & image->red_mask) >> 16);
      out[1] = static_cast<guchar>((p & image->green_mask) >> 8);
      out[2] = static_cast<guchar>(p & image->blue_mask);
    }
  }
  // The screenshot is written as a PNG under KELDRA_TEST_REPORTS; the folder is created first.
  const fs::path file = fs::path(KELDRA_TEST_REPORTS) / "shell-sign-in.png";
  fs::create_directories(file.parent_path());
  EXPECT_TRUE(gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr));
  g_object_unref(shot);
  XDestroyImage(image);
  XCloseDisplay(display);

  // A blank or single-colour window would mean nothing was drawn; text and the logo bring
  // hundreds of shades.
  EXPECT_GT(colours.size(), 100u);
}

TEST(ShellStart, WithoutADisplayItStopsWithTheStartFailureMessage) {
  TempDir dir;
  // DISPLAY and WAYLAND_DISPLAY are set to empty, so the shell has no display to open.
  Child shell = spawn({KELDRA_BIN}, {"DISPLAY=", "WAYLAND_DISPLAY="}, (dir / "err.log").string());
  std::string seen;
  // With no prefixes to match, this reads output until the process ends or 20 s pass.
  read_line_starting(shell, {}, std::chrono::seconds(20), seen);  // until it exits
  int status = 0;
  ASSERT_EQ(::waitpid(shell.pid, &status, 0), shell.pid);
  // The process has already been reaped here, so its pid is cleared before stop().
  shell.pid = -1;
  shell.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
  // rfind from position 0 checks that the log begins with the message; on failure, the whole log
  // is printed.
  EXPECT_EQ(read_file(dir / "err.log").rfind("errore nell'avvio del client Keldra: ", 0), 0u)
      << read_file(dir / "err.log");
}

}  // namespace
}  // namespace keldra::shell
