/*
 * Wraps payloads and failures in the JSON envelope and reads request bodies back, so that a route
 * handler checks its input through the optionals here and answers through the two reply builders.
 */
#include "tools/devserver/envelope.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace talvora::tools::devserver {

DevReply successReply(const boost::json::value& data, int status) {
  boost::json::object envelope;
  envelope["success"] = true;
  envelope["data"] = data;
  return DevReply::json(status, boost::json::serialize(envelope));
}

DevReply errorReply(int status, std::string_view code, std::string_view message) {
  boost::json::object error;
  error["code"] = code;
  error["message"] = message;
  boost::json::object envelope;
  envelope["success"] = false;
  envelope["error"] = std::move(error);
  return DevReply::json(status, boost::json::serialize(envelope));
}

// Passing an error_code makes parse report malformed or empty text instead of throwing, so bad
// JSON and valid JSON of another kind, such as [1], both end as nullopt.
std::optional<boost::json::object> jsonObjectBody(const DevRequest& request) {
  boost::system::error_code ec;
  auto value = boost::json::parse(request.body, ec);
  if (ec || !value.is_object()) return std::nullopt;
  return std::move(value.as_object());
}

std::optional<std::string> stringMember(const boost::json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  if (!value || !value->is_string()) return std::nullopt;
  return std::string(value->as_string());
}

}  // namespace talvora::tools::devserver
