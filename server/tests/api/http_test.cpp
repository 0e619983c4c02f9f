// Transport-level behaviour: CORS, error bodies for bad requests, limits, keep-alive, logs.
#include "api/harness.hpp"

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace keldra::test {
namespace {

class Http : public SharedServer<Http> {};

// Both origins, a custom scheme and a local browser origin, get a 204 preflight that echoes the
// origin and offers no credentials.
TEST_F(Http, PreflightFromTheShellAndBrowsersIsAnswered) {
  for (std::string origin : {"keldra://app", "http://localhost:5173"}) {
    auto r = server->request("OPTIONS", "/api/asset/ums",
                             {}, {{"Origin", origin},
                                  {"Access-Control-Request-Method", "PUT"},
                                  {"Access-Control-Request-Headers", "authorization, content-type, x-terminal-id"}});
    EXPECT_EQ(r.status, 204);
    EXPECT_EQ(r.headers["access-control-allow-origin"], origin);
    EXPECT_NE(r.headers["access-control-allow-methods"].find("PUT"), std::string::npos);
    // The request names the header in lower case, while the reply lists X-Terminal-Id with its own
    // casing.
    EXPECT_NE(r.headers["access-control-allow-headers"].find("X-Terminal-Id"), std::string::npos);
    EXPECT_EQ(r.headers.count("access-control-allow-credentials"), 0u);
  }
  // A plain GET with an Origin also gets CORS headers; the exposed list is compared whole, so
  // adding an exposed header means updating this string.
  auto r = server->request("GET", "/api/health", {}, {{"Origin", "keldra://app"}});
  EXPECT_EQ(r.headers["access-control-allow-origin"], "keldra://app");
  EXPECT_EQ(r.headers["access-control-expose-headers"], "Content-Disposition, X-Total-Count, X-Total-Count-Exact, X-Next-Cursor, Link");
}

// Each malformed request must get its status and an error code, with a string message in a JSON
// body.
TEST_F(Http, BadRequestsGetErrorBodiesNotCrashes) {
  std::string token = server->user_with("ugo", {"asset.um.read", "asset.um.create"});
  // Every case carries a valid token, so these errors come from parsing and routing rather than
  // authentication.
  const std::pair<std::string, std::string> auth = {"Authorization", "Bearer " + token};
  struct Case {
    const char* method;
    const char* target;
    const char* body;
    int status;
    const char* error;
  };
  // A truncated body and a JSON array both count as bad_json, while a well-formed object with a
  // wrong field type is a validation error; a non-numeric id is 404, not 400.
  const Case cases[] = {
      {"POST", "/api/asset/ums", "{\"symbol\": ", 400, "bad_json"},
      {"POST", "/api/asset/ums", "[1, 2]", 400, "bad_json"},
      {"POST", "/api/asset/ums", "{\"symbol\": 5}", 400, "validation"},
      {"GET", "/api/nothing/here", "", 404, "not_found"},
      {"GET", "/api/asset/ums/abc", "", 404, "not_found"},
      {"PATCH", "/api/asset/ums", "", 405, "method_not_allowed"},
      {"GET", "/api/asset/ums?limit=many", "", 400, "validation"},
  };
  // r.json() must parse even for 404 and 405, so every error reply has to be JSON.
  for (const auto& c : cases) {
    auto r = server->request(c.method, c.target, c.body, {auth});
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << " " << r.body;
    EXPECT_EQ(r.error(), c.error) << r.body;
    EXPECT_TRUE(r.json().at("message").is_string());
  }
  // The server is still there.
  EXPECT_EQ(server->get("/health").status, 200);
}

TEST_F(Http, OversizedBodiesGet413) {
  std::string token = server->user_with("vera", {"asset.um.create"});
  // About 2 MiB of symbol text plus the wrapper; the test relies on this being above the accepted
  // body size.
  std::string big = "{\"symbol\": \"" + std::string(2 * 1024 * 1024, 'x') + "\"}";
  auto r = server->request("POST", "/api/asset/ums", big, {{"Authorization", "Bearer " + token}});
  EXPECT_EQ(r.status, 413);
  EXPECT_EQ(r.error(), "payload_too_large");
}

TEST_F(Http, ValidationErrorsNameTheField) {
  std::string token = server->user_with("walter", {"asset.um.create"});
  // A body without symbol is refused with details.field naming the missing key.
  auto r = server->post("/asset/ums", {{"text", "senza simbolo"}}, token);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json().at("details").at("field").as_string(), "symbol");
}

TEST_F(Http, KeepAliveServesSeveralRequestsOnOneConnection) {
  // Two requests written back to back on one connection get two replies on it.
  EventReader conn(server->port(), "");  // a raw connection; its first request is refused (no token)
  // EventReader sends its own request with an empty token; the 401 reply leaves the connection
  // open for the writes below.
  ASSERT_TRUE(conn.wait_for("HTTP/1.1 401", 3000)) << conn.received();
  // Two complete requests in one write, pipelined on the same connection.
  conn.send("GET /api/health HTTP/1.1\r\nHost: x\r\n\r\nGET /api/health HTTP/1.1\r\nHost: x\r\n\r\n");
  // The wait stops at the first health body; the full count is checked below.
  ASSERT_TRUE(conn.wait_for("maintenance_mode", 3000));
  std::string text = conn.received();
  auto first = text.find("\"api_version\":1");
  ASSERT_NE(first, std::string::npos);
  // Two occurrences of api_version mean both pipelined requests were answered on this one
  // connection.
  EXPECT_TRUE(conn.wait_for_count("\"api_version\":1", 2, 3000)) << conn.received();
}

// The stream is opened in an inner scope so it is closed before a second request runs and the log
// is read.
TEST_F(Http, EventStreamTokenNeverReachesTheLog) {
  std::string token = server->user_with("zeno", {});
  {
    EventReader events(server->port(), token);
    ASSERT_TRUE(events.wait_for(": connected", 3000)) << events.received();
  }
  auto r = server->get("/auth/me", token);
  ASSERT_EQ(r.status, 200);
  std::string log = server->log();
  // The stream's query token is logged as [redacted], and the token text appears nowhere in the
  // log.
  EXPECT_NE(log.find("/api/events?token=[redacted]"), std::string::npos) << log;
  EXPECT_EQ(log.find(token), std::string::npos);
}

// A standalone server serves a temporary interface directory; the pid in its name keeps concurrent
// runs apart.
TEST(HttpInterface, EveryReplyOfTheServedInterfaceCarriesTheSecurityHeaders) {
  KELDRA_SKIP_WITHOUT_DATABASE();
  namespace fs = std::filesystem;
  fs::path ui = fs::temp_directory_path() / ("keldra-ui-" + std::to_string(::getpid()));
  fs::create_directories(ui / "assets");
  std::ofstream(ui / "index.html") << "<!doctype html><title>Keldra</title>";
  std::ofstream(ui / "assets" / "main.js") << "export {};";
  TestServer server({.env = {{"KELDRA_UI_DIR", ui.string()}}});
  struct Case {
    const char* path;
    int status;
  };
  // The page, an asset, a client-side route that falls back to the page, and a missing asset.
  for (const Case& c : {Case{"/", 200}, Case{"/assets/main.js", 200}, Case{"/registry/assets", 200},
                        Case{"/assets/missing.js", 404}}) {
    // Each reply, including the 404 for a missing asset, must carry the same security headers.
    auto r = server.request("GET", c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    std::string policy = r.headers["content-security-policy"];
    for (const char* directive : {"default-src 'self'", "connect-src 'self'", "frame-ancestors 'none'",
                                  "object-src 'none'", "base-uri 'none'"})
      EXPECT_NE(policy.find(directive), std::string::npos) << c.path << " lacks " << directive << ": " << policy;
    // No directive may contain "unsafe", which rules out values such as 'unsafe-inline' or
    // 'unsafe-eval'.
    EXPECT_EQ(policy.find("unsafe"), std::string::npos) << policy;
    EXPECT_EQ(r.headers["x-content-type-options"], "nosniff") << c.path;
    EXPECT_EQ(r.headers["referrer-policy"], "no-referrer") << c.path;
  }
  // Reached only if nothing above throws, since EXPECT failures do not stop the test.
  fs::remove_all(ui);
}

}  // namespace
}  // namespace keldra::test
