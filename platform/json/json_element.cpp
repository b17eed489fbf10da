#include "platform/json/json_element.hpp"

#include <charconv>
#include <cmath>
#include <memory>

#include "platform/json/detail/json_literal.hpp"
#include "platform/json/json_error.hpp"
#include "platform/text/number_format.hpp"

namespace talvora::platform::json {

namespace {

std::shared_ptr<detail::Document> newDocument() { return std::make_shared<detail::Document>(); }

JsonElement primitive(std::string_view text, bool quoted) {
  auto doc = newDocument();
  doc->root =
      detail::Node{doc->arena.copyText(text), static_cast<std::uint32_t>(text.size()), JsonKind::Primitive, quoted};
  return detail::makeElement(doc, &doc->root);
}

// A number as a reading sees it: the literal itself, or a string's content when quoted
// numbers are accepted and the content is a number literal.
std::optional<std::string_view> numberText(const detail::Node& node, QuotedNumbers quoted) noexcept {
  if (node.kind != JsonKind::Primitive) return std::nullopt;
  const std::string_view text = node.text();
  if (!node.quoted) {
    if (text == "true" || text == "false") return std::nullopt;
    return text;
  }
  if (quoted == QuotedNumbers::Refuse || !detail::isNumberLiteral(text)) return std::nullopt;
  return text;
}

}  // namespace

JsonElement JsonElement::makeString(std::string_view content) { return primitive(content, true); }

JsonElement JsonElement::makeInteger(std::int64_t value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return primitive(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)), false);
}

JsonElement JsonElement::makeNumber(double value) {
  if (!std::isfinite(value)) throw JsonError("JSON cannot hold a number that is not finite");
  return primitive(text::formatDouble(value), false);
}

JsonElement JsonElement::makeBoolean(bool value) { return primitive(value ? "true" : "false", false); }

std::optional<std::string_view> JsonElement::primitiveText() const noexcept {
  if (!isPrimitive()) return std::nullopt;
  return node_->text();
}

std::optional<std::string_view> JsonElement::stringContent() const noexcept {
  if (!isString()) return std::nullopt;
  return node_->text();
}

std::optional<std::int32_t> JsonElement::asInt32(QuotedNumbers quoted) const noexcept {
  auto text = numberText(*node_, quoted);
  if (!text || !detail::isIntegerLiteral(*text)) return std::nullopt;
  return detail::readInt32(*text);
}

std::optional<std::int64_t> JsonElement::asInt64(QuotedNumbers quoted) const noexcept {
  auto text = numberText(*node_, quoted);
  if (!text || !detail::isIntegerLiteral(*text)) return std::nullopt;
  return detail::readInt64(*text);
}

std::optional<double> JsonElement::asDouble(QuotedNumbers quoted) const noexcept {
  auto text = numberText(*node_, quoted);
  if (!text) return std::nullopt;
  return detail::readDouble(*text);
}

std::optional<bool> JsonElement::asBoolean() const noexcept {
  if (!isPrimitive() || node_->quoted) return std::nullopt;
  const std::string_view text = node_->text();
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

std::size_t JsonElement::size() const noexcept { return isArray() || isObject() ? node_->size : 0; }

JsonElement::Range<JsonElement::ElementIterator> JsonElement::elements() const noexcept {
  if (!isArray()) return {};
  const detail::Node* first = node_->elements();
  return {ElementIterator(&doc_, first), ElementIterator(&doc_, first + node_->size)};
}

JsonElement::Range<JsonElement::MemberIterator> JsonElement::members() const noexcept {
  if (!isObject()) return {};
  const detail::Member* first = node_->members();
  return {MemberIterator(&doc_, first), MemberIterator(&doc_, first + node_->size)};
}

JsonElement JsonElement::operator[](std::size_t index) const { return JsonElement(doc_, &node_->elements()[index]); }

std::optional<JsonElement> JsonElement::find(std::string_view key) const {
  if (!isObject()) return std::nullopt;
  const detail::Member* m = node_->members();
  for (std::uint32_t i = 0; i < node_->size; ++i) {
    if (m[i].keyText() == key) return JsonElement(doc_, &m[i].value);
  }
  return std::nullopt;
}

bool JsonElement::contains(std::string_view key) const noexcept {
  if (!isObject()) return false;
  const detail::Member* m = node_->members();
  for (std::uint32_t i = 0; i < node_->size; ++i) {
    if (m[i].keyText() == key) return true;
  }
  return false;
}

JsonObject::JsonObject(const JsonElement& element) : JsonElement(element) {
  if (!element.isObject()) {
    throw JsonError::atValue("Expected an object but found " + std::string(describeKind(element)));
  }
}

JsonObject::JsonObject(const std::vector<std::pair<std::string, JsonElement>>& members) : JsonObject() {
  if (members.empty()) return;
  auto doc = newDocument();
  auto* out = doc->arena.allocateArray<detail::Member>(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    out[i].key = doc->arena.copyText(members[i].first);
    out[i].keySize = static_cast<std::uint32_t>(members[i].first.size());
    out[i].value = detail::copyNode(doc->arena, *detail::NodeRef::of(members[i].second).node);
  }
  const auto count = detail::mergeDuplicateKeys(out, static_cast<std::uint32_t>(members.size()));
  doc->root = detail::Node{out, count, JsonKind::Object, false};
  static_cast<JsonElement&>(*this) = detail::makeElement(doc, &doc->root);
}

JsonArray::JsonArray(const JsonElement& element) : JsonElement(element) {
  if (!element.isArray()) {
    throw JsonError::atValue("Expected an array but found " + std::string(describeKind(element)));
  }
}

JsonArray::JsonArray(const std::vector<JsonElement>& elements) : JsonArray() {
  if (elements.empty()) return;
  auto doc = newDocument();
  auto* out = doc->arena.allocateArray<detail::Node>(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    out[i] = detail::copyNode(doc->arena, *detail::NodeRef::of(elements[i]).node);
  }
  doc->root = detail::Node{out, static_cast<std::uint32_t>(elements.size()), JsonKind::Array, false};
  static_cast<JsonElement&>(*this) = detail::makeElement(doc, &doc->root);
}

std::string_view describeKind(const JsonElement& element) noexcept {
  return detail::describeNode(*detail::NodeRef::of(element).node);
}

std::string_view detail::describeNode(const Node& node) noexcept {
  switch (node.kind) {
    case JsonKind::Null: return "null";
    case JsonKind::Array: return "an array";
    case JsonKind::Object: return "an object";
    case JsonKind::Primitive: break;
  }
  if (node.quoted) return "a string";
  const std::string_view text = node.text();
  return text == "true" || text == "false" ? "a boolean" : "a number";
}

}  // namespace talvora::platform::json
