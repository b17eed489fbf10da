#pragma once
// A legal document (terms, privacy) as the backend sends it.

#include <string>

#include "platform/json/json_fields.hpp"

namespace talvora::core::model {

// Dates stay text: the app never reads them.
struct LegalDocDto {
  std::string slug;
  std::string title;
  std::string updated;
  std::string markdown;
  std::string owner;
  std::string effectiveVersion;
  std::string reviewDate;
  std::string nextReviewDue;
  std::string reviewStatus;

  bool operator==(const LegalDocDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using D = LegalDocDto;
    return fields(field("slug", &D::slug), field("title", &D::title), field("updated", &D::updated),
                  field("markdown", &D::markdown), field("owner", &D::owner),
                  field("effective_version", &D::effectiveVersion), field("review_date", &D::reviewDate),
                  field("next_review_due", &D::nextReviewDue), field("review_status", &D::reviewStatus));
  }
};

}  // namespace talvora::core::model
