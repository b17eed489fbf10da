#pragma once
// The creator dashboard summary: counts of stories, worlds and subscribers, and earnings.
// Every key may be absent or null; nothing is checked beyond the JSON kinds.

#include <cstdint>
#include <string_view>

#include "core/model/record_members.hpp"
#include "platform/json/json_fields.hpp"

namespace talvora::core::model {

// Subscribers use the same three counts as stories and worlds.
struct CreatorDashboardCountDto {
  static constexpr std::string_view kRecordName = "CreatorDashboardCountDto";

  std::int32_t total = 0;
  std::int32_t published = 0;
  std::int32_t drafts = 0;

  bool operator==(const CreatorDashboardCountDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using C = CreatorDashboardCountDto;
    return fields(field("total", &C::total), field("published", &C::published), field("drafts", &C::drafts));
  }
};

// Plain amounts, no currency travels with them.
struct CreatorDashboardEarningsDto {
  static constexpr std::string_view kRecordName = "CreatorDashboardEarningsDto";

  double thisMonth = 0.0;
  double totalLifetime = 0.0;
  bool thisMonthEstimated = false;
  double pending = 0.0;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using E = CreatorDashboardEarningsDto;
    return fields(field("this_month", &E::thisMonth), field("total_lifetime", &E::totalLifetime),
                  field("this_month_estimated", &E::thisMonthEstimated), field("pending", &E::pending));
  }
};

// Doubles by their bits.
inline bool operator==(const CreatorDashboardEarningsDto& a, const CreatorDashboardEarningsDto& b) {
  return recordEquals(a, b);
}

struct CreatorDashboardDto {
  static constexpr std::string_view kRecordName = "CreatorDashboardDto";

  CreatorDashboardCountDto stories;
  CreatorDashboardCountDto worlds;
  CreatorDashboardCountDto subscribers;
  CreatorDashboardEarningsDto earnings;

  bool operator==(const CreatorDashboardDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using D = CreatorDashboardDto;
    return fields(field("stories", &D::stories), field("worlds", &D::worlds), field("subscribers", &D::subscribers),
                  field("earnings", &D::earnings));
  }
};

}  // namespace talvora::core::model
