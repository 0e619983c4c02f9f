// The window, the web view, the keldra:// scheme and the command bridge. Every GTK and WebKit call
// of the shell lives here; the commands themselves are plain functions (commands.hpp).
#include "app.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "commands.hpp"
#include "embedded.hpp"

namespace keldra::shell {

namespace {

// After the page has loaded once, a crashed web process is brought back by reloading; a page that
// keeps crashing is left alone rather than reloaded forever.
constexpr int kMaxReloadsAfterCrash = 3;

struct Shell {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  // Paths the user picked in the save dialog: the only ones the page may write.
  std::set<std::string> writable_paths;
  // Paths written there in this run: the only ones the page may reveal, so that it learns nothing
  // about any other path, not even whether it exists.
  std::set<std::string> saved_paths;
  bool page_loaded = false;
  int reloads_after_crash = 0;
  int exit_status = 0;
};

void report_start_failure(const std::string& cause) {
  std::fprintf(stderr, "errore nell'avvio del client Keldra: %s\n", cause.c_str());
}

void stop_at_start(Shell& shell, const std::string& cause) {
  report_start_failure(cause);
  shell.exit_status = 1;
  gtk_main_quit();
}

void serve_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = serve_embedded(path != nullptr && *path != '\0' ? path : "/");
  if (!served) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s non trovato", path != nullptr ? path : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* bytes = new std::string(std::move(served->bytes));
  GBytes* data = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
  const std::string type(served->content_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // Also as a header, so that the page's own fetch() of a file sees its type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

// The reply object and the script context it answers into, held while a command runs.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;

  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(const Reply& r) const {
    if (!r.ok) {
      webkit_script_message_reply_return_error_message(reply, r.error.c_str());
      return;
    }
    const std::string json = boost::json::serialize(r.value);
    JSCValue* value = jsc_value_new_from_json(context, json.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
};

// Commands run on a worker thread: lp, or a connection waiting for its time-out, must not freeze
// the window. The page awaits the reply either way.
struct CommandRun {
  std::string name;
  boost::json::value args;
  Reply result;
  PendingReply reply;
};

void run_on_worker(std::string name, boost::json::value args, WebKitScriptMessageReply* reply, JSCContext* context) {
  auto* run = new CommandRun{std::move(name), std::move(args), {}, {reply, context}};
  GTask* task = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult*, gpointer data) {
        auto* done = static_cast<CommandRun*>(data);
        done->reply.answer(done->result);
        delete done;
      },
      run);
  g_task_set_task_data(task, run, nullptr);
  g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer data, GCancellable*) {
    auto* r = static_cast<CommandRun*>(data);
    r->result = run_command(r->name, r->args);
    g_task_return_boolean(t, TRUE);
  });
  g_object_unref(task);
}

using PluginFn = void (*)(Shell&, const Args&, std::unique_ptr<PendingReply>);

bool external_uri_allowed(const char* uri) {
  // Lower-cased and interned by GLib: nothing to free.
  const char* scheme = g_uri_peek_scheme(uri);
  const std::string_view s = scheme != nullptr ? scheme : "";
  return s == "http" || s == "https" || s == "mailto";
}

// keldra://app and what lies under it; the scheme is lower-cased by WebKit, the host as it was sent.
bool is_own_uri(const char* uri) {
  if (uri == nullptr) return false;
  const std::string_view u = uri;
  const std::string origin = std::string(kScheme) + "://" + std::string(kAppHost);
  return u == origin ||
         (u.starts_with(origin) && (u[origin.size()] == '/' || u[origin.size()] == '?' || u[origin.size()] == '#'));
}

bool showing_own_page(WebKitWebView* view) { return view != nullptr && is_own_uri(webkit_web_view_get_uri(view)); }

Reply open_with_system(Shell& shell, const std::string& uri) {
  GError* error = nullptr;
  if (!gtk_show_uri_on_window(shell.window, uri.c_str(), GDK_CURRENT_TIME, &error)) {
    std::string text = "impossibile aprire " + uri + ": " + (error != nullptr ? error->message : "");
    g_clear_error(&error);
    return Reply::failure(text);
  }
  return Reply::success(nullptr);
}

