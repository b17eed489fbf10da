#pragma once
// A JSON tree that keeps what the text said: member order, each primitive's literal text
// (3.50 stays "3.50") and whether it was quoted ("5" is not 5). Elements share their
// immutable document, so copying one is cheap and safe across threads.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json/detail/json_document.hpp"

namespace talvora::platform::json {

class JsonElement;
struct JsonMember;

namespace detail {
struct NodeRef;
// "a string", "a number", "a boolean", "null", "an array", "an object": for messages.
std::string_view describeNode(const Node& node) noexcept;
JsonElement makeElement(const DocumentPtr& doc, const Node* node);
}  // namespace detail

// Whether a number reading also takes a JSON string holding a number ("42").
enum class QuotedNumbers { Refuse, Accept };

class JsonElement {
 public:
  // JSON null.
  JsonElement() noexcept : node_(&detail::kNullNode) {}

  static JsonElement makeString(std::string_view content);
  static JsonElement makeInteger(std::int64_t value);
  // Shortest round-trip form with at least one fractional digit ("1.0"). Throws JsonError
  // for NaN and infinities, which JSON cannot hold.
  static JsonElement makeNumber(double value);
  static JsonElement makeBoolean(bool value);

  JsonKind kind() const noexcept { return node_->kind; }
  bool isNull() const noexcept { return kind() == JsonKind::Null; }
  bool isPrimitive() const noexcept { return kind() == JsonKind::Primitive; }
  bool isArray() const noexcept { return kind() == JsonKind::Array; }
  bool isObject() const noexcept { return kind() == JsonKind::Object; }
  // A primitive written in quotes: a JSON string.
  bool isString() const noexcept { return isPrimitive() && node_->quoted; }

  // Primitives: the content of a string, or a number or boolean literal as written.
  // Null, arrays and objects give nothing.
  std::optional<std::string_view> primitiveText() const noexcept;
  // Strings only.
  std::optional<std::string_view> stringContent() const noexcept;
  // An integer literal (no fraction, no exponent) within range.
  std::optional<std::int32_t> asInt32(QuotedNumbers quoted = QuotedNumbers::Refuse) const noexcept;
  std::optional<std::int64_t> asInt64(QuotedNumbers quoted = QuotedNumbers::Refuse) const noexcept;
  // Any number literal, integers included, whose value is finite.
  std::optional<double> asDouble(QuotedNumbers quoted = QuotedNumbers::Refuse) const noexcept;
  // The literals true and false; a string never reads as a boolean.
  std::optional<bool> asBoolean() const noexcept;

  // Elements of an array or members of an object; 0 for anything else.
  std::size_t size() const noexcept;
  bool empty() const noexcept { return size() == 0; }

  class ElementIterator;
  class MemberIterator;
  template <class It>
  struct Range {
    It first, last;
    It begin() const { return first; }
    It end() const { return last; }
  };
  // Empty unless this is an array / an object.
  Range<ElementIterator> elements() const noexcept;
  Range<MemberIterator> members() const noexcept;

  // Array element; index must be below size().
  JsonElement operator[](std::size_t index) const;
  // Object member by key; nothing for other kinds or a missing key.
  std::optional<JsonElement> find(std::string_view key) const;
  bool contains(std::string_view key) const noexcept;

  friend bool operator==(const JsonElement& a, const JsonElement& b) noexcept {
    return a.node_ == b.node_ || detail::nodesEqual(*a.node_, *b.node_);
  }

 protected:
  JsonElement(detail::DocumentPtr doc, const detail::Node* node) noexcept : doc_(std::move(doc)), node_(node) {}

 private:
  friend struct detail::NodeRef;
  friend JsonElement detail::makeElement(const detail::DocumentPtr& doc, const detail::Node* node);

  detail::DocumentPtr doc_;
  const detail::Node* node_;
};

struct JsonMember {
  std::string_view key;  // valid while `value` (or any element of its document) lives
  JsonElement value;
};

class JsonElement::ElementIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = JsonElement;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = JsonElement;

  ElementIterator() = default;
  ElementIterator(const detail::DocumentPtr* doc, const detail::Node* at) : doc_(doc), at_(at) {}
  JsonElement operator*() const { return detail::makeElement(*doc_, at_); }
  ElementIterator& operator++() {
    ++at_;
    return *this;
  }
  ElementIterator operator++(int) {
    auto old = *this;
    ++at_;
    return old;
  }
  bool operator==(const ElementIterator& o) const { return at_ == o.at_; }

 private:
  const detail::DocumentPtr* doc_ = nullptr;
  const detail::Node* at_ = nullptr;
};

class JsonElement::MemberIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = JsonMember;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = JsonMember;

  MemberIterator() = default;
  MemberIterator(const detail::DocumentPtr* doc, const detail::Member* at) : doc_(doc), at_(at) {}
  JsonMember operator*() const { return {at_->keyText(), detail::makeElement(*doc_, &at_->value)}; }
  MemberIterator& operator++() {
    ++at_;
    return *this;
  }
  MemberIterator operator++(int) {
    auto old = *this;
    ++at_;
    return old;
  }
  bool operator==(const MemberIterator& o) const { return at_ == o.at_; }

 private:
  const detail::DocumentPtr* doc_ = nullptr;
  const detail::Member* at_ = nullptr;
};

// A JSON object, for fields that hold an object tree. Default: the empty object.
class JsonObject : public JsonElement {
 public:
  JsonObject() noexcept : JsonElement(nullptr, &detail::kEmptyObjectNode) {}
  // Throws JsonError (located at the value) when `element` is not an object.
  explicit JsonObject(const JsonElement& element);
  // Members in this order; a repeated key keeps its first place and takes the later value.
  explicit JsonObject(const std::vector<std::pair<std::string, JsonElement>>& members);
};

// A JSON array, for fields that hold an array tree. Default: the empty array.
class JsonArray : public JsonElement {
 public:
  JsonArray() noexcept : JsonElement(nullptr, &detail::kEmptyArrayNode) {}
  // Throws JsonError (located at the value) when `element` is not an array.
  explicit JsonArray(const JsonElement& element);
  explicit JsonArray(const std::vector<JsonElement>& elements);
};

// "a string", "a number", "a boolean", "null", "an array", "an object": for messages.
std::string_view describeKind(const JsonElement& element) noexcept;

}  // namespace talvora::platform::json

namespace talvora::platform::json::detail {

// A borrowed view of an element, for the decoders' inner loops: no reference counting
// until a value is kept.
struct NodeRef {
  const Node* node;
  const DocumentPtr* doc;

  static NodeRef of(const JsonElement& e) noexcept { return {e.node_, &e.doc_}; }
  JsonElement element() const { return makeElement(*doc, node); }
  NodeRef child(const Node* n) const noexcept { return {n, doc}; }
};

inline JsonElement makeElement(const DocumentPtr& doc, const Node* node) { return JsonElement(doc, node); }

}  // namespace talvora::platform::json::detail
