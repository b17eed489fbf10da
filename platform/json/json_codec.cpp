/*
 * Turns tree nodes into integers, doubles and booleans for the record codecs, and builds the
 * errors those codecs throw. Numbers stay literal text in the tree, so each numeric reader first
 * rules out other kinds of node and then converts the text, checking its range. Failures are
 * thrown as JsonError without a path; the codec templates add keys and indexes as the exception
 * passes up through them.
 */
#include "platform/json/json_codec.hpp"

#include "platform/json/detail/json_literal.hpp"

namespace talvora::platform::json::detail {

namespace {

// A number literal, or nothing for strings, booleans, null and containers.
std::optional<std::string_view> numberLiteral(const Node& node) {
  // The quoted flag keeps the string "12" from being read as the number 12.
  if (node.kind != JsonKind::Primitive || node.quoted) return std::nullopt;
  const std::string_view text = node.text();
  // Booleans are unquoted primitives too, told apart from numbers only by their text.
  if (text == "true" || text == "false") return std::nullopt;
  return text;
}

template <class Int>
Int readInteger(const Node& node, std::string_view expected, std::optional<Int> (*read)(std::string_view) noexcept) {
  const auto literal = numberLiteral(node);
  if (!literal) throwExpected(expected, node);
  if (!isIntegerLiteral(*literal)) {
    throw JsonError::atValue("Expected " + std::string(expected) + " but found a number with a fraction or exponent");
  }
  const auto value = read(*literal);
  if (!value) throw JsonError::atValue("Expected " + std::string(expected) + " but found a number out of its range");
  return *value;
}

}  // namespace

void throwExpected(std::string_view expected, const Node& found) {
  throw JsonError::atValue("Expected " + std::string(expected) + " but found " + std::string(describeNode(found)));
}

void throwUnknownEnumName() { throw JsonError::atValue("Unknown enumeration value"); }

void throwUnnamedEnumValue() { throw JsonError("Enumeration value without a JSON name"); }

void throwMissingKeys(const std::string_view* keys, std::size_t count) {
  std::string message = count == 1 ? "Missing required key " : "Missing required keys ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) message += ", ";
    message += '\'';
    message += keys[i];
    message += '\'';
  }
  throw JsonError::atValue(std::move(message));
}

std::int32_t readInt32Value(const Node& node) {
  return readInteger<std::int32_t>(node, "a 32-bit integer", &readInt32);
}

std::int64_t readInt64Value(const Node& node) {
  return readInteger<std::int64_t>(node, "a 64-bit integer", &readInt64);
}

// There is no integer check here, so 3, 3.0 and 3e0 are all accepted. A literal too large for a
// double, such as 1e999, throws, while one too small reads as zero.
double readDoubleValue(const Node& node) {
  const auto literal = numberLiteral(node);
  if (!literal) throwExpected("a number", node);
  const auto value = readDouble(*literal);
  if (!value) throw JsonError::atValue("Expected a number but found a number out of its range");
  return *value;
}

bool readBooleanValue(const Node& node) {
  if (node.kind == JsonKind::Primitive && !node.quoted) {
    const std::string_view text = node.text();
    if (text == "true") return true;
    if (text == "false") return false;
  }
  // Reached by strings, numbers, null and containers alike; it does not return, so no value is
  // needed after it.
  throwExpected("a boolean", node);
}

}  // namespace talvora::platform::json::detail
