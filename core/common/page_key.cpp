/*
 * Turns a page request into query pairs, delegating to whichever kind the variant holds.
 */
#include "core/common/page_key.hpp"

namespace talvora::core::common {

QueryParameters page_key_kind::PageNumber::asQueryParameters() const {
  return {{"page", std::to_string(page)}, {"per_page", std::to_string(perPage)}};
}

QueryParameters PageKey::asQueryParameters() const {
  // A new kind needs its own asQueryParameters, or this does not compile.
  return std::visit([](const auto& key) { return key.asQueryParameters(); }, static_cast<const variant&>(*this));
}

}  // namespace talvora::core::common
