/*
 * Reads text into a JSON tree through the platform parser, with its default options.
 */
#include "core/network/talvora_json.hpp"

#include "platform/json/json_parser.hpp"

namespace talvora::core::network {

platform::json::JsonElement TalvoraJson::parse(std::string_view text) { return platform::json::parseJson(text); }

}  // namespace talvora::core::network
