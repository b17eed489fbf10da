#include "platform/json/json_parser.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/basic_parser_impl.hpp>

#include "platform/json/detail/json_tree_reader.hpp"
#include "platform/json/json_error.hpp"

namespace talvora::platform::json {

namespace {

using detail::Member;
using detail::Node;

// Values wait on a stack until their array or object closes, then move into the arena in
// one block.
class NodeStacks {
 public:
  explicit NodeStacks(detail::Document& doc) : doc_(doc) {
    values_.reserve(64);
    keys_.reserve(64);
  }

  Node root() const { return values_.back(); }

  void push(Node node) { values_.push_back(node); }
  void pushKey(std::string_view key) { keys_.push_back(key); }

  void closeArray(std::size_t n) {
    Node* elements = doc_.arena.allocateArray<Node>(n);
    const std::size_t first = values_.size() - n;
    if (n != 0) std::memcpy(static_cast<void*>(elements), &values_[first], n * sizeof(Node));
    values_.resize(first);
    values_.push_back(Node{elements, static_cast<std::uint32_t>(n), JsonKind::Array, false});
  }

  void closeObject(std::size_t n) {
    Member* members = doc_.arena.allocateArray<Member>(n);
    const std::size_t firstValue = values_.size() - n;
    const std::size_t firstKey = keys_.size() - n;
    for (std::size_t i = 0; i < n; ++i) {
      members[i].value = values_[firstValue + i];
      members[i].key = keys_[firstKey + i].data();
      members[i].keySize = static_cast<std::uint32_t>(keys_[firstKey + i].size());
    }
    values_.resize(firstValue);
    keys_.resize(firstKey);
    const auto count = detail::mergeDuplicateKeys(members, static_cast<std::uint32_t>(n));
    values_.push_back(Node{members, count, JsonKind::Object, false});
  }

 protected:
  detail::Document& doc_;

 private:
  std::vector<Node> values_;
  std::vector<std::string_view> keys_;
};

Node primitive(std::string_view text, bool quoted) {
  return Node{text.data(), static_cast<std::uint32_t>(text.size()), JsonKind::Primitive, quoted};
}

Node boolean(bool b) { return primitive(b ? "true" : "false", false); }

// Builds the tree from Boost.JSON's events.
class TreeBuilder : public NodeStacks {
 public:
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);

  // `read` is what the parser reads: the source itself, or a copy of the same length that
  // differs only in the digits of exponents (see tameExponents); text is kept from `source`.
  TreeBuilder(detail::Document& doc, std::string_view source, std::string_view read)
      : NodeStacks(doc), source_(source), read_(read) {}

  bool on_document_begin(boost::json::error_code&) { return true; }
  bool on_document_end(boost::json::error_code&) { return true; }
  bool on_array_begin(boost::json::error_code&) { return true; }
  bool on_object_begin(boost::json::error_code&) { return true; }

  bool on_array_end(std::size_t n, boost::json::error_code&) {
    closeArray(n);
    return true;
  }

  bool on_object_end(std::size_t n, boost::json::error_code&) {
    closeObject(n);
    return true;
  }

  bool on_string_part(std::string_view s, std::size_t, boost::json::error_code&) {
    pending_.append(s);
    return true;
  }
  bool on_string(std::string_view s, std::size_t, boost::json::error_code&) {
    push(primitive(finish(s), true));
    return true;
  }

  bool on_key_part(std::string_view s, std::size_t, boost::json::error_code&) {
    pending_.append(s);
    return true;
  }
  bool on_key(std::string_view s, std::size_t, boost::json::error_code&) {
    pushKey(finish(s));
    return true;
  }

  bool on_number_part(std::string_view s, boost::json::error_code&) {
    pending_.append(s);
    return true;
  }
  bool on_int64(std::int64_t, std::string_view s, boost::json::error_code&) { return literal(s); }
  bool on_uint64(std::uint64_t, std::string_view s, boost::json::error_code&) { return literal(s); }
  bool on_double(double, std::string_view s, boost::json::error_code&) { return literal(s); }

  bool on_bool(bool b, boost::json::error_code&) {
    push(boolean(b));
    return true;
  }
  bool on_null(boost::json::error_code&) {
    push(Node{});
    return true;
  }

  bool on_comment_part(std::string_view, boost::json::error_code&) { return false; }
  bool on_comment(std::string_view, boost::json::error_code&) { return false; }

 private:
  bool literal(std::string_view s) {
    push(primitive(finish(s), false));
    return true;
  }

  // The whole text of a string, key or number. Text that lies in the document's own copy
  // of the source is used in place; pieces (escapes, split input) are joined in the arena.
  std::string_view finish(std::string_view last) {
    if (pending_.empty()) {
      if (inRead(last)) return source_.substr(static_cast<std::size_t>(last.data() - read_.data()), last.size());
      return {doc_.arena.copyText(last), last.size()};
    }
    pending_.append(last);
    std::string_view text{doc_.arena.copyText(pending_), pending_.size()};
    pending_.clear();
    return text;
  }

  bool inRead(std::string_view s) const {
    const char* b = read_.data();
    return !s.empty() && std::less_equal<const char*>()(b, s.data()) &&
           std::less_equal<const char*>()(s.data() + s.size(), b + read_.size());
  }

