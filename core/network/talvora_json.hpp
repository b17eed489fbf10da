#pragma once
// The one JSON configuration of the app, for every request body, answer, stream frame
// and stored payload. Its rules (unknown keys ignored, nulls and initial values not
// written, null or unknown enumeration values read as the field's initial value, strict
// syntax, compact output) live in the record codecs of platform/json; this is the name
// the app reads and writes JSON through. Stateless, so safe on every thread.

#include <string>
#include <string_view>

#include "platform/json/json_codec.hpp"
#include "platform/json/json_element.hpp"
#include "platform/json/json_error.hpp"

namespace talvora::core::network {

class TalvoraJson {
 public:
  TalvoraJson() = delete;

  // Each throws platform::json::JsonError on text that is not JSON or does not fit T.
  template <class T>
  static T decode(std::string_view text) {
    return platform::json::decodeJson<T>(text);
  }
  template <class T>
  static T decode(const platform::json::JsonElement& tree) {
    return platform::json::decodeJson<T>(tree);
  }

  template <class T>
  static std::string encode(const T& value) {
    return platform::json::encodeJson(value);
  }

  static platform::json::JsonElement parse(std::string_view text);
};

}  // namespace talvora::core::network
