#pragma once
// The codec of a record that checks its own rules: the declared fields are read under the
// shared rules, then the record's check() runs on the whole value, so a nested record's
// rules fire while its holder is still being read and the holder's own rules after.

#include "platform/json/json_codec.hpp"
#include "platform/json/json_element.hpp"
#include "platform/json/json_writer.hpp"

namespace talvora::core::model {

template <class T>
struct CheckedRecordCodec {
  static T decode(const platform::json::JsonElement& value) {
    T out = platform::json::decodeRecordFields<T>(value);
    out.check();
    return out;
  }
  static void encode(const T& value, platform::json::JsonWriter& out) {
    platform::json::encodeRecordFields(value, out);
  }
};

}  // namespace talvora::core::model
