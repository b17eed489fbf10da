// The audience and earnings tabs: the subscriber counts with one card per subscriber, and
// the earnings statement with its optional dates.

#include <string>

#include "mobile/shared-ios/app/compact_number.hpp"
#include "mobile/shared-ios/resources/res.hpp"
#include "mobile/shared-ios/screens/creator/creator_widgets.hpp"
#include "mobile/shared-ios/screens/creator/ios_creator_feature.hpp"
#include "mobile/shared-ios/widgets/ios_shared_ui.hpp"
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/material/components.hpp"
#include "platform/ui/material/text.hpp"
#include "platform/ui/material/theme.hpp"
#include "platform/ui/resources/resources.hpp"

namespace talvora::shared::ios {

using resources::Res;
using ui::operator""_dp;

namespace {

// The three numbers come from the audience's own fields and are not counted from its subscriber
// list, so they need not equal the number of cards below.
void TotalsCard(const UiAudience& audience) {
  ui::Card({.modifier = ui::Modifier().fillMaxWidth()}, [&] {
    ui::Row({.modifier = ui::Modifier().fillMaxWidth().padding(16_dp),
             .horizontalArrangement = ui::Arrangement::SpaceAround()},
            [&] {
              Stat(Res::string::creator_audience_total(), std::to_string(audience.total));
              Stat(Res::string::creator_audience_active(), std::to_string(audience.active));
              Stat(Res::string::creator_audience_churned(), std::to_string(audience.churned));
            });
  });
}

// The id serves as the heading and is the one text shown without a test; the status goes through
// statusLabel, and the tier and the date only appear when they hold something.
void SubscriberCard(const UiSubscriber& subscriber) {
  ui::Card({.modifier = ui::Modifier().fillMaxWidth()}, [&] {
    ui::Column({.modifier = ui::Modifier().padding(14_dp)}, [&] {
      ui::Text(subscriber.id, {.fontWeight = ui::FontWeight::Bold()});
      // Turns a blank text into an empty optional, the form in which DetailLine takes a missing
      // part. The second branch names the optional type because nullopt and a string have no
      // common type for the conditional.
      const auto unlessBlank = [](const std::string& s) {
        return isBlankText(s) ? std::nullopt : std::optional<std::string>(s);
      };
      DetailLine({statusLabel(subscriber.status), unlessBlank(subscriber.tier), unlessBlank(subscriber.since)});
    });
  });
}

// The estimate arrives as finished text, so its amount is neither computed nor formatted here.
void EstimateCard(const UiEarnings& earnings) {
  ui::Card({.modifier = ui::Modifier().fillMaxWidth()}, [&] {
    ui::Column({.modifier = ui::Modifier().padding(18_dp)}, [&] {
      ui::Text(ui::stringResource(Res::string::creator_earnings_estimated()),
               {.style = ui::theme::typography().labelMedium});
      ui::Text(earnings.estimated,
               {.fontWeight = ui::FontWeight::Bold(), .style = ui::theme::typography().headlineMedium});
    });
  });
}

// Two metric cards side by side, each an equal share of the width.
void MetricPair(const ui::StringResource& firstLabel, const std::string& firstValue,
                const ui::StringResource& secondLabel, const std::string& secondValue, Loc loc = Loc::current()) {
  ui::Row(
      {.modifier = ui::Modifier().fillMaxWidth(), .horizontalArrangement = ui::Arrangement::spacedBy(10_dp)},
      [&] {
        // Equal weights split what the 10 dp gap leaves: in a row 360 dp wide each card gets (360
        // - 10) / 2 = 175 dp, however long its value is.
        MetricCard(firstLabel, firstValue, ui::Modifier().weight(1));
        MetricCard(secondLabel, secondValue, ui::Modifier().weight(1));
      },
      loc);
}

}  // namespace

// Title and totals are shown for an empty audience too; just the cards give way to a message.
void AudienceScreen(AppSession& session, Loc loc) {
  CreatorLoadable(
      session, &AppSession::creatorAudience,
      [&](const UiAudience& audience, const std::function<void()>& reload) {
        CreatorList([&](ui::LazyListScope& list) {
          list.item([&] { ScreenTitle(Res::string::creator_audience_title(), reload); });
          list.item([&] { TotalsCard(audience); });
          if (audience.subscribers.empty()) {
            list.item([] { EmptyMessage(Res::string::creator_audience_empty()); });
          }
          // Needs no test for an empty list, as there is then no subscriber to make a card for.
          // The id is the key here as well as the heading of the card.
          keyedItems(list, audience.subscribers, &UiSubscriber::id, SubscriberCard);
        });
      },
      loc);
}

// Builds the statement from the top down: the estimate, two rows of paired figures, then the dates
// that are known. The order of the calls is the order on the screen.
void EarningsScreen(AppSession& session, Loc loc) {
  CreatorLoadable(
      session, &AppSession::creatorEarnings,
      [&](const UiEarnings& earnings, const std::function<void()>& reload) {
        CreatorList([&](ui::LazyListScope& list) {
          list.item([&] { ScreenTitle(Res::string::creator_earnings_title(), reload); });
          list.item([&] { EstimateCard(earnings); });
          list.item([&] {
            MetricPair(Res::string::creator_earnings_lifetime(), earnings.lifetimePaid,
                       Res::string::creator_earnings_eligible_plays(), std::to_string(earnings.eligiblePlays));
          });
          list.item([&] {
            // The share goes through asCompactNumber first and then into the translated percent
            // pattern, so the language decides where the percent sign stands.
            MetricPair(Res::string::creator_earnings_share(),
                       ui::stringResource(Res::string::creator_share_percent(), asCompactNumber(earnings.sharePercent)),
                       Res::string::creator_earnings_statements(), std::to_string(earnings.pendingStatements));
          });
          // The two dates are independent: either row, both or neither can follow. A missing date
          // leaves its whole row out, label included, and the dereference is reached only when
          // there is a value.
          if (earnings.nextStatement) {
            list.item([&] { UiFieldRow(Res::string::creator_earnings_next_statement(), *earnings.nextStatement); });
          }
          if (earnings.nextPayment) {
            list.item([&] { UiFieldRow(Res::string::creator_earnings_next_payment(), *earnings.nextPayment); });
          }
        });
      },
      loc);
}

}  // namespace talvora::shared::ios
