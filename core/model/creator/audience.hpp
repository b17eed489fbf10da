#pragma once
// The creator's audience: the subscriber totals and the subscriber list. Fully tolerant:
// every key may be absent or null, and nothing is reconciled (a total that differs from
// the list, a negative count are taken as sent).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/record_members.hpp"
#include "platform/json/json_fields.hpp"

namespace talvora::core::model {

struct SubscriberStatsDto {
  static constexpr std::string_view kRecordName = "SubscriberStatsDto";

  std::int32_t total = 0;
  std::int32_t active = 0;
  std::int32_t churned = 0;

  bool operator==(const SubscriberStatsDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using S = SubscriberStatsDto;
    return fields(field("total", &S::total), field("active", &S::active), field("churned", &S::churned));
  }
};

// Status and moment of subscribing are the texts sent, neither parsed nor checked.
struct SubscriberDto {
  static constexpr std::string_view kRecordName = "SubscriberDto";

  std::string id;
  std::string userId;
  std::string tierId;
  std::string status;
  std::string subscribedAt;

  bool operator==(const SubscriberDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using S = SubscriberDto;
    return fields(field("_id", &S::id), field("user_id", &S::userId), field("tier_id", &S::tierId),
                  field("status", &S::status), field("subscribed_at", &S::subscribedAt));
  }
};

struct SubscribersDto {
  static constexpr std::string_view kRecordName = "SubscribersDto";

  std::vector<SubscriberDto> subscribers;
  std::int32_t total = 0;

  bool operator==(const SubscribersDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(field("subscribers", &SubscribersDto::subscribers), field("total", &SubscribersDto::total));
  }
};

}  // namespace talvora::core::model
