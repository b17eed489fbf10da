#pragma once
// One table per wire record: what {} (or the required keys alone) decodes to, which
// nulls fall back to the defaults, which values of the wrong kind fail, and what the
// default record encodes to.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json/json_codec.hpp"
#include "platform/json/json_element.hpp"
#include "platform/json/json_error.hpp"
#include "platform/json/json_parser.hpp"
#include "platform/json/json_writer.hpp"

namespace talvora::core::model::testing {

// The failure message, or "<decoded>". Records that check their own rules refuse with
// std::invalid_argument, the rest with platform::json::JsonError.
template <class T>
std::string decodeError(std::string_view json) {
  try {
    platform::json::decodeJson<T>(json);
  } catch (const platform::json::JsonError& e) {
    return e.what();
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "<decoded>";
}

// `base` (an object) with `key` set to the JSON `value`, or without `key` when `value`
// is empty.
inline std::string withMember(std::string_view base, std::string_view key, std::string_view value) {
  namespace pj = platform::json;
  std::vector<std::pair<std::string, pj::JsonElement>> members;
  const pj::JsonElement object = pj::parseJson(base);
  for (const auto& m : object.members()) {
    if (m.key != key) members.emplace_back(std::string(m.key), m.value);
  }
  if (!value.empty()) members.emplace_back(std::string(key), pj::parseJson(value));
  return pj::writeJson(pj::JsonObject(members));
}

struct WrongKind {
  std::string key;
  std::string value;
  // Part of the failure message; by default the path of the key.
  std::string message = {};
};

template <class T>
struct RecordTable {
  std::string minimal = "{}";  // the required keys alone
  T decoded{};                 // what `minimal` decodes to
  std::string encodedDefault = "{}";
  std::vector<std::string> requiredKeys;  // each fails when left out of `minimal`
  std::vector<std::string> nullKeys;      // each decodes to `decoded` when null
  std::vector<WrongKind> wrongKinds;      // each fails the whole record
};

template <class T>
void checkRecordTable(const RecordTable<T>& table) {
  namespace pj = platform::json;
  EXPECT_EQ(pj::decodeJson<T>(table.minimal), table.decoded) << table.minimal;
  EXPECT_EQ(pj::encodeJson(T{}), table.encodedDefault);
  for (const auto& key : table.requiredKeys) {
    EXPECT_EQ(decodeError<T>(withMember(table.minimal, key, "")), "Missing required key '" + key + "' at $");
  }
  for (const auto& key : table.nullKeys) {
    const std::string json = withMember(table.minimal, key, "null");
    const std::string error = decodeError<T>(json);
    EXPECT_EQ(error, "<decoded>") << json;
    if (error == "<decoded>") {
      EXPECT_EQ(pj::decodeJson<T>(json), table.decoded) << json;
    }
  }
  for (const auto& wrong : table.wrongKinds) {
    const std::string json = withMember(table.minimal, wrong.key, wrong.value);
    const std::string expected = wrong.message.empty() ? " at $." + wrong.key : wrong.message;
    EXPECT_THAT(decodeError<T>(json), ::testing::HasSubstr(expected)) << json;
  }
}

}  // namespace talvora::core::model::testing
