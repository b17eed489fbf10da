/*
 * Loads a legal document through the session, splits its Markdown into lines and draws each in the
 * style of its kind. The slug and a reload counter together key both the remembered state and the
 * effect that loads, so a change in either brings an empty state and a new load. The screen shows
 * the retry button after a failure, the lines once they have arrived, and a waiting text until
 * then.
 */
#include "mobile/shared-ios/screens/account/legal_document_screen.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "mobile/shared-ios/resources/res.hpp"
#include "platform/async/cancellation.hpp"
#include "platform/async/capture.hpp"
#include "platform/text/whitespace.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::shared::ios {

using resources::Res;
using ui::operator""_dp;
namespace async = platform::async;
namespace text = platform::text;

std::vector<LegalLine> legalDocumentLines(std::string_view markdown) {
  std::vector<LegalLine> out;
  auto emit = [&](std::string_view raw) {
    const std::string_view line = text::trim(raw, text::kUnicodeWhiteSpace);
    if (line.empty()) return;
    auto rest = [&](std::size_t n) { return std::string(line.substr(n)); };
    // A marker counts only with its space: "## Terms" becomes a Heading2 "Terms", while "###
    // Terms" and "#Terms" match no marker and are shown whole as plain lines. A lone "- " is
    // trimmed to "-" first and is plain too.
    if (line.starts_with("## ")) {
      out.push_back({LegalLine::Kind::Heading2, rest(3)});
    } else if (line.starts_with("# ")) {
      out.push_back({LegalLine::Kind::Heading1, rest(2)});
    } else if (line.starts_with("- ")) {
      out.push_back({LegalLine::Kind::Bullet, "\u2022  " + rest(2)});
    } else if (line.starts_with("Last updated:")) {
      out.push_back({LegalLine::Kind::Updated, std::string(line)});
    } else {
      out.push_back({LegalLine::Kind::Plain, std::string(line)});
    }
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i < markdown.size(); ++i) {
    const char c = markdown[i];
    if (c != '\n' && c != '\r') continue;
    emit(markdown.substr(start, i - start));
    // Takes "\r\n" as one break. In "a\r\nb" the break is found at 1, the index moves on to 2 and
    // the next line starts at 3.
    if (c == '\r' && i + 1 < markdown.size() && markdown[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // The last line may have no break after it. If the text is empty or ends in a break, this piece
  // is empty and emit drops it.
  emit(markdown.substr(start));
  return out;
}

namespace {

// While a load runs, document is empty and loadFailed is false. The load sets one of the two when
// it ends.
struct LegalState {
  ui::MutableState<std::optional<std::vector<LegalLine>>> document;
  ui::MutableState<bool> loadFailed;
};

ui::TextStyle styleOf(LegalLine::Kind kind) {
  const auto& type = ui::theme::typography();
  switch (kind) {
    case LegalLine::Kind::Heading2: return type.titleMedium;
    case LegalLine::Kind::Heading1: return type.headlineSmall;
    case LegalLine::Kind::Updated: return type.labelMedium;
    case LegalLine::Kind::Bullet:
    case LegalLine::Kind::Plain: break;
  }
  return {};  // the surrounding text style
}

}  // namespace

void IosLegalDocumentScreen(const std::string& slug, const std::string& title, AppSession& session,
                            std::function<void()> onClose, std::source_location loc) {
  ui::Composer& composer = ui::currentComposer();
  composer.startGroup(ui::keyOf(loc));
  // Remembered without a key, so the count carries on when the slug changes.
  auto& reloadKey = ui::remember([] { return ui::mutableStateOf(std::int32_t{0}); });
  const std::int32_t reload = reloadKey.value();
  auto& state = ui::remember(std::make_pair(slug, reload), [] {
    return LegalState{ui::mutableStateOf(std::optional<std::vector<LegalLine>>()), ui::mutableStateOf(false)};
  });
  // The slug is copied because the load may outlast this call, and state is the one made for the
  // same slug and count.
  ui::LaunchedEffect(std::make_pair(slug, reload), [state, slug, target = &session]() mutable -> async::Task<void> {
    auto outcome = co_await async::capture(target->legalDocument(slug));
    // A cancelled load must write nothing; otherwise its outcome could be recorded as a failure.
    if (co_await async::isCancelled()) co_return;
    if (outcome.succeeded()) {
      state.document.setValue(legalDocumentLines(outcome.value().markdown));
    } else {
      state.loadFailed.setValue(true);
    }
  });
  ui::Column(
      {.modifier = ui::Modifier().fillMaxSize().onBack(onClose).padding(16_dp)},
      [&] {
        ui::Row({.modifier = ui::Modifier().fillMaxWidth(),
                 .horizontalArrangement = ui::Arrangement::SpaceBetween(),
                 .verticalAlignment = ui::VerticalAlignment::CenterVertically()},
                [&] {
                  ui::Text(title,
                           {.modifier = ui::Modifier().weight(1, false), .style = ui::theme::typography().titleLarge});
                  ui::TextButton(std::move(onClose), [] { ui::Text(ui::stringResource(Res::string::action_back())); });
                });
        // A document without any lines still counts as loaded: it shows an empty page, not the
        // waiting text.
        if (state.loadFailed.value()) {
          ui::Button(
              [state, reloadKey]() mutable {
                state.loadFailed.setValue(false);
                // Adding as unsigned avoids signed overflow: 2147483647 wraps to -2147483648. Only
                // the change matters, since it makes a new key.
                reloadKey.update(
                    [](std::int32_t n) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(n) + 1u); });
              },
              [] { ui::Text(ui::stringResource(Res::string::error_generic())); });
        } else if (const auto& lines = state.document.value()) {
          auto& scroll = ui::rememberScrollState();
          // Only this inner column scrolls, so the title and the back button stay in place above
          // it.
          ui::Column({.modifier = ui::Modifier().fillMaxWidth().weight(1).verticalScroll(scroll),
                      .verticalArrangement = ui::Arrangement::spacedBy(6_dp)},
                     [&] {
                       for (const LegalLine& line : *lines) ui::Text(line.text, {.style = styleOf(line.kind)});
                     });
        } else {
          ui::Text(ui::stringResource(Res::string::login_restoring()));
        }
      },
      loc);
  composer.endGroup();
}

}  // namespace talvora::shared::ios
