/*
 * Checks how a status word gets its label: a listed word gives a string resource key, another
 * non-empty word gives readable text, and an empty one gives neither.
 */
#include "mobile/shared-ios/app/status_label.hpp"

#include <gtest/gtest.h>

namespace talvora::shared::ios {
namespace {

TEST(StatusLabel, ListedWordsInAnyCaseGiveTheirKey) {
  const std::pair<const char*, const char*> cases[] = {
      {"active", "status_active"},       {"ACTIVE", "status_active"},       {"Active", "status_active"},
      {"paused", "status_paused"},       {"completed", "status_completed"}, {"ended", "status_ended"},
      {"abandoned", "status_abandoned"}, {"draft", "status_draft"},         {"published", "status_published"},
      {"IN_REVIEW", "status_in_review"}, {"archived", "status_archived"},
  };
  for (const auto& [status, key] : cases) {
    EXPECT_EQ(statusLabelSource(status), StatusLabelSource(StatusLabelKey{key})) << status;
  }
}

TEST(StatusLabel, OtherWordsBecomeReadableAndAnEmptyOneHasNoLabel) {
  // Apart from letter case the match is exact, so the space in " active" or "active " keeps it off
  // the list. Underscores become spaces and just the first character is put in title case:
  // "on_hold" gives "On hold", "ON_HOLD" stays in capitals.
  const std::pair<const char*, const char*> cases[] = {
      {"on_hold", "On hold"}, {"ON_HOLD", "ON HOLD"}, {" active", " active"}, {"active ", "Active "},
      {"ǆemal", "ǅemal"},     {"ßig", "Ssig"},        {"_x", " x"},
  };
  for (const auto& [status, text] : cases) {
    EXPECT_EQ(statusLabelSource(status), StatusLabelSource(std::string(text))) << status;
  }
  EXPECT_EQ(statusLabelSource(""), StatusLabelSource(std::monostate{}));
}

}  // namespace
}  // namespace talvora::shared::ios
