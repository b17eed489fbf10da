/*
 * Builds compact JSON text, either from single calls or from a whole element tree, appending to
 * the string behind out_. Keys and values first go through separate(), which writes the comma owed
 * by the previous item. Opening a container or writing a key clears needComma_, so what follows
 * gets no comma. Trees take the same route, since node() recurses over containers through these
 * calls. Nesting is left to the caller, who must pair each begin with its end.
 */
#include "platform/json/json_writer.hpp"

#include <charconv>
#include <cmath>

#include "platform/json/json_error.hpp"
#include "platform/text/number_format.hpp"
#include "platform/text/utf8.hpp"

namespace talvora::platform::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Plain bytes are appended in runs: runStart marks the first byte not yet written. For a"b, the
// quote flushes a, its escape is written, and the last flush adds b.
void appendEscaped(std::string& out, std::string_view s) {
  out.push_back('"');
  std::size_t runStart = 0;
  std::size_t i = 0;
  const std::size_t n = s.size();
  auto flush = [&](std::size_t end) { out.append(s.data() + runStart, end - runStart); };
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const auto decoded = text::decodeUtf8At(s, i);
      // A genuine U+FFFD decodes to the same code point as a malformed sequence, so the source
      // bytes tell them apart.
      const bool malformed = decoded.cp == text::kReplacementCharacter && s.substr(i, decoded.bytes) != "\xEF\xBF\xBD";
      if (!malformed) {
        i += decoded.bytes;
        continue;
      }
      flush(i);
      out.append("\xEF\xBF\xBD");
      i += decoded.bytes;
      runStart = i;
      continue;
    }
    flush(i);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escape, sizeof escape);
      }
    }
    ++i;
    runStart = i;
  }
  flush(n);
  out.push_back('"');
}

}  // namespace

void JsonWriter::beginObject() {
  separate();
  out_->push_back('{');
  needComma_ = false;
}

// Closing takes no separator, so an empty object is {}; the flag then makes the next sibling start
// with a comma.
void JsonWriter::endObject() {
  out_->push_back('}');
  needComma_ = true;
}

void JsonWriter::beginArray() {
  separate();
  out_->push_back('[');
  needComma_ = false;
}

void JsonWriter::endArray() {
  out_->push_back(']');
  needComma_ = true;
}

void JsonWriter::key(std::string_view name) {
  separate();
  appendEscaped(*out_, name);
  out_->push_back(':');
  needComma_ = false;
}

void JsonWriter::string(std::string_view content) {
  separate();
  appendEscaped(*out_, content);
}

void JsonWriter::integer(std::int64_t value) {
  separate();
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room.
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_->append(buffer, result.ptr);
}

void JsonWriter::number(double value) {
  // Tested before separate(), so a throw leaves neither a stray comma nor a changed flag.
  if (!std::isfinite(value)) throw JsonError("JSON cannot hold a number that is not finite");
  separate();
  out_->append(text::formatDouble(value));
}

void JsonWriter::boolean(bool value) {
  separate();
  out_->append(value ? "true" : "false");
}

void JsonWriter::null() {
  separate();
  out_->append("null");
}

void JsonWriter::element(const JsonElement& value) { node(*detail::NodeRef::of(value).node); }

void JsonWriter::node(const detail::Node& n) {
  switch (n.kind) {
    case JsonKind::Null: null(); return;
    case JsonKind::Primitive:
      // Quoted text is escaped again on the way out; other primitives are written exactly as their
      // text stands.
      if (n.quoted) {
        string(n.text());
      } else {
        separate();
        out_->append(n.text());
      }
      return;
    case JsonKind::Array:
      beginArray();
      for (std::uint32_t i = 0; i < n.size; ++i) node(n.elements()[i]);
      endArray();
      return;
    case JsonKind::Object:
      beginObject();
      for (std::uint32_t i = 0; i < n.size; ++i) {
        key(n.members()[i].keyText());
        node(n.members()[i].value);
      }
      endObject();
      return;
  }
}

std::string writeJson(const JsonElement& value) {
  JsonWriter writer;
  writer.element(value);
  return writer.take();
}

}  // namespace talvora::platform::json
