// Outside input through every reader of the JSON layer, judged against a second parser
// (Boost.JSON's own value tree): both accept or both refuse (beyond our depth limit
// only ours refuses), and what they accept is the same tree: the same kinds, string
// contents, members in the same order, and each number's literal text naming the other
// parser's value. A repeated key keeps its first place and takes the last value, which is
// what that tree does too. The token pair and the response envelope are read by hand
// from the other tree and must come out equal; a record round trip closes the list. The
// tree's fast reader is held to the general one (Boost.JSON's events) with every kernel.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "core/model/auth_records.hpp"
#include "core/network/api_envelope.hpp"
#include "fuzz/common/text_model.hpp"
#include "platform/json/json_codec.hpp"
#include "platform/json/json_error.hpp"
#include "platform/json/json_parser.hpp"
#include "platform/json/json_writer.hpp"

namespace {

namespace pj = talvora::platform::json;
namespace bj = boost::json;
namespace model = talvora::core::model;
namespace net = talvora::core::network;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "oracle failed: %s\n", what);
    std::abort();
  }
}

struct Nested {
  std::int32_t level = 1;
  std::vector<std::string> tags;
  bool operator==(const Nested&) const = default;
  static constexpr auto jsonFields() {
    using namespace pj;
    return fields(field("level", &Nested::level), field("tags", &Nested::tags));
  }
};

struct Sample {
  std::string id;
  std::optional<std::int64_t> revision;
  double ratio = 0.0;
  bool flag = false;
  Nested nested;
  std::vector<Nested> items;
  std::vector<pj::JsonElement> anything;
  pj::JsonObject meta;
  bool operator==(const Sample&) const = default;
  static constexpr auto jsonFields() {
    using namespace pj;
    return fields(required("id", &Sample::id), field("revision", &Sample::revision), field("ratio", &Sample::ratio),
                  field("flag", &Sample::flag), field("nested", &Sample::nested), field("items", &Sample::items),
                  field("anything", &Sample::anything), field("meta", &Sample::meta));
  }
};

std::size_t depthOf(const bj::value& v) {
  std::size_t deepest = 0;
  if (const auto* a = v.if_array()) {
    for (const auto& e : *a) deepest = std::max(deepest, depthOf(e));
    return deepest + 1;
  }
  if (const auto* o = v.if_object()) {
    for (const auto& m : *o) deepest = std::max(deepest, depthOf(m.value()));
    return deepest + 1;
  }
  return 0;
}

// The literal names the value: same integer, or the same double within the other
// parser's rounding (it is not always correctly rounded).
bool sameNumber(std::string_view literal, const bj::value& v) {
  if (v.is_int64() || v.is_uint64()) {
    if (literal.find_first_of(".eE") != std::string_view::npos) return false;
    if (v.is_int64()) {
      std::int64_t n = 0;
      const auto r = std::from_chars(literal.data(), literal.data() + literal.size(), n);
      return r.ec == std::errc() && r.ptr == literal.data() + literal.size() && n == v.as_int64();
    }
    std::uint64_t n = 0;
    const auto r = std::from_chars(literal.data(), literal.data() + literal.size(), n);
    return r.ec == std::errc() && r.ptr == literal.data() + literal.size() && n == v.as_uint64();
  }
  const double theirs = v.as_double();
  // Its conversion gives up at extreme exponents (0e400000000 reads as NaN): there only
  // the literal's form is judged.
  if (!std::isfinite(theirs)) return talvora::fuzz::isNumberLiteral(literal);
  const std::string text(literal);
  char* end = nullptr;
  const double ours = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return false;
  if (ours == theirs) return true;
  if (std::isinf(ours) || std::isinf(theirs)) return false;
  return std::fabs(ours - theirs) <= std::max(4 * std::fabs(theirs) * 2.220446049250313e-16, 1e-300);
}