  std::string_view source_, read_;
  std::string pending_;
};

std::string describe(const boost::json::error_code& ec, const ParseOptions& options) {
  namespace bj = boost::json;
  if (ec == bj::error::syntax) return "unexpected character";
  if (ec == bj::error::extra_data) return "unexpected text after the value";
  if (ec == bj::error::incomplete) return "unexpected end of input";
  if (ec == bj::error::too_deep) return "nested deeper than " + std::to_string(options.maxDepth) + " levels";
  if (ec == bj::error::exponent_overflow) return "exponent too large";
  if (ec == bj::error::illegal_leading_surrogate || ec == bj::error::illegal_trailing_surrogate) {
    return "invalid surrogate escape";
  }
  if (ec == bj::error::expected_hex_digit || ec == bj::error::expected_utf16_escape) {
    return "invalid \\u escape";
  }
  return ec.message();
}

}  // namespace

namespace {

// The arena starts large enough for the copy of the source and a typical tree.
std::shared_ptr<detail::Document> newDocument(std::string_view text) {
  return std::make_shared<detail::Document>(text.size() * 2 + 256);
}

std::optional<JsonElement> parseFast(std::string_view text, const ParseOptions& options, detail::JsonKernel kernel) {
  auto doc = newDocument(text);
  if (!detail::readTree(*doc, text, options.maxDepth, kernel, options.utf8Checked)) return std::nullopt;
  return detail::makeElement(doc, &doc->root);
}

// The text with every exponent of more than nine significant digits written as 999999999
// behind zeros, the same length: such a number is out of a double's range either way, and
// its own text decides which way (see readDouble), but Boost.JSON refuses exponents beyond
// an int's range. Only digits right after an "e" or "E" that follows a digit outside
// strings are exponents.
std::string tameExponents(std::string_view text) {
  std::string out(text);
  bool inString = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
      continue;
    }
    if ((c != 'e' && c != 'E') || i == 0 || out[i - 1] < '0' || out[i - 1] > '9') continue;
    std::size_t first = i + 1;
    if (first < out.size() && (out[first] == '+' || out[first] == '-')) ++first;
    std::size_t end = first;
    while (end < out.size() && out[end] >= '0' && out[end] <= '9') ++end;
    std::size_t significant = first;
    while (significant < end && out[significant] == '0') ++significant;
    constexpr std::size_t kDigits = 9;
    if (end - significant > kDigits) {
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(first),
                out.begin() + static_cast<std::ptrdiff_t>(end - kDigits), '0');
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(end - kDigits),
                out.begin() + static_cast<std::ptrdiff_t>(end), '9');
    }
    i = end - 1;
  }
  return out;
}

// Reads `input` into a fresh document whose text is `text` (of the same length): the used
// bytes, and the fault in `ec`.
std::shared_ptr<detail::Document> readThroughBoost(std::string_view text, const std::string* input,
                                                   const boost::json::parse_options& options,
                                                   boost::json::error_code& ec, std::size_t& used) {
  auto doc = newDocument(text);
  const std::string_view source(doc->arena.copyText(text), text.size());
  const std::string_view read = input ? std::string_view(*input) : source;
  boost::json::basic_parser<TreeBuilder> parser(options, *doc, source, read);
  used = parser.write_some(false, read.data(), read.size(), ec);
  if (!ec && used < read.size()) ec = boost::json::error::extra_data;
  if (!ec) doc->root = parser.handler().root();
  return doc;
}

JsonElement parseThroughBoost(std::string_view text, const ParseOptions& options) {
  boost::json::parse_options parseOptions;
  parseOptions.max_depth = options.maxDepth;
  parseOptions.allow_invalid_utf8 = options.utf8Checked;
  boost::json::error_code ec;
  std::size_t used = 0;
  auto doc = readThroughBoost(text, nullptr, parseOptions, ec, used);
  if (ec == boost::json::error::exponent_overflow) {
    // Again with the exponents tamed; the tree keeps the literals as written.
    const std::string tamed = tameExponents(text);
    ec = {};
    doc = readThroughBoost(text, &tamed, parseOptions, ec, used);
  }
  if (ec) {
    throw JsonError("Invalid JSON at offset " + std::to_string(used) + ": " + describe(ec, options));
  }
  return detail::makeElement(doc, &doc->root);
}

JsonElement parseJsonWith(std::string_view text, const ParseOptions& options, detail::JsonKernel kernel) {
  if (text.size() > options.maxBytes) {
    throw JsonError("Invalid JSON: the text is longer than " + std::to_string(options.maxBytes) + " bytes");
  }
  // Whatever the fast reader declines (not JSON, invalid UTF-8, a limit, an exponent beyond
  // its reach) is read again by the general reader, which decides and names the fault.
  if (auto tree = parseFast(text, options, kernel)) return std::move(*tree);
  return parseThroughBoost(text, options);
}

}  // namespace

JsonElement parseJson(std::string_view text, const ParseOptions& options) {
  return parseJsonWith(text, options, detail::widestJsonKernel());
}

namespace detail {

JsonElement parseJsonThroughEvents(std::string_view text, const ParseOptions& options) {
  return parseThroughBoost(text, options);
}

JsonElement parseJsonWithKernel(std::string_view text, JsonKernel kernel, const ParseOptions& options) {
  return parseJsonWith(text, options, kernel);
}

}  // namespace detail

}  // namespace talvora::platform::json
