#pragma once
// Page requests, turned into query parameters.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace talvora::core::common {

// Name and value pairs in the order they are to be added to the request's query.
using QueryParameters = std::vector<std::pair<std::string, std::string>>;

namespace page_key_kind {

struct PageNumber {
  std::int32_t page = 0;
  std::int32_t perPage = 0;
  // "page", then "per_page", as plain decimal numbers; no range is checked.
  QueryParameters asQueryParameters() const;
  bool operator==(const PageNumber&) const = default;
};

}  // namespace page_key_kind

struct PageKey : std::variant<page_key_kind::PageNumber> {
  using PageNumber = page_key_kind::PageNumber;
  using variant::variant;

  QueryParameters asQueryParameters() const;
};

}  // namespace talvora::core::common