bool sameTree(const pj::JsonElement& ours, const bj::value& theirs) {
  switch (theirs.kind()) {
    case bj::kind::null: return ours.isNull();
    case bj::kind::bool_: return ours.isPrimitive() && !ours.isString() && ours.asBoolean() == theirs.as_bool();
    case bj::kind::string: return ours.isString() && *ours.stringContent() == std::string_view(theirs.as_string());
    case bj::kind::int64:
    case bj::kind::uint64:
    case bj::kind::double_: {
      if (!ours.isPrimitive() || ours.isString() || ours.asBoolean()) return false;
      const std::string_view literal = *ours.primitiveText();
      if (!sameNumber(literal, theirs)) return false;
      // The typed readings agree with the literal.
      std::optional<std::int64_t> wide;
      if (literal.find_first_of(".eE") == std::string_view::npos) {
        std::int64_t n = 0;
        const auto r = std::from_chars(literal.data(), literal.data() + literal.size(), n);
        if (r.ec == std::errc() && r.ptr == literal.data() + literal.size()) wide = n;
      }
      if (ours.asInt64() != wide) return false;
      const bool narrow = wide && *wide >= INT32_MIN && *wide <= INT32_MAX;
      if (ours.asInt32() != (narrow ? std::optional<std::int32_t>(static_cast<std::int32_t>(*wide)) : std::nullopt)) {
        return false;
      }
      const double d = std::strtod(std::string(literal).c_str(), nullptr);
      return std::isfinite(d) ? ours.asDouble() == d : !ours.asDouble();
    }
    case bj::kind::array: {
      const auto& a = theirs.as_array();
      if (!ours.isArray() || ours.size() != a.size()) return false;
      std::size_t i = 0;
      for (const auto& e : ours.elements()) {
        if (!sameTree(e, a[i++])) return false;
      }
      return true;
    }
    case bj::kind::object: {
      const auto& o = theirs.as_object();
      if (!ours.isObject() || ours.size() != o.size()) return false;
      auto it = o.begin();
      for (const auto& [key, value] : ours.members()) {
        if (key != std::string_view(it->key()) || !sameTree(value, it->value())) return false;
        if (ours.find(key) != value) return false;
        ++it;
      }
      return true;
    }
  }
  return false;
}

// ---- Records read by hand from the other tree, under the record rules: unknown keys
// skipped, null gives the default (a required key fails), kinds strict. ----

struct Refused {};

const bj::value* member(const bj::object& o, std::string_view key) {
  const auto it = o.find(key);
  return it == o.end() || it->value().is_null() ? nullptr : &it->value();
}

std::string requiredText(const bj::object& o, std::string_view key) {
  const bj::value* v = member(o, key);
  if (!v || !v->is_string()) throw Refused{};
  return std::string(v->as_string());
}

std::optional<std::string> optionalText(const bj::object& o, std::string_view key) {
  const bj::value* v = member(o, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) throw Refused{};
  return std::string(v->as_string());
}

std::string textOr(const bj::object& o, std::string_view key, std::string fallback) {
  return optionalText(o, key).value_or(std::move(fallback));
}

std::optional<bool> optionalFlag(const bj::object& o, std::string_view key) {
  const bj::value* v = member(o, key);
  if (!v) return std::nullopt;
  if (!v->is_bool()) throw Refused{};
  return v->as_bool();
}

const bj::object& objectOf(const bj::value& v) {
  if (!v.is_object()) throw Refused{};
  return v.as_object();
}

model::TokenPairDto expectedTokenPair(const bj::value& root) {
  const bj::object& o = objectOf(root);
  model::TokenPairDto pair;
  pair.accessToken = requiredText(o, "access_token");
  pair.refreshToken = optionalText(o, "refresh_token");
  if (const bj::value* user = member(o, "user")) {
    const bj::object& u = objectOf(*user);
    model::UserDto dto;
    dto.userId = requiredText(u, "user_id");
    dto.email = optionalText(u, "email");
    dto.displayName = optionalText(u, "display_name");
    if (const bj::value* roles = member(u, "roles")) {
      if (!roles->is_array()) throw Refused{};
      for (const auto& role : roles->as_array()) {
        if (!role.is_string()) throw Refused{};
        dto.roles.emplace_back(role.as_string());
      }
    }
    dto.isGuest = optionalFlag(u, "is_guest").value_or(false);
    pair.user = dto;
  }
  pair.claimedGuest = optionalFlag(o, "claimed_guest").value_or(false);
  return pair;
}

struct ExpectedEnvelope {
  bool success;
  const bj::value* data;
  std::optional<net::ApiErrorBody> error;
};

ExpectedEnvelope expectedEnvelope(const bj::value& root) {
  const bj::object& o = objectOf(root);
  const bj::value* success = member(o, "success");
  if (!success || !success->is_bool()) throw Refused{};
  ExpectedEnvelope env{success->as_bool(), member(o, "data"), std::nullopt};
  if (const bj::value* error = member(o, "error")) {
    const bj::object& e = objectOf(*error);
    env.error = net::ApiErrorBody{textOr(e, "code", "UNKNOWN"), textOr(e, "message", ""), optionalFlag(e, "retry")};
  }
  return env;
}

