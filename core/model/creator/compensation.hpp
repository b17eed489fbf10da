/*
 * Holds the earnings statement as a tree of value records with CompensationDto at the root. Each
 * record lists its wire keys and member pointers in jsonFields, all through field and none through
 * required, so the member initialisers are what a default-built record shows. Records with doubles
 * of their own compare through recordEquals, while PendingStatementsDto can use a defaulted
 * comparison. The figures are only stored: no total, share or pool is computed from the others.
 */
#pragma once
// The creator's earnings statement: the current period, the pending statements, the
// revenue pool and the next dates. Every key may be absent; dates, statuses and the keys
// of the cost statuses are texts kept as sent; nothing is checked against anything else.
// Amounts ending in "_usd" are dollars with their fraction; doubles compare by their bits.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/record_members.hpp"
#include "platform/json/json_fields.hpp"

namespace talvora::core::model {

struct CurrentPeriodDto {
  // Static, so it takes no room in a record and plays no part in comparing two of them. It is a
  // hand-written copy of the type's name and has to be changed along with it.
  static constexpr std::string_view kRecordName = "CurrentPeriodDto";

  // Optional, so a missing start can be told from an empty text; description, a plain string,
  // makes no such difference.
  std::optional<std::string> start;
  std::int32_t plays = 0;
  std::int32_t eligiblePlays = 0;
  std::int32_t totalPlatformPlays = 0;
  std::int32_t eligibleTotalPlatformPlays = 0;
  // Two separate shares, each with its own key; neither is worked out here from the play counts
  // above.
  double sharePercent = 0.0;
  double shareOfPlaysPercent = 0.0;
  std::string description;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using C = CurrentPeriodDto;
    // Binds each key to its member by pointer. A new member has to be listed here too, since the
    // declaration alone gives it no key.
    return fields(field("start", &C::start), field("plays", &C::plays), field("eligible_plays", &C::eligiblePlays),
                  field("total_platform_plays", &C::totalPlatformPlays),
                  field("eligible_total_platform_plays", &C::eligibleTotalPlatformPlays),
                  field("share_percent", &C::sharePercent), field("share_of_plays_percent", &C::shareOfPlaysPercent),
                  field("description", &C::description));
  }
};

// Doubles by their bits.
inline bool operator==(const CurrentPeriodDto& a, const CurrentPeriodDto& b) { return recordEquals(a, b); }

// One entry of the statements list in PendingStatementsDto. Either end of the period may be
// missing independently of the other.
struct PendingStatementSummaryDto {
  static constexpr std::string_view kRecordName = "PendingStatementSummaryDto";

  std::string statementId;
  std::optional<std::string> periodStart;
  std::optional<std::string> periodEnd;
  std::int32_t plays = 0;
  double sharePercent = 0.0;
  std::string status;  // free text

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using P = PendingStatementSummaryDto;
    return fields(field("statement_id", &P::statementId), field("period_start", &P::periodStart),
                  field("period_end", &P::periodEnd), field("plays", &P::plays),
                  field("share_percent", &P::sharePercent), field("status", &P::status));
  }
};

// Doubles by their bits.
inline bool operator==(const PendingStatementSummaryDto& a, const PendingStatementSummaryDto& b) {
  // A defaulted comparison would use the built-in == on sharePercent, under which NaN differs from
  // itself and 0.0 equals -0.0.
  return recordEquals(a, b);
}

// statementCount is the server's own count, never compared with the list.
struct PendingStatementsDto {
  static constexpr std::string_view kRecordName = "PendingStatementsDto";

  // Stored apart from the plays of the individual statements and not summed from them.
  std::int32_t plays = 0;
  std::int32_t statementCount = 0;
  std::vector<PendingStatementSummaryDto> statements;

  // Defaulting works here because the record has no double of its own; the vector compares its
  // elements with the operator== of PendingStatementSummaryDto, so their shares still go through
  // recordEquals.
  bool operator==(const PendingStatementsDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using P = PendingStatementsDto;
    return fields(field("plays", &P::plays), field("statement_count", &P::statementCount),
                  field("statements", &P::statements));
  }
};

