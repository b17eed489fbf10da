/*
 * Writes one product report as a JSON object and posts it through callApi, whose task is returned
 * directly. The body is complete before that call, so the text parameters are no longer needed
 * once the method returns. The client is passed on by reference and has to outlive the task.
 */
#include "core/network/product_report_api.hpp"

#include <string_view>
#include <utility>

#include "core/network/api_call.hpp"
#include "platform/json/json_writer.hpp"

namespace talvora::core::network {

platform::async::Task<platform::json::JsonObject> SupportApi::submitProductReport(
    std::string clientSubmissionId, std::string reportType, std::string summary, std::string description,
    std::string steps, std::string expected, std::string productMode, std::string platform,
    platform::json::JsonObject context, std::optional<ProductReportScreenshot> screenshot) const {
  platform::json::JsonWriter w;
  // Writes into whichever object is open at the time, so it serves both the report and the nested
  // screenshot.
  auto member = [&w](std::string_view key, std::string_view value) {
    w.key(key);
    w.string(value);
  };
  w.beginObject();
  member("client_submission_id", clientSubmissionId);
  member("report_type", reportType);
  member("summary", summary);
  member("description", description);
  member("steps", steps);
  member("expected", expected);
  member("product_mode", productMode);
  member("platform", platform);
  w.key("context");
  w.element(context);
  // Without a screenshot the member is left out, not written as null.
  if (screenshot) {
    w.key("screenshot");
    w.beginObject();
    member("mime_type", screenshot->mimeType);
    member("data_base64", screenshot->dataBase64);
    member("filename", screenshot->filename);
    w.endObject();
  }
  w.endObject();
  return callApi<platform::json::JsonObject>(
      *client_, detail::makeRequest(platform::http::HttpMethod::Post, "/api/v1/product-reports", w.take()));
}

}  // namespace talvora::core::network
