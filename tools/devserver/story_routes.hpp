#pragma once
// The route groups over the story world: sessions (routes_sessions.cpp), the scripted
// storyteller that answers turns (routes_turns.cpp), and the catalogue with legal
// documents, preferences and product reports (routes_catalogue.cpp).

#include <memory>

#include "tools/devserver/route_table.hpp"
#include "tools/devserver/story_world.hpp"

namespace talvora::tools::devserver {

void addSessionRoutes(RouteTable& routes, const std::shared_ptr<StoryWorld>& world);
void addTurnRoutes(RouteTable& routes, const std::shared_ptr<StoryWorld>& world);
void addCatalogueRoutes(RouteTable& routes, const std::shared_ptr<StoryWorld>& world);

// All three over one world.
inline void addStoryRoutes(RouteTable& routes, const std::shared_ptr<StoryWorld>& world) {
  addCatalogueRoutes(routes, world);
  addTurnRoutes(routes, world);
  addSessionRoutes(routes, world);
}

}  // namespace talvora::tools::devserver