// The money figures of the pool, from income through deductions to the creators' part. A
// default-built pool is all zeros with no cost statuses and accountingCloseReady false.
struct RevenuePoolDto {
  static constexpr std::string_view kRecordName = "RevenuePoolDto";

  double subscriptionUsd = 0.0;
  // A 64-bit count of credits, not dollars; the dollar amount is the separate member that follows.
  std::int64_t creditsRedeemedCredits = 0;
  double creditsRedeemedUsd = 0.0;
  double grossRevenuePoolUsd = 0.0;
  double operatingCostsUsd = 0.0;
  double contraRevenueUsd = 0.0;
  double deductionCarryInUsd = 0.0;
  double deductionCarryOutUsd = 0.0;
  // Kept as its own value, not added up from the costs, contra revenue and carry amounts above.
  double totalDeductionsUsd = 0.0;
  // In the order of the JSON object.
  std::vector<std::pair<std::string, std::int32_t>> costStatuses;
  bool accountingCloseReady = false;
  double totalRevenuePoolUsd = 0.0;
  // Zero by default, so code that divides by it has to check first.
  std::int32_t creditsPerUsd = 0;
  double houseCutPercent = 0.0;
  double creatorPoolUsd = 0.0;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using R = RevenuePoolDto;
    // The order of the list follows the declaration order of the members, which makes a forgotten
    // one easy to spot.
    return fields(
        field("subscription_usd", &R::subscriptionUsd), field("credits_redeemed_credits", &R::creditsRedeemedCredits),
        field("credits_redeemed_usd", &R::creditsRedeemedUsd), field("gross_revenue_pool_usd", &R::grossRevenuePoolUsd),
        field("operating_costs_usd", &R::operatingCostsUsd), field("contra_revenue_usd", &R::contraRevenueUsd),
        field("deduction_carry_in_usd", &R::deductionCarryInUsd),
        field("deduction_carry_out_usd", &R::deductionCarryOutUsd),
        field("total_deductions_usd", &R::totalDeductionsUsd), field("cost_statuses", &R::costStatuses),
        field("accounting_close_ready", &R::accountingCloseReady),
        field("total_revenue_pool_usd", &R::totalRevenuePoolUsd), field("credits_per_usd", &R::creditsPerUsd),
        field("house_cut_percent", &R::houseCutPercent), field("creator_pool_usd", &R::creatorPoolUsd));
  }
};

// Doubles by their bits.
inline bool operator==(const RevenuePoolDto& a, const RevenuePoolDto& b) { return recordEquals(a, b); }

struct CompensationDto {
  static constexpr std::string_view kRecordName = "CompensationDto";

  // Empty when there is no current period, which is different from a period whose counts are all
  // zero; revenuePool works the same way.
  std::optional<CurrentPeriodDto> currentPeriod;
  // Held by value, so it can be read without a test: by default it has zero counts and an empty
  // list.
  PendingStatementsDto pendingStatements;
  double lifetimePaidUsd = 0.0;
  double estimatedEarningsUsd = 0.0;
  std::optional<RevenuePoolDto> revenuePool;
  // Both dates are optional texts, each set or missing on its own.
  std::optional<std::string> nextStatementDate;
  std::optional<std::string> nextPaymentDate;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using C = CompensationDto;
    return fields(field("current_period", &C::currentPeriod), field("pending_statements", &C::pendingStatements),
                  field("lifetime_paid_usd", &C::lifetimePaidUsd),
                  field("estimated_earnings_usd", &C::estimatedEarningsUsd), field("revenue_pool", &C::revenuePool),
                  field("next_statement_date", &C::nextStatementDate), field("next_payment_date", &C::nextPaymentDate));
  }
};

// Doubles by their bits.
inline bool operator==(const CompensationDto& a, const CompensationDto& b) { return recordEquals(a, b); }

}  // namespace talvora::core::model
