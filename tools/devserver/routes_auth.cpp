/*
 * Registers the handlers for accounts, tokens, password resets, the profile and device
 * registration. A handler reads the JSON body or the bearer token first, refuses the request when
 * that is unusable, and only then acts on the shared AuthStore, whose outcome it maps to a status
 * and an error code. Register, login and refresh receive a user and a token pair through out
 * parameters and answer in one common shape. The store is captured by reference, so it has to
 * outlive the route table.
 */
#include <boost/json/array.hpp>

#include "tools/devserver/envelope.hpp"
#include "tools/devserver/routes.hpp"

namespace talvora::tools::devserver {

namespace {

boost::json::object userJson(const AuthStore::User& user) {
  boost::json::object out;
  out["user_id"] = user.userId;
  out["email"] = user.email;
  // Left out rather than sent as null when the account has no display name, so clients have to
  // accept its absence.
  if (user.displayName) out["display_name"] = *user.displayName;
  out["roles"] = boost::json::array();
  out["is_guest"] = user.isGuest;
  return out;
}

DevReply pairReply(const AuthStore::User& user, const AuthStore::TokenPair& tokens) {
  boost::json::object data;
  data["access_token"] = tokens.accessToken;
  data["refresh_token"] = tokens.refreshToken;
  data["user"] = userJson(user);
  data["claimed_guest"] = false;
  return successReply(data);
}

DevReply invalidBody() { return errorReply(400, "VALIDATION_ERROR", "The request body is not valid"); }

}  // namespace

void addAuthRoutes(RouteTable& routes, AuthStore& store) {
  routes.add("POST", "/api/v1/auth/register", [&store](DevRequest& request) {
    auto body = jsonObjectBody(request);
    if (!body) return invalidBody();
    auto email = stringMember(*body, "email");
    auto password = stringMember(*body, "password");
    if (!email || !password) return invalidBody();
    AuthStore::User user;
    AuthStore::TokenPair tokens;
    // A display_name that is missing or not a string reaches the store as nullopt and does not
    // fail the registration, unlike the e-mail and password checked above.
    switch (store.registerUser(*email, *password, stringMember(*body, "display_name"), &user, &tokens)) {
      case AuthStore::Outcome::Ok: return pairReply(user, tokens);
      case AuthStore::Outcome::EmailTaken: return errorReply(409, "EMAIL_TAKEN", "An account with this e-mail exists");
      default: return invalidBody();
    }
  });

  routes.add("POST", "/api/v1/auth/login", [&store](DevRequest& request) {
    auto body = jsonObjectBody(request);
    if (!body) return invalidBody();
    auto email = stringMember(*body, "email");
    auto password = stringMember(*body, "password");
    if (!email || !password) return invalidBody();
    AuthStore::User user;
    AuthStore::TokenPair tokens;
    // Every outcome but Ok gives this one 401, so the reply does not tell an unknown address from
    // a wrong password.
    if (store.login(*email, *password, &user, &tokens) != AuthStore::Outcome::Ok) {
      return errorReply(401, "INVALID_CREDENTIALS", "Wrong e-mail or password");
    }
    return pairReply(user, tokens);
  });

  routes.add("POST", "/api/v1/auth/refresh", [&store](DevRequest& request) {
    auto body = jsonObjectBody(request);
    if (!body) return invalidBody();
    auto token = stringMember(*body, "refresh_token");
    if (!token) return invalidBody();
    AuthStore::User user;
    AuthStore::TokenPair tokens;
    if (store.refresh(*token, &user, &tokens) != AuthStore::Outcome::Ok) {
      return errorReply(401, "INVALID_REFRESH_TOKEN", "The session has ended");
    }
    return pairReply(user, tokens);
  });

  routes.add("POST", "/api/v1/auth/forgot-password", [&store](DevRequest& request) {
    auto body = jsonObjectBody(request);
    if (!body) return invalidBody();
    auto email = stringMember(*body, "email");
    if (!email) return invalidBody();
    // The same answer whether or not the account exists.
    store.requestReset(*email);
    return successReply(boost::json::object());
  });

  routes.add("POST", "/api/v1/auth/reset-password", [&store](DevRequest& request) {
    auto body = jsonObjectBody(request);
    if (!body) return invalidBody();
    auto token = stringMember(*body, "token");
    auto password = stringMember(*body, "password");
    if (!token || !password) return invalidBody();
    // Only a bad token has an error code of its own; any other refusal by the store is reported as
    // an invalid body.
    switch (store.resetPassword(*token, *password)) {
      case AuthStore::Outcome::Ok: return successReply(boost::json::object{{"reset", true}});
      case AuthStore::Outcome::InvalidToken:
        return errorReply(400, "INVALID_RESET_TOKEN", "The reset link is not valid");
      default: return invalidBody();
    }
  });

  routes.add("GET", "/api/v1/me/profile", [&store](DevRequest& request) {
    auto token = request.bearerToken();
    // Without a token the store is not asked, and a missing token and an unknown one both end as
    // nullopt and the same 401.
    auto user = token ? store.userOfAccessToken(*token) : std::nullopt;
    if (!user) return errorReply(401, "UNAUTHORIZED", "Sign in first");
    return successReply(userJson(*user));
  });

  // Push registrations of a device: accepted and kept nowhere (the captured requests show them).
  routes.add("POST", "/api/v1/me/devices", [&store](DevRequest& request) {
    auto token = request.bearerToken();
    if (!token || !store.userOfAccessToken(*token)) return errorReply(401, "UNAUTHORIZED", "Sign in first");
    // Checked after the sign-in, so a caller without a valid token gets 401 even with a broken
    // body. The body must be an object, but its members are not looked at.
    if (!jsonObjectBody(request)) return invalidBody();
    return successReply(boost::json::object());
  });
}

}  // namespace talvora::tools::devserver