void dialog_save(Shell& shell, const Args& args, std::unique_ptr<PendingReply> reply) {
  const std::string suggested = args.optional_text("suggestedName").value_or("");
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new("Salva file", shell.window, GTK_FILE_CHOOSER_ACTION_SAVE, "_Salva", "_Annulla");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!suggested.empty()) {
    // A name only: a suggested "../x" or "/etc/x" must not choose the folder.
    gchar* base = g_path_get_basename(suggested.c_str());
    gtk_file_chooser_set_current_name(chooser, base);
    g_free(base);
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);

  struct Open {
    Shell* shell;
    std::unique_ptr<PendingReply> reply;
  };
  auto* open = new Open{&shell, std::move(reply)};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     auto* o = static_cast<Open*>(data);
                     Reply result = Reply::success(nullptr);
                     if (response == GTK_RESPONSE_ACCEPT) {
                       gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
                       if (path != nullptr) {
                         o->shell->writable_paths.insert(path);
                         result = Reply::success(boost::json::string(path));
                         g_free(path);
                       }
                     }
                     o->reply->answer(result);
                     delete o;
                     g_object_unref(d);
                   }),
                   open);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void fs_write_file(Shell& shell, const Args& args, std::unique_ptr<PendingReply> reply) {
  const std::string path = args.text("path");
  const std::string contents = args.bytes("contents");
  const auto chosen = shell.writable_paths.find(path);
  if (chosen == shell.writable_paths.end()) {
    reply->answer(
        Reply::failure("scrittura non consentita: " + path + " non è stato scelto nella finestra di salvataggio"));
    return;
  }
  if (auto failure = write_whole_file(path, contents, 0666, Links::kFollow); !failure.empty()) {
    reply->answer(Reply::failure("impossibile scrivere " + path + ": " + failure));
    return;
  }
  shell.saved_paths.insert(path);
  shell.writable_paths.erase(chosen);
  reply->answer(Reply::success(nullptr));
}

void opener_open_url(Shell& shell, const Args& args, std::unique_ptr<PendingReply> reply) {
  const std::string url = args.text("url");
  // file: and custom schemes could start programs; the page only ever links to web pages and mail.
  if (!external_uri_allowed(url.c_str())) {
    reply->answer(Reply::failure("indirizzo non consentito: " + url));
    return;
  }
  reply->answer(open_with_system(shell, url));
}

void opener_reveal_item(Shell& shell, const Args& args, std::unique_ptr<PendingReply> reply) {
  const std::string path = args.text("path");
  if (!shell.saved_paths.contains(path) || !g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
    reply->answer(Reply::failure("file non trovato: " + path));
    return;
  }
  // Shows the folder that holds the item; the file itself is never opened.
  gchar* folder = g_path_get_dirname(path.c_str());
  gchar* uri = g_filename_to_uri(folder, nullptr, nullptr);
  reply->answer(uri != nullptr ? open_with_system(shell, uri) : Reply::failure("file non trovato: " + path));
  g_free(uri);
  g_free(folder);
}

struct Plugin {
  std::string_view name;
  PluginFn run;
};

constexpr Plugin kPlugins[] = {
    {"dialog_save", dialog_save},
    {"fs_write_file", fs_write_file},
    {"opener_open_url", opener_open_url},
    {"opener_reveal_item", opener_reveal_item},
};

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  // The bridge only exists in the top frame of our own page (see install_bridge); this is the
  // second lock, should the view ever show anything else.
  if (!showing_own_page(shell.view)) {
    webkit_script_message_reply_return_error_message(reply, "comando non consentito da questa pagina");
    return TRUE;
  }
  JSCContext* context = jsc_value_get_context(message);
  gchar* text = jsc_value_to_json(message, 0);
  boost::system::error_code ec;
  boost::json::value request = boost::json::parse(text != nullptr ? text : "", ec);
  g_free(text);

  const boost::json::string* name = nullptr;
  if (!ec && request.is_object()) {
    if (const auto* cmd = request.get_object().if_contains("cmd"); cmd != nullptr && cmd->is_string()) {
      name = &cmd->get_string();
    }
  }
  if (name == nullptr) {
    webkit_script_message_reply_return_error_message(reply, "richiesta non valida: attesi {cmd, args}");
    return TRUE;
  }
  boost::json::value args;
  if (const auto* a = request.get_object().if_contains("args")) args = *a;

  for (const auto& plugin : kPlugins) {
    if (plugin.name != std::string_view(*name)) continue;
    auto pending = std::make_unique<PendingReply>(reply, context);
    try {
      plugin.run(shell, Args(*name, args), std::move(pending));
    } catch (const ArgumentError& e) {
      webkit_script_message_reply_return_error_message(reply, e.text.c_str());
    }
    return TRUE;
  }
  // Everything else, unknown names included, goes to the command table, which refuses what it lacks.
  run_on_worker(std::string(*name), std::move(args), reply, context);
  return TRUE;
}

