/*
 * Turns the XML text into a tree of values by running expat over it with a stack of open elements.
 * A start tag pushes a frame, text gathers in the top frame, and an end tag pops it and hands the
 * finished value to the frame below, until the value under <plist> lands in root_. The first
 * failure is kept and stops the parser, and read() throws it as a PlistError. A Reader serves one
 * document, since nothing resets its state.
 */
#include "platform/bundle/property_list.hpp"

#include <expat.h>

#include <charconv>
#include <climits>
#include <memory>
#include <optional>

namespace talvora::platform::bundle {

// Dictionaries are vectors, so the same pairs in another order compare unequal. Defined here
// because comparing the elements needs PlistMember complete.
bool PlistValue::operator==(const PlistValue& other) const { return value == other.value; }

const PlistValue* find(const PlistDict& dict, std::string_view key) {
  // A linear search; the pointer it yields leads into `dict` and lasts only as long as that vector
  // is left unchanged.
  for (const auto& [k, v] : dict)
    if (k == key) return &v;
  return nullptr;
}

namespace {

// <plist> itself counts as a level: with 64 frames open, the next start tag fails. This also
// bounds the recursion when a tree is compared or destroyed.
constexpr std::size_t kMaxDepth = 64;

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isXmlSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isXmlSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Sign and "0x" are taken off by hand because from_chars reads neither a plus nor a base prefix.
// For example " -0x10 " becomes negative, base 16, digits "10", and gives -16.
std::optional<std::int64_t> readInteger(std::string_view text) {
  std::string_view s = trimmed(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  // A bare "0x" is too short for this branch; it stays decimal and fails below, where reading
  // stops at the x.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  // The whole text must be used up, so "12a" is refused, as is a magnitude beyond 64 bits.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  if (!negative) {
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
  }
  // The negative side reaches one further than the positive. The magnitude 9223372036854775808 is
  // returned as INT64_MIN directly, because negating it as a signed number cannot work.
  if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
  return magnitude == static_cast<std::uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
}

std::optional<double> readReal(std::string_view text) {
  std::string_view s = trimmed(text);
  // from_chars takes a leading minus but not a plus.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

enum class Kind { Plist, Dict, Array, Key, Scalar };

// One open element. `text` is filled for Key and Scalar, `container` for Dict and Array;
// `pendingKey` is set in a Dict from </key> until its value is attached.
struct Frame {
  Kind kind;
  std::string element;
  std::string text;
  PlistValue container;
  std::optional<std::string> pendingKey;
};

class Reader {
 public:
  // The parser keeps a raw pointer to this object, so a Reader must stay at its address while it
  // parses.
  Reader() : parser_(XML_ParserCreate("UTF-8")) {
    if (!parser_) throw PlistError("the XML parser could not be made");
    XML_SetUserData(parser_.get(), this);
    XML_SetElementHandler(parser_.get(), &Reader::onStart, &Reader::onEnd);
    XML_SetCharacterDataHandler(parser_.get(), &Reader::onText);
    XML_SetEntityDeclHandler(parser_.get(), &Reader::onEntity);
  }

  PlistValue read(std::string_view xml) {
    if (xml.size() > static_cast<std::size_t>(INT_MAX)) throw PlistError("the property list is too large");
    // XML_TRUE marks this as the last piece, so a text that breaks off early is an error. An empty
    // error_ afterwards means expat itself refused the text, not one of the handlers.
    if (XML_Parse(parser_.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) != XML_STATUS_OK) {
      if (error_.empty()) error_ = XML_ErrorString(XML_GetErrorCode(parser_.get()));
      throw PlistError("property list: " + error_ + " at line " +
                       std::to_string(XML_GetCurrentLineNumber(parser_.get())));
    }
    // Reached by a well-formed <plist> with nothing in it.
    if (!root_) throw PlistError("property list: no value");
    return std::move(*root_);
  }

 private:
  struct FreeParser {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
  };

  // Keeps the first message. Expat may still deliver a callback after the stop, such as the end of
  // an empty element, which is why start, text and end check failed() first.
  void fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    XML_StopParser(parser_.get(), XML_FALSE);
  }
  bool failed() const { return !error_.empty(); }

  static void onStart(void* self, const XML_Char* name, const XML_Char**) { static_cast<Reader*>(self)->start(name); }
  static void onEnd(void* self, const XML_Char*) { static_cast<Reader*>(self)->end(); }
  static void onText(void* self, const XML_Char* s, int len) {
    static_cast<Reader*>(self)->text(std::string_view(s, static_cast<std::size_t>(len)));
  }
  // Called at the declaration itself, before a reference to the entity could be expanded.
  static void onEntity(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                       const XML_Char*, const XML_Char*) {
    static_cast<Reader*>(self)->fail("entity declarations are not read");
  }

  void start(std::string_view name) {
    if (failed()) return;
    if (stack_.size() >= kMaxDepth) return fail("nested too deeply");
    if (stack_.empty()) {
      if (name != "plist") return fail("the root element is not <plist>");
      stack_.push_back(Frame{.kind = Kind::Plist, .element = std::string(name)});
      return;
    }
    Frame& parent = stack_.back();
    if (parent.kind == Kind::Key || parent.kind == Kind::Scalar)
      return fail("<" + parent.element + "> holds an element");
    if (parent.kind == Kind::Plist && (root_ || sawRootValue_)) return fail("<plist> holds more than one value");
    if (name == "key") {
      // A pending key here means two keys in a row without a value between them.
      if (parent.kind != Kind::Dict || parent.pendingKey) return fail("a <key> out of place");
      stack_.push_back(Frame{.kind = Kind::Key, .element = std::string(name)});
      return;
    }
    if (parent.kind == Kind::Dict && !parent.pendingKey) return fail("a dictionary value without its <key>");
    if (parent.kind == Kind::Plist) sawRootValue_ = true;
    if (name == "dict") {
      stack_.push_back(Frame{.kind = Kind::Dict, .element = std::string(name), .container = PlistValue{PlistDict{}}});
    } else if (name == "array") {
      stack_.push_back(Frame{.kind = Kind::Array, .element = std::string(name), .container = PlistValue{PlistArray{}}});
    } else if (name == "string" || name == "integer" || name == "real" || name == "true" || name == "false" ||
               name == "date" || name == "data") {
      stack_.push_back(Frame{.kind = Kind::Scalar, .element = std::string(name)});
    } else {
      fail("unknown element <" + std::string(name) + ">");
    }
  }

  void text(std::string_view s) {
    if (failed() || stack_.empty()) return;
    Frame& top = stack_.back();
    if (top.kind == Kind::Key || top.kind == Kind::Scalar) {
      // Expat may deliver one run of text in several pieces, so they are joined here and read only
      // at the end tag.
      top.text.append(s);
    } else if (!trimmed(s).empty()) {
      fail("text inside <" + top.element + ">");
    }
  }

  // Gives nothing when the text does not fit the element. Only <string> keeps its surrounding
  // white space; <true> and <false> must hold no other text.
  std::optional<PlistValue> scalar(const Frame& f) {
    const std::string& e = f.element;
    if (e == "string") return PlistValue{f.text};
    if (e == "true" || e == "false") {
      if (!trimmed(f.text).empty()) return std::nullopt;
      return PlistValue{e == "true"};
    }
    if (e == "integer") {
      auto n = readInteger(f.text);
      if (!n) return std::nullopt;
      return PlistValue{*n};
    }
    if (e == "real") {
      auto r = readReal(f.text);
      if (!r) return std::nullopt;
      return PlistValue{*r};
    }
    if (e == "date") return PlistValue{PlistDate{std::string(trimmed(f.text))}};
    std::string data;
    for (char c : f.text)
      if (!isXmlSpace(c)) data.push_back(c);
    return PlistValue{PlistData{std::move(data)}};
  }

  void end() {
    if (failed() || stack_.empty()) return;
    // The frame is taken off first, so that stack_.back() is the parent from here on. Every frame
    // but <plist> has one.
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    if (f.kind == Kind::Plist) return;
    if (f.kind == Kind::Key) {
      // The parent is a dictionary, since start() lets a <key> in nowhere else.
      stack_.back().pendingKey = std::move(f.text);
      return;
    }
    std::optional<PlistValue> value;
    if (f.kind == Kind::Scalar) {
      value = scalar(f);
      if (!value) return fail("<" + f.element + "> does not read");
    } else {
      if (f.pendingKey) return fail("a <key> without its value");
      value = std::move(f.container);
    }
    attach(std::move(*value));
  }

  void attach(PlistValue value) {
    Frame& parent = stack_.back();
    switch (parent.kind) {
      case Kind::Plist: root_ = std::move(value); break;
      case Kind::Array: std::get<PlistArray>(parent.container.value).push_back(std::move(value)); break;
      case Kind::Dict: {
        auto& dict = std::get<PlistDict>(parent.container.value);
        std::string key = std::move(*parent.pendingKey);
        parent.pendingKey.reset();
        // A repeated key takes the new value but keeps its first place: a=1, b=2, a=3 gives a=3,
        // b=2.
        for (auto& [k, v] : dict)
          if (k == key) {
            v = std::move(value);
            return;
          }
        dict.push_back(PlistMember{std::move(key), std::move(value)});
        break;
      }
      default: break;
    }
  }

  std::unique_ptr<std::remove_pointer_t<XML_Parser>, FreeParser> parser_;
  std::vector<Frame> stack_;
  std::optional<PlistValue> root_;
  bool sawRootValue_ = false;
  std::string error_;
};

}  // namespace

PlistValue parsePropertyList(std::string_view xml) { return Reader().read(xml); }

}  // namespace talvora::platform::bundle