template <class T, class Expect, class Same>
void compareRecord(std::string_view text, const bj::value* theirs, Expect expect, Same same, const char* what) {
  std::optional<T> decoded;
  try {
    decoded = pj::decodeJson<T>(text);
  } catch (const pj::JsonError&) {}
  if (!theirs) {
    check(!decoded, what);  // text that is not JSON decodes to nothing
    return;
  }
  try {
    const auto expected = expect(*theirs);
    check(decoded && same(*decoded, expected), what);
  } catch (const Refused&) {
    check(!decoded, what);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  std::optional<bj::value> theirs;
  // Boost.JSON refuses a number whose exponent is beyond an int, which our reader takes as
  // out of range: for such a text it gives no verdict to hold ours to.
  bool noVerdict = false;
  {
    bj::parse_options options;
    options.max_depth = 1 << 20;
    bj::error_code ec;
    bj::value v = bj::parse(bj::string_view(text.data(), text.size()), ec, {}, options);
    if (!ec) theirs = std::move(v);
    noVerdict = ec == bj::error::exponent_overflow;
  }

  std::optional<pj::JsonElement> tree;
  try {
    tree = pj::parseJson(text);
  } catch (const pj::JsonError&) {}
  // The fast reader, with each string kernel, against the general one: the same verdict,
  // the same tree, the same message.
  {
    std::optional<pj::JsonElement> general;
    std::string generalError;
    try {
      general = pj::detail::parseJsonThroughEvents(text);
    } catch (const pj::JsonError& e) {
      generalError = e.what();
    }
    for (const auto kernel : {pj::detail::JsonKernel::kScalar, pj::detail::JsonKernel::kAvx2}) {
      if (!pj::detail::jsonKernelSupported(kernel)) continue;
      std::optional<pj::JsonElement> fast;
      std::string fastError;
      try {
        fast = pj::detail::parseJsonWithKernel(text, kernel);
      } catch (const pj::JsonError& e) {
        fastError = e.what();
      }
      check(fast.has_value() == general.has_value() && fastError == generalError, "both readers give one verdict");
      check(!fast || *fast == *general, "both readers read the same tree");
    }
  }
  const bool beyondDepth = theirs && depthOf(*theirs) > pj::ParseOptions{}.maxDepth;
  if (!noVerdict) check(tree.has_value() == (theirs && !beyondDepth), "both parsers accept the same texts");
  if (tree) {
    if (theirs) check(sameTree(*tree, *theirs), "both parsers read the same tree");
    // What was accepted is written so that it reads back as the same tree.
    const std::string written = pj::writeJson(*tree);
    check(pj::parseJson(written) == *tree, "written tree reads back");
    check(pj::writeJson(pj::parseJson(written)) == written, "written text is stable");
  }
  if (noVerdict) return 0;
  const bj::value* other = beyondDepth ? nullptr : (theirs ? &*theirs : nullptr);

  try {
    const Sample sample = pj::decodeJson<Sample>(text);
    check(pj::decodeJson<Sample>(pj::encodeJson(sample)) == sample, "record round trip");
  } catch (const pj::JsonError&) {}

  compareRecord<model::TokenPairDto>(
      text, other, expectedTokenPair, [](const auto& a, const auto& b) { return a == b; }, "token pair");

  compareRecord<net::ApiEnvelope>(
      text, other, expectedEnvelope,
      [](const net::ApiEnvelope& got, const ExpectedEnvelope& want) {
        if (got.success != want.success || got.error != want.error) return false;
        if (!want.data) return !got.data;
        return got.data && sameTree(*got.data, *want.data);
      },
      "envelope");

  // The envelope's payload, read the way every backend call reads it: absent data is {}.
  try {
    const auto envelope = pj::decodeJson<net::ApiEnvelope>(text);
    const pj::JsonElement payload = envelope.data.value_or(pj::JsonObject());
    try {
      pj::decodeJson<pj::JsonObject>(payload);
    } catch (const pj::JsonError&) {}
    pj::decodeJson<model::TokenPairDto>(payload);
  } catch (const pj::JsonError&) {}
  return 0;
}
