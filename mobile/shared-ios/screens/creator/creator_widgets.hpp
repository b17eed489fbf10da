#pragma once
// What the creator screens share among themselves (no other screen uses it): the three
// display widgets and the list frame of the four list tabs.

#include <cstdint>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mobile/shared-ios/app/app_session.hpp"
#include "mobile/shared-ios/widgets/ios_shared_ui.hpp"
#include "mobile/shared-ios/widgets/keyed_items.hpp"
#include "platform/ui/layout/modifier.hpp"
#include "platform/ui/lazy/lazy_list.hpp"
#include "platform/ui/resources/resource.hpp"
#include "platform/ui/runtime/composer.hpp"
#include "platform/ui/runtime/remember.hpp"

namespace talvora::shared::ios {

using Loc = std::source_location;

// A captioned figure on a card; as large as the modifier makes it, else its content.
void MetricCard(const ui::StringResource& label, const std::string& value, ui::Modifier modifier = {},
                Loc loc = Loc::current());
// A captioned value on a card as wide as its container.
void UiFieldRow(const ui::StringResource& label, const std::string& value, Loc loc = Loc::current());
// A figure above its caption, centred, without a card.
void Stat(const ui::StringResource& label, const std::string& value, Loc loc = Loc::current());

// The list of a creator tab: it fills the space, 16 dp around the content, 10 dp between
// items; only the items on screen are composed.
void CreatorList(ui::FunctionRef<void(ui::LazyListScope&)> content, Loc loc = Loc::current());

// Blank: empty or white space only.
bool isBlankText(std::string_view text);

// A tab's one load: the session's operation through Loadable under a constant key, the
// bound operation remembered for as long as the session stays the same.
template <class T, class C>
void CreatorLoadable(AppSession& session, AppSession::Task<T> (AppSession::*operation)(), C content,
                     Loc loc = Loc::current()) {
  ui::group(
      [&] {
        auto& loader = ui::remember(std::pair(&session, operation), [&session, operation] {
          return [s = &session, operation] { return (s->*operation)(); };
        });
        Loadable(0, loader, std::move(content));
      },
      loc);
}

}  // namespace talvora::shared::ios