// Only our own pages load in the view: web links go to the system's browser instead, and no second
// window is ever made. data:, blob: and about: documents are refused too: the interface makes none,
// and they would be whatever someone managed to put into a link.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  Shell& shell = *static_cast<Shell*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_uri(uri)) return FALSE;

  webkit_policy_decision_ignore(decision);
  const bool asked =
      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || webkit_navigation_action_is_user_gesture(action);
  if (asked && external_uri_allowed(uri)) open_with_system(shell, uri);
  return TRUE;
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  // The interface uses the position for clock-in and the clipboard for copying tables; nothing else,
  // and only while the view shows our own page.
  if (showing_own_page(view) &&
      (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request) || WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request))) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

#ifdef KELDRA_PROBE
// Test builds only: once the page has loaded, runs the async function body in KELDRA_PROBE_SCRIPT
// and prints "probe <JSON result>" on standard output, so that tests and benchmarks can look inside
// the real window. The shipped executable is built without it.
void run_probe(Shell& shell) {
  const char* body = g_getenv("KELDRA_PROBE_SCRIPT");
  if (body == nullptr) return;
  webkit_web_view_call_async_javascript_function(
      shell.view, body, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value == nullptr) {
          std::printf("probe-error %s\n", error->message);
          g_error_free(error);
        } else {
          gchar* json = jsc_value_to_json(value, 0);
          std::printf("probe %s\n", json != nullptr ? json : "null");
          g_free(json);
          g_object_unref(value);
        }
        std::fflush(stdout);
      },
      nullptr);
}
#endif

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  if (event != WEBKIT_LOAD_FINISHED || shell.page_loaded) return;
  shell.page_loaded = true;
#ifdef KELDRA_PROBE
  run_probe(shell);
#endif
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  if (!shell.page_loaded) stop_at_start(shell, std::string(uri) + ": " + error->message);
  return FALSE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  const std::string cause = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                ? "il processo web ha esaurito la memoria"
                                : "il processo web si è chiuso";
  if (!shell.page_loaded) {
    stop_at_start(shell, cause);
  } else if (shell.reloads_after_crash++ < kMaxReloadsAfterCrash) {
    webkit_web_view_reload(view);
  }
}

// The brand mark and the favicon, from the embedded table.
GList* window_icons() {
  GList* icons = nullptr;
  for (const char* path : {"/branding/marchio-av.png", "/branding/favicon.png"}) {
    auto file = serve_embedded(path);
    if (!file) continue;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(file->bytes.data()), file->bytes.size(),
                                nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) icons = g_list_append(icons, g_object_ref(pixbuf));
    } else {
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
  }
  return icons;
}

// The bridge lives in a script world of its own, which no document's scripts can reach, and a
// script of ours hands it to the top frame of our own page alone: a document in a frame, or one
// that the view was made to show instead, has no bridge at all. The two halves talk through events
// on the window, which only that page's scripts can send.
constexpr const char* kBridgeWorld = "keldra-bridge";

constexpr const char* kBridgeCarrier = R"JS((() => {
  const handler = window.webkit.messageHandlers.keldra;
  window.addEventListener('keldra-bridge-request', (event) => {
    const { id, message } = JSON.parse(event.detail);
    const answer = (reply) =>
      window.dispatchEvent(new CustomEvent('keldra-bridge-reply', { detail: JSON.stringify({ id, ...reply }) }));
    handler.postMessage(message).then(
      (value) => answer({ value }),
      (failure) => answer({ error: failure instanceof Error ? failure.message : String(failure) }),
    );
  });
})();)JS";

