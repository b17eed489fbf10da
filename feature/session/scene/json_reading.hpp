#pragma once
// Readings of JSON values shared by the stage parsers. Inside the module only.

#include <optional>
#include <string_view>

#include "platform/json/json_element.hpp"

namespace talvora::feature::session {

// A number literal (and, when accepted, a string holding one) read straight to the
// nearest float, so that no double rounding comes in between. Beyond the float range
// it gives an infinity; a value too small for a float gives zero.
std::optional<float> readFloat(const platform::json::JsonElement& value, platform::json::QuotedNumbers quoted);

// "^[A-Za-z0-9][A-Za-z0-9_.:-]{0,95}$"
bool isBoundedId(std::string_view text);

}  // namespace talvora::feature::session
