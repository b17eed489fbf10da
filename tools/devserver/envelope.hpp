#pragma once
// The response envelope as the backend writes it, and reading JSON request bodies.

#include <optional>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "tools/devserver/dev_exchange.hpp"

namespace talvora::tools::devserver {

// {"success":true,"data":...}
DevReply successReply(const boost::json::value& data, int status = 200);
// {"success":false,"error":{"code":...,"message":...}}
DevReply errorReply(int status, std::string_view code, std::string_view message);

// The body as a JSON object, or nothing when it is not one.
std::optional<boost::json::object> jsonObjectBody(const DevRequest& request);
// A string member, or nothing when absent or of another kind.
std::optional<std::string> stringMember(const boost::json::object& object, std::string_view key);

}  // namespace talvora::tools::devserver