// What the page calls: window.webkit.messageHandlers.keldra.postMessage(value), a promise of the
// reply that rejects with an Error carrying the command's error text.
constexpr const char* kBridgeInPage = R"JS((() => {
  let last = 0;
  const waiting = new Map();
  window.addEventListener('keldra-bridge-reply', (event) => {
    const reply = JSON.parse(event.detail);
    const call = waiting.get(reply.id);
    if (!call) return;
    waiting.delete(reply.id);
    if ('error' in reply) call.reject(new Error(reply.error));
    else call.resolve(reply.value);
  });
  const postMessage = (message) =>
    new Promise((resolve, reject) => {
      const id = ++last;
      waiting.set(id, { resolve, reject });
      window.dispatchEvent(new CustomEvent('keldra-bridge-request', { detail: JSON.stringify({ id, message }) }));
    });
  const keldra = Object.freeze({ postMessage });
  Object.defineProperty(window, 'webkit', { value: Object.freeze({ messageHandlers: Object.freeze({ keldra }) }) });
})();)JS";

bool install_bridge(WebKitUserContentManager* content, Shell& shell) {
  const std::string bridge(kBridgeName);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, bridge.c_str(), kBridgeWorld)) {
    return false;
  }
  g_signal_connect(content, ("script-message-with-reply-received::" + bridge).c_str(), G_CALLBACK(on_bridge_message),
                   &shell);
  const std::string own_pages = std::string(kScheme) + "://" + std::string(kAppHost) + "/*";
  const char* const allowed[] = {own_pages.c_str(), nullptr};
  // The carrier in the bridge's own world, the page's half in the page's world.
  WebKitUserScript* scripts[] = {
      webkit_user_script_new_for_world(kBridgeCarrier, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allowed, nullptr),
      webkit_user_script_new(kBridgeInPage, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr),
  };
  for (WebKitUserScript* script : scripts) {
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  return true;
}

WebKitWebContext* make_web_context() {
  const std::string id(kApplicationId);
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr);
  // Local storage (the session and the language) persists here between runs.
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  const std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_scheme_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure (local storage, clipboard) and CORS-enabled: without the latter WebKit bypasses the
  // scheme handler for the top-level page, and the page could not call the server.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  return context;
}

}  // namespace

int run_app(int argc, char** argv) {
  const std::string id(kApplicationId);
  const std::string product(kProductName);
  g_set_prgname(id.c_str());
  g_set_application_name(product.c_str());

  GError* error = nullptr;
  if (!gtk_init_with_args(&argc, &argv, nullptr, nullptr, nullptr, &error)) {
    report_start_failure(error != nullptr ? error->message : "impossibile aprire il display");
    g_clear_error(&error);
    return 1;
  }
  if (!serve_embedded("/index.html")) {
    report_start_failure("l'interfaccia non è compresa nell'eseguibile");
    return 1;
  }

  Shell shell;
  WebKitWebContext* context = make_web_context();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (!install_bridge(content, shell)) {
    report_start_failure("impossibile registrare il ponte dei comandi");
    return 1;
  }

  shell.view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(context);
  WebKitSettings* settings = webkit_web_view_get_settings(shell.view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Forms and lists draw well on the CPU: without the GPU compositor the page comes up in about
  // half the time and the web process needs about 110 MB less (bench/shell_startup), and drivers
  // that show a blank web view cannot get in the way.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#ifdef KELDRA_PROBE
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif
  g_signal_connect(shell.view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
  g_signal_connect(shell.view, "permission-request", G_CALLBACK(on_permission_request), &shell);
  g_signal_connect(shell.view, "load-changed", G_CALLBACK(on_load_changed), &shell);
  g_signal_connect(shell.view, "load-failed", G_CALLBACK(on_load_failed), &shell);
  g_signal_connect(shell.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &shell);

  shell.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_widget_set_name(GTK_WIDGET(shell.window), "main");
  gtk_window_set_role(shell.window, "main");
  gtk_window_set_title(shell.window, product.c_str());
  gtk_window_set_default_size(shell.window, kInitialWidth, kInitialHeight);
  GdkGeometry limits{};
  limits.min_width = kMinimumWidth;
  limits.min_height = kMinimumHeight;
  gtk_window_set_geometry_hints(shell.window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  if (GList* icons = window_icons()) {
    gtk_window_set_icon_list(shell.window, icons);
    g_list_free_full(icons, g_object_unref);
  }
  gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.view));
  g_signal_connect(shell.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  webkit_web_view_load_uri(shell.view, std::string(kStartUri).c_str());
  gtk_widget_show_all(GTK_WIDGET(shell.window));
  gtk_widget_grab_focus(GTK_WIDGET(shell.view));
  gtk_main();
  return shell.exit_status;
}

}  // namespace keldra::shell
