#include "iosApp/Sources/Common/interim_root.hpp"

#include <memory>
#include <variant>

#include "mobile/shared-ios/resources/res.hpp"
#include "mobile/shared-ios/theme/talvora_theme.hpp"
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/material/components.hpp"
#include "platform/ui/material/text.hpp"
#include "platform/ui/material/theme.hpp"
#include "platform/ui/resources/resources.hpp"
#include "platform/ui/runtime/collect_as_state.hpp"

namespace talvora::ios {

namespace {

using shared::ios::resources::Res;

struct InterimRoot {
  bool creator = false;
  shared::ios::IosDeepLinkRouter* router = nullptr;
  shared::ios::AppStart start;

  void content() {
    // Null when the start gave its other alternative; the pointer leads into start, which keeps
    // the graph.
    auto* graph = std::get_if<std::unique_ptr<shared::ios::TalvoraAppGraph>>(&start);
    auto body = [&] {
      shared::ios::TalvoraTheme([&] {
        ui::Surface({.modifier = ui::Modifier().fillMaxSize()}, [&] {
          ui::Column({.modifier = ui::Modifier().fillMaxSize(),
                      .verticalArrangement = ui::Arrangement::Center(),
                      .horizontalAlignment = ui::HorizontalAlignment::CenterHorizontally()},
                     [&] {
                       const auto& name = creator ? Res::string::app_name_creator() : Res::string::app_name();
                       ui::Text(ui::stringResource(name), {.style = ui::theme::typography().headlineMedium});
                       if (!graph) {
                         ui::Text(ui::stringResource(Res::string::error_generic()));
                         // Leaves before the router is read, so a failed start never shows a
                         // route.
                         return;
                       }
                       auto route = ui::collectAsState(router->route());
                       if (route.value()) ui::Text(*route.value());
                     });
        });
      });
    };
    if (graph) {
      (*graph)->ProvideDevices(body);
    } else {
      body();
    }
  }
};

}  // namespace

HostedViewController interimViewController(bool creator, const std::string&, const std::string& apiBaseUrl,
                                           const std::string& bundleId, shared::ios::IosDeepLinkRouter& router,
                                           shared::ios::AppHost host) {
  // The session starts here and not in content, so drawing again does not start it again.
  auto root = std::make_shared<InterimRoot>(
      InterimRoot{creator, &router, shared::ios::IosAppSession(apiBaseUrl, bundleId, std::move(host))});
  return HostedViewController{root, [raw = root.get()] { raw->content(); }};
}

}  // namespace talvora::ios
