#pragma once
// The route groups of the stand-in backend; each lives in its own routes_*.cpp.

#include "tools/devserver/auth_store.hpp"
#include "tools/devserver/route_table.hpp"

namespace talvora::tools::devserver {

// "/api/v1/auth/..." (register, login, refresh, forgot-password, reset-password) and
// "/api/v1/me/profile".
void addAuthRoutes(RouteTable& routes, AuthStore& store);

// "/api/v1/creator/..." (dashboard, stories, subscribers and their stats, compensation,
// worlds), for callers signed in with `store`.
void addCreatorRoutes(RouteTable& routes, AuthStore& store);

}  // namespace talvora::tools::devserver
