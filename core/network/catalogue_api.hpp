#pragma once
// The discovery endpoint group: the catalogue feed and the catalogue search.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/model/catalogue_records.hpp"
#include "platform/async/task.hpp"
#include "platform/http/http_client.hpp"

namespace talvora::core::network {

class DiscoveryApi final {
 public:
  explicit DiscoveryApi(std::shared_ptr<platform::http::HttpClient> client) : client_(std::move(client)) {}

  platform::async::Task<model::FeedDto> feed(std::int32_t limit, std::int32_t skip) const;
  // "q" is sent even when empty; no language means no "language" parameter.
  platform::async::Task<model::StoriesPageDto> search(std::string query, std::int32_t limit, std::int32_t skip,
                                                      std::optional<std::string> language) const;

 private:
  std::shared_ptr<platform::http::HttpClient> client_;
};

}  // namespace talvora::core::network
