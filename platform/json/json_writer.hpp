#pragma once
// The compact, deterministic writer: no white space, standard escaping, members in the
// order given, primitives of a tree written from their literal text.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/json/json_element.hpp"

namespace talvora::platform::json {

// Appends one JSON value to a string. Separators are placed by the writer; callers
// open and close containers and, inside objects, give each member's key first.
class JsonWriter {
 public:
  JsonWriter() = default;
  // Appends to `out` instead of the writer's own string.
  explicit JsonWriter(std::string& out) : out_(&out) {}
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(std::string_view name);

  // Invalid UTF-8 is written as U+FFFD, so the output always reads back.
  void string(std::string_view content);
  void integer(std::int64_t value);
  // Shortest round-trip form with at least one fractional digit ("1.0", "1.0E-4").
  // Throws JsonError for NaN and infinities.
  void number(double value);
  void boolean(bool value);
  void null();
  void element(const JsonElement& value);

  const std::string& text() const { return *out_; }
  std::string take() { return std::move(*out_); }

 private:
  void separate() {
    if (needComma_) out_->push_back(',');
    needComma_ = true;
  }
  void node(const detail::Node& n);

  std::string own_;
  std::string* out_ = &own_;
  bool needComma_ = false;
};

// The compact text of a tree.
std::string writeJson(const JsonElement& value);

}  // namespace talvora::platform::json
