#pragma once
// A player snapshot as the backend sends it for a session page: 200 transcript messages,
// most of them story beats with a scene and a cinematic object, about 1 MB of JSON.

#include <string>

namespace talvora::bench {

// The snapshot's JSON text; the same bytes on every call.
std::string playerSnapshotJson();

}  // namespace talvora::bench
