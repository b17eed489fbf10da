/*
 * Looks a status word up in a fixed table by its lower-case form and, failing that, builds a
 * readable text from the word as received: "on_hold" gives "On hold", "ON_HOLD" gives "ON HOLD".
 */
#include "mobile/shared-ios/app/status_label.hpp"

#include <array>
#include <utility>

#include "platform/text/case.hpp"

namespace talvora::shared::ios {

namespace {

// The words must be in lower case to match. The keys are literals, so the views handed out stay
// valid.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kListed{{
    {"active", "status_active"},
    {"paused", "status_paused"},
    {"completed", "status_completed"},
    {"ended", "status_ended"},
    {"abandoned", "status_abandoned"},
    {"draft", "status_draft"},
    {"published", "status_published"},
    {"in_review", "status_in_review"},
    {"archived", "status_archived"},
}};

}  // namespace

StatusLabelSource statusLabelSource(std::string_view status) {
  if (status.empty()) return std::monostate{};
  const std::string lower = platform::text::toLowerUnicode(status);
  for (const auto& [word, key] : kListed) {
    if (lower == word) return StatusLabelKey{key};
  }
  std::string readable(status);
  for (char& c : readable) {
    if (c == '_') c = ' ';
  }
  return platform::text::titleCaseFirst(readable);
}

}  // namespace talvora::shared::ios
