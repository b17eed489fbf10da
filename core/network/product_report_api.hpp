#pragma once
// Bug and improvement reports from the reader, with an optional screenshot.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/network/product_report_screenshot.hpp"
#include "platform/async/task.hpp"
#include "platform/http/http_client.hpp"
#include "platform/json/json_element.hpp"

namespace talvora::core::network {

class SupportApi final {
 public:
  explicit SupportApi(std::shared_ptr<platform::http::HttpClient> client) : client_(std::move(client)) {}

  // The texts go out as given, empty ones included; `context` is nested unchanged.
  // Returns the answer's data object.
  platform::async::Task<platform::json::JsonObject> submitProductReport(
      std::string clientSubmissionId, std::string reportType, std::string summary, std::string description,
      std::string steps, std::string expected, std::string productMode, std::string platform,
      platform::json::JsonObject context, std::optional<ProductReportScreenshot> screenshot) const;

 private:
  std::shared_ptr<platform::http::HttpClient> client_;
};

}  // namespace talvora::core::network
