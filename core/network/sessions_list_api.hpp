#pragma once
// The enriched list of the reader's play sessions, each row with its story.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/model/session_list_records.hpp"
#include "platform/async/task.hpp"
#include "platform/http/http_client.hpp"

namespace talvora::core::network {

class SessionsListApi final {
 public:
  explicit SessionsListApi(std::shared_ptr<platform::http::HttpClient> client) : client_(std::move(client)) {}

  // No status means no "status" parameter.
  platform::async::Task<model::SessionsPageDto> enriched(std::int32_t limit, std::optional<std::string> status) const;

 private:
  std::shared_ptr<platform::http::HttpClient> client_;
};

}  // namespace talvora::core::network
