#pragma once
// The route groups of the stand-in backend; each lives in its own routes_*.cpp.

#include <string>

#include "tools/devserver/auth_store.hpp"
#include "tools/devserver/route_table.hpp"

namespace talvora::tools::devserver {

// "/api/v1/auth/..." (register, login, refresh, forgot-password, reset-password) and
// "/api/v1/me/profile".
void addAuthRoutes(RouteTable& routes, AuthStore& store);

// "/api/v1/creator/..." (dashboard, stories, subscribers and their stats, compensation,
// worlds), for callers signed in with `store`.
void addCreatorRoutes(RouteTable& routes, AuthStore& store);

// "/media/voice/{name}": a short generated voice clip (WAV, mono 16-bit PCM);
// "/media/scene/{name}": the stories' pictures and clip (scene_media.hpp), whole or by one
// byte range; "/media/covers/{name}": one of the painted covers, the same one for a name
// every time; and "/media/missing/{name}": 404, for the media players.
void addMediaRoutes(RouteTable& routes);

// A tone of `millis` milliseconds as a WAV file (8 kHz, mono, 16-bit).
std::string makeVoiceClip(int millis);

}  // namespace talvora::tools::devserver
