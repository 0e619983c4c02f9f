// A user's own security: password change, authenticator state, disabling and new recovery codes,
// and his open sessions.
#include "api/harness.hpp"

namespace keldra::test {
namespace {

// Each test below creates its own users under names no other test here uses, so the session counts
// it checks belong to that test alone.
class Account : public SharedServer<Account> {};

// The user holds two sessions, `here` from user_with and `there` from a second login; a successful
// change must keep the session that made it and end the other.
TEST_F(Account, ChangingThePasswordEndsTheOtherSessionsOnly) {
  std::string here = server->user_with("cambio", {});
  std::string there = server->login("cambio", "password-cambio");
  // Each refused row pairs the current password sent with the new one asked for; every row expects
  // 400.
  struct Case {
    const char* current;
    const char* next;
    int status;
  };
  // The first row sends a wrong current password with an acceptable new one; the rest send the
  // right current password with new passwords the server rejects.
  const Case refused[] = {
      {"sbagliata-davvero", "Lampione-Verde-42", 400},
      {"password-cambio", "corta", 400},
      {"password-cambio", "Cambio", 400},
      {"password-cambio", "qwerty123", 400},
  };
  // Streaming `c.next` into the assertion names the failing row.
  for (const auto& c : refused)
    EXPECT_EQ(server->post("/auth/change-password", {{"current_password", c.current}, {"new_password", c.next}}, here)
                  .status,
              c.status)
        << c.next;
  // Refused changes must leave every session open, so the second session still gets 200.
  EXPECT_EQ(server->get("/auth/me", there).status, 200);  // nothing happened yet

  // The real change answers 204 with no body; the same new password is the one refused only in the
  // first row, where the current password was wrong.
  auto ok = server->post("/auth/change-password",
                         {{"current_password", "password-cambio"}, {"new_password", "Lampione-Verde-42"}}, here);
  ASSERT_EQ(ok.status, 204) << ok.body;
  EXPECT_EQ(server->get("/auth/me", here).status, 200);
  // After the change the other session gets 401, only the new password logs in, and `here` keeps
  // working at 94.
  EXPECT_EQ(server->get("/auth/me", there).status, 401);
  EXPECT_EQ(server->post("/auth/login", {{"username", "cambio"}, {"password", "password-cambio"}}).status, 401);
  EXPECT_EQ(server->post("/auth/login", {{"username", "cambio"}, {"password", "Lampione-Verde-42"}}).status, 200);
}

// The authenticator goes from off, through setup with the password and confirmation with a current
// code, to recovery renewal and then disabling.
TEST_F(Account, AuthenticatorStateDisableAndNewRecoveryCodes) {
  std::string token = server->user_with("otp", {});
  auto status = server->get("/auth/totp", token).json();
  EXPECT_EQ(status.at("enabled"), false);
  EXPECT_EQ(status.at("required"), false);

  std::string other_session = server->login("otp", "password-otp");
  // Setup needs the password and returns the secret; totp_now turns it into the code that confirm
  // expects.
  auto setup = server->post("/auth/totp/setup", {{"password", "password-otp"}}, token).json();
  std::string secret(setup.at("secret").as_string());
  auto first = server->post("/auth/totp/confirm", {{"code", totp_now(secret)}}, token).json();
  // A code from the first set is kept to spend below; another from the same set is kept at 122.
  std::string old_code(first.at("recovery_codes").as_array()[0].as_string());
  status = server->get("/auth/totp", token).json();
  EXPECT_EQ(status.at("enabled"), true);
  EXPECT_TRUE(status.at("confirmed_at").is_string());
  // Confirming hands out 10 recovery codes, all still unspent.
  EXPECT_EQ(status.at("recovery_left"), 10);

  // A recovery code may stand in for the app's code; it is spent with the old set.
  EXPECT_EQ(server->post("/auth/totp/recovery", {{"code", "000000"}}, token).status, 400);
  // A valid old code returns a fresh set of 10, and `recovery_left` is 10 again.
  auto renewed = server->post("/auth/totp/recovery", {{"code", old_code}}, token);
  ASSERT_EQ(renewed.status, 200) << renewed.body;
  EXPECT_EQ(renewed.json().at("recovery_codes").as_array().size(), 10u);
  EXPECT_EQ(server->get("/auth/totp", token).json().at("recovery_left"), 10);
  std::string other(first.at("recovery_codes").as_array()[1].as_string());
  // A second code from the first set no longer logs in, because renewal replaced the whole set.
  EXPECT_EQ(server->post("/auth/login", {{"username", "otp"}, {"password", "password-otp"}, {"otp", other}}).status, 401);

  // Disabling needs both the password and a fresh code.
  std::string code = totp_now(secret, 1);
  // A wrong password with a valid code, then a malformed code with the right password, are each
  // refused with 400.
  EXPECT_EQ(server->post("/auth/totp/disable", {{"password", "sbagliata-davvero"}, {"code", code}}, token).status, 400);
  EXPECT_EQ(server->post("/auth/totp/disable", {{"password", "password-otp"}, {"code", "123"}}, token).status, 400);
  // The refusals leave the authenticator on and the other session open.
  EXPECT_EQ(server->get("/auth/totp", token).json().at("enabled"), true);
  EXPECT_EQ(server->get("/auth/me", other_session).status, 200);
  EXPECT_EQ(server->post("/auth/totp/disable", {{"password", "password-otp"}, {"code", code}}, token).status, 204);
  // Only the session that turned it off stays open.
  EXPECT_EQ(server->get("/auth/me", other_session).status, 401);
  status = server->get("/auth/totp", token).json();
  EXPECT_EQ(status.at("enabled"), false);
  // After disabling no recovery codes are left.
  EXPECT_EQ(status.at("recovery_left"), 0);
  // The password alone logs in again.
  EXPECT_EQ(server->post("/auth/login", {{"username", "otp"}, {"password", "password-otp"}}).status, 200);
}

// One user holds three sessions; a second user's session must be unaffected by anything the first
// does.
TEST_F(Account, ListAndCloseOwnSessions) {
  std::string current = server->user_with("sessioni", {});
  std::string second = server->login("sessioni", "password-sessioni");
  std::string third = server->login("sessioni", "password-sessioni");
  std::string stranger = server->user_with("estraneo", {});

  // Exactly one entry is marked current; `other_id` keeps the id of the last non-current entry,
  // which is closed below.
  auto list = server->get("/auth/sessions", current).json().as_array();
  ASSERT_EQ(list.size(), 3u);
  int currents = 0;
  std::int64_t other_id = 0;
  for (const auto& s : list) {
    if (s.at("current").as_bool()) ++currents;
    else other_id = s.at("id").as_int64();
    EXPECT_TRUE(s.as_object().contains("new_ip"));
    EXPECT_EQ(s.at("client_kind"), "DESKTOP");
  }
  EXPECT_EQ(currents, 1);
  // Only one's own sessions can be closed.
  EXPECT_EQ(server->del("/auth/sessions/" + std::to_string(other_id), stranger).status, 404);
  EXPECT_EQ(server->del("/auth/sessions/" + std::to_string(other_id), current).status, 204);
  EXPECT_EQ(server->get("/auth/sessions", current).json().as_array().size(), 2u);

  // revoke-others answers 200 and ends `second` and `third` but not the stranger's session.
  EXPECT_EQ(server->post("/auth/sessions/revoke-others", json::object{}, current).status, 200);
  EXPECT_EQ(server->get("/auth/me", second).status, 401);
  EXPECT_EQ(server->get("/auth/me", third).status, 401);
  EXPECT_EQ(server->get("/auth/me", stranger).status, 200);
  auto left = server->get("/auth/sessions", current).json().as_array();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].at("current"), true);
}

}  // namespace
}  // namespace keldra::test
