#pragma once
// Decoding and encoding of declared types under the app's one set of JSON rules:
// - unknown keys are ignored;
// - an absent field reads as its initial value, an absent or null std::optional as null;
// - a null for a field that is not a std::optional reads as the initial value (a
//   required one fails);
// - an enumeration name that is not declared reads as the initial value (a required
//   field, or a list element, fails);
// - a missing required key fails;
// - kinds are strict: text only from strings, numbers and booleans never from strings;
//   integers are integer literals within range, doubles take integers as well;
// - fields equal to their initial value, and null fields, are not written; required
//   fields always are; keys in declaration order.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/json/json_element.hpp"
#include "platform/json/json_error.hpp"
#include "platform/json/json_fields.hpp"
#include "platform/json/json_parser.hpp"
#include "platform/json/json_writer.hpp"

namespace talvora::platform::json {

namespace detail {

[[noreturn]] void throwExpected(std::string_view expected, const Node& found);
[[noreturn]] void throwUnknownEnumName();
[[noreturn]] void throwUnnamedEnumValue();
// One key: "Missing required key 'a'"; several, in declaration order: "Missing required
// keys 'a', 'b'".
[[noreturn]] void throwMissingKeys(const std::string_view* keys, std::size_t count);

std::int32_t readInt32Value(const Node& node);
std::int64_t readInt64Value(const Node& node);
double readDoubleValue(const Node& node);
bool readBooleanValue(const Node& node);

inline void readStringValue(const Node& node, std::string& out) {
  if (node.kind != JsonKind::Primitive || !node.quoted) throwExpected("a string", node);
  out.assign(static_cast<const char*>(node.data), node.size);
}

template <class V>
struct ValueCodec {
  static_assert(sizeof(V) == 0, "no JSON codec for this type: declare jsonFields(), jsonEnumNames() or a JsonCodec");
};

template <>
struct ValueCodec<std::string> {
  static void decode(NodeRef v, std::string& out) { readStringValue(*v.node, out); }
  static void encode(const std::string& value, JsonWriter& w) { w.string(value); }
};

template <>
struct ValueCodec<std::int32_t> {
  static void decode(NodeRef v, std::int32_t& out) { out = readInt32Value(*v.node); }
  static void encode(std::int32_t value, JsonWriter& w) { w.integer(value); }
};

template <>
struct ValueCodec<std::int64_t> {
  static void decode(NodeRef v, std::int64_t& out) { out = readInt64Value(*v.node); }
  static void encode(std::int64_t value, JsonWriter& w) { w.integer(value); }
};

template <>
struct ValueCodec<double> {
  static void decode(NodeRef v, double& out) { out = readDoubleValue(*v.node); }
  static void encode(double value, JsonWriter& w) { w.number(value); }
};

template <>
struct ValueCodec<bool> {
  static void decode(NodeRef v, bool& out) { out = readBooleanValue(*v.node); }
  static void encode(bool value, JsonWriter& w) { w.boolean(value); }
};

// Any value, null included.
template <>
struct ValueCodec<JsonElement> {
  static void decode(NodeRef v, JsonElement& out) { out = v.element(); }
  static void encode(const JsonElement& value, JsonWriter& w) { w.element(value); }
};

template <>
struct ValueCodec<JsonObject> {
  static void decode(NodeRef v, JsonObject& out) {
    if (v.node->kind != JsonKind::Object) throwExpected("an object", *v.node);
    out = JsonObject(v.element());
  }
  static void encode(const JsonObject& value, JsonWriter& w) { w.element(value); }
};

template <>
struct ValueCodec<JsonArray> {
  static void decode(NodeRef v, JsonArray& out) {
    if (v.node->kind != JsonKind::Array) throwExpected("an array", *v.node);
    out = JsonArray(v.element());
  }
  static void encode(const JsonArray& value, JsonWriter& w) { w.element(value); }
};

template <class E>
requires(JsonEnum<E> && !HasOwnJsonCodec<E>) struct ValueCodec<E> {
  static constexpr auto kNames = jsonEnumNames(E{});

  // False for a string that names no value.
  static bool decodeKnown(NodeRef v, E& out) {
    if (v.node->kind != JsonKind::Primitive || !v.node->quoted) throwExpected("a string", *v.node);
    const std::string_view text = v.node->text();
    for (const auto& n : kNames) {
      if (n.name == text) {
        out = n.value;
        return true;
      }
    }
    return false;
  }
  static void decode(NodeRef v, E& out) {
    if (!decodeKnown(v, out)) throwUnknownEnumName();
  }
  static void encode(E value, JsonWriter& w) {
    for (const auto& n : kNames) {
      if (n.value == value) {
        w.string(n.name);
        return;
      }
    }
    throwUnnamedEnumValue();
  }
};

template <class T>
requires HasOwnJsonCodec<T>
struct ValueCodec<T> {
  static void decode(NodeRef v, T& out) { out = JsonCodec<T>::decode(v.element()); }
  static void encode(const T& value, JsonWriter& w) { JsonCodec<T>::encode(value, w); }
};

template <class E>
struct ValueCodec<std::optional<E>> {
  static void decode(NodeRef v, std::optional<E>& out) {
    if (v.node->kind == JsonKind::Null) {
      out.reset();
      return;
    }
    ValueCodec<E>::decode(v, out.emplace());
  }
  static void encode(const std::optional<E>& value, JsonWriter& w) {
    if (value) {
      ValueCodec<E>::encode(*value, w);
    } else {
      w.null();
    }
  }
};

template <class E>
struct ValueCodec<std::vector<E>> {
  static void decode(NodeRef v, std::vector<E>& out) {
    if (v.node->kind != JsonKind::Array) throwExpected("an array", *v.node);
    const Node* elements = v.node->elements();
    const std::uint32_t n = v.node->size;
    out.clear();
    out.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      try {
        ValueCodec<E>::decode(v.child(&elements[i]), out.emplace_back());
      } catch (JsonError& e) {
        e.prependIndex(i);
        throw;
      }
    }
  }
  static void encode(const std::vector<E>& value, JsonWriter& w) {
    w.beginArray();
    for (const auto& e : value) ValueCodec<E>::encode(e, w);
    w.endArray();
  }
};

// A JSON object read as its members in order, for maps whose order matters. A repeated
// key keeps its first place and takes its last value.
template <class V>
struct ValueCodec<std::vector<std::pair<std::string, V>>> {
  static void decode(NodeRef v, std::vector<std::pair<std::string, V>>& out) {
    if (v.node->kind != JsonKind::Object) throwExpected("an object", *v.node);
    const Member* members = v.node->members();
    const std::uint32_t n = v.node->size;
    out.clear();
    out.reserve(n);
    std::unordered_map<std::string_view, std::size_t> placeOf;  // keys live in the tree
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::string_view key = members[i].keyText();
      V value{};
      try {
        ValueCodec<V>::decode(v.child(&members[i].value), value);
      } catch (JsonError& e) {
        e.prependKey(key);
        throw;
      }
      const auto [place, added] = placeOf.try_emplace(key, out.size());
      if (added) {
        out.emplace_back(std::string(key), std::move(value));
      } else {
        out[place->second].second = std::move(value);
      }
    }
  }
  static void encode(const std::vector<std::pair<std::string, V>>& value, JsonWriter& w) {
    w.beginObject();
    for (const auto& [key, v] : value) {
      w.key(key);
      ValueCodec<V>::encode(v, w);
    }
    w.endObject();
  }
};

template <class T>
struct RecordTraits;

template <class T>
void decodeRecordInto(NodeRef v, T& out);
template <class T>
void encodeRecordFields(const T& value, JsonWriter& w);

template <class T>
requires(JsonRecord<T> && !HasOwnJsonCodec<T>) struct ValueCodec<T> {
  static void decode(NodeRef v, T& out) {
    if (v.node->kind != JsonKind::Object) throwExpected("an object", *v.node);
    decodeRecordInto(v, out);
  }
  static void encode(const T& value, JsonWriter& w) { encodeRecordFields(value, w); }
};

// Enumerations that read unknown names as a field's initial value.
template <class M>
concept PlainJsonEnum = JsonEnum<M> && !HasOwnJsonCodec<M>;

template <class M>
struct IsOptionalEnum : std::false_type {};
template <class E>
struct IsOptionalEnum<std::optional<E>> : std::bool_constant<PlainJsonEnum<E>> {};

template <class M>
bool sameAsInitial(const M& a, const M& b) {
  if constexpr (std::is_floating_point_v<M>) {
    // 0.0 and -0.0 differ here; a NaN equals nothing, so it is written (and refused).
    return a == b && std::signbit(a) == std::signbit(b);
  } else if constexpr (IsOptional<M>::value) {
    if (a.has_value() != b.has_value()) return false;
    return !a.has_value() || sameAsInitial(*a, *b);
  } else {
    return a == b;
  }
}

template <class T>
struct RecordTraits {
  static constexpr auto kFields = T::jsonFields();
  static constexpr std::size_t kCount = std::tuple_size_v<decltype(kFields)>;
  static_assert(kCount <= 64, "a record declares at most 64 fields");

  using DecodeFn = void (*)(NodeRef, T&);

  static const T& initial() {
    static const T value{};
    return value;
  }

  template <std::size_t I>
  static void decodeField(NodeRef v, T& out) {
    constexpr const auto& f = std::get<I>(kFields);
    using F = std::remove_cvref_t<decltype(f)>;
    using M = typename F::Value;
    M& target = out.*(f.member);
    if (v.node->kind == JsonKind::Null) {
      if constexpr (IsOptional<M>::value) {
        target.reset();
        return;
      } else if (!f.required) {
        target = initial().*(f.member);
        return;
      }
    }
    if constexpr (!std::is_same_v<typename F::CodecType, TypeCodec>) {
      if constexpr (IsOptional<M>::value) {
        target.emplace(f.codec.decode(v.element()));
      } else {
        target = f.codec.decode(v.element());
      }
    } else if constexpr (IsOptionalEnum<M>::value) {
      typename M::value_type value{};
      if (ValueCodec<typename M::value_type>::decodeKnown(v, value)) {
        target = value;
      } else if (f.required) {
        throwUnknownEnumName();
      } else {
        target = initial().*(f.member);
      }
    } else if constexpr (PlainJsonEnum<M>) {
      if (!ValueCodec<M>::decodeKnown(v, target)) {
        if (f.required) throwUnknownEnumName();
        target = initial().*(f.member);
      }
    } else {
      ValueCodec<M>::decode(v, target);
    }
  }

  template <std::size_t... I>
  static constexpr std::array<DecodeFn, kCount> decoders(std::index_sequence<I...>) {
    return {&decodeField<I>...};
  }
  template <std::size_t... I>
  static constexpr std::array<std::string_view, kCount> keys(std::index_sequence<I...>) {
    return {std::get<I>(kFields).key...};
  }
  template <std::size_t... I>
  static constexpr std::uint64_t requiredMask(std::index_sequence<I...>) {
    return ((std::get<I>(kFields).required ? (std::uint64_t{1} << I) : 0) | ... | 0);
  }

  static constexpr auto kDecoders = decoders(std::make_index_sequence<kCount>{});
  static constexpr auto kKeys = keys(std::make_index_sequence<kCount>{});
  static constexpr std::uint64_t kRequired = requiredMask(std::make_index_sequence<kCount>{});

  // Each key compared at its own length, known when compiling: no call per comparison.
  template <std::size_t I>
  static bool keyIs(const char* key, std::uint32_t size) {
    constexpr std::string_view kKey = std::get<I>(kFields).key;
    if constexpr (kKey.empty()) {
      return size == 0;
    } else {
      return size == kKey.size() && std::memcmp(key, kKey.data(), kKey.size()) == 0;
    }
  }
  template <std::size_t... I>
  static constexpr std::array<bool (*)(const char*, std::uint32_t), kCount> keyTests(std::index_sequence<I...>) {
    return {&keyIs<I>...};
  }
  static constexpr auto kKeyIs = keyTests(std::make_index_sequence<kCount>{});

  template <std::size_t... I>
  static std::size_t findKey(const char* key, std::uint32_t size, std::index_sequence<I...>) {
    std::size_t found = kCount;
    (void)((keyIs<I>(key, size) && (found = I, true)) || ...);
    return found;
  }

  // Members usually come in declaration order, so the field after the last match is
  // tried first.
  static std::size_t lookup(const char* key, std::uint32_t size, std::size_t hint) {
    if (hint < kCount && kKeyIs[hint](key, size)) return hint;
    return findKey(key, size, std::make_index_sequence<kCount>{});
  }

  template <class F>
  static void encodeField(const T& value, const F& f, JsonWriter& w) {
    using M = typename F::Value;
    const M& v = value.*(f.member);
    if (!f.required) {
      if constexpr (IsOptional<M>::value) {
        if (!v.has_value()) return;
      }
      if (sameAsInitial(v, initial().*(f.member))) return;
    }
    w.key(f.key);
    if constexpr (!std::is_same_v<typename F::CodecType, TypeCodec>) {
      if constexpr (IsOptional<M>::value) {
        if (v.has_value()) {
          f.codec.encode(*v, w);
        } else {
          w.null();
        }
      } else {
        f.codec.encode(v, w);
      }
    } else {
      ValueCodec<M>::encode(v, w);
    }
  }
};

template <class T>
void decodeRecordInto(NodeRef v, T& out) {
  using R = RecordTraits<T>;
  const Member* members = v.node->members();
  const std::uint32_t n = v.node->size;
  std::uint64_t seen = 0;
  std::size_t hint = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const Member& m = members[i];
    const std::size_t index = R::lookup(m.key, m.keySize, hint);
    if (index == R::kCount) continue;  // not declared: ignored
    hint = index + 1;
    try {
      R::kDecoders[index](v.child(&m.value), out);
    } catch (JsonError& e) {
      e.prependKey(m.keyText());
      throw;
    }
    seen |= std::uint64_t{1} << index;
  }
  if ((seen & R::kRequired) != R::kRequired) {
    std::array<std::string_view, R::kCount> missing{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < R::kCount; ++i) {
      if ((R::kRequired >> i & 1) != 0 && (seen >> i & 1) == 0) missing[count++] = R::kKeys[i];
    }
    throwMissingKeys(missing.data(), count);
  }
}

template <class T>
void encodeRecordFields(const T& value, JsonWriter& w) {
  using R = RecordTraits<T>;
  w.beginObject();
  std::apply([&](const auto&... f) { (R::encodeField(value, f, w), ...); }, R::kFields);
  w.endObject();
}

}  // namespace detail

// Reads a value of T from a tree. Throws JsonError.
template <class T>
T decodeJson(const JsonElement& element) {
  T out{};
  detail::ValueCodec<T>::decode(detail::NodeRef::of(element), out);
  return out;
}

// Parses the text and reads a value of T from it. Throws JsonError.
template <class T>
T decodeJson(std::string_view text) {
  return decodeJson<T>(parseJson(text));
}

// Appends the value to a writer: for codecs that write nested values.
template <class T>
void encodeJson(const T& value, JsonWriter& writer) {
  detail::ValueCodec<T>::encode(value, writer);
}

// The compact text of a value.
template <class T>
std::string encodeJson(const T& value) {
  JsonWriter writer;
  encodeJson(value, writer);
  return writer.take();
}

// The declared field codec of a record, for a JsonCodec that adds checks of its own
// around it. The element must be an object.
template <JsonRecord T>
T decodeRecordFields(const JsonElement& element) {
  T out{};
  const auto ref = detail::NodeRef::of(element);
  if (ref.node->kind != JsonKind::Object) detail::throwExpected("an object", *ref.node);
  detail::decodeRecordInto(ref, out);
  return out;
}

template <JsonRecord T>
void encodeRecordFields(const T& value, JsonWriter& writer) {
  detail::encodeRecordFields(value, writer);
}

}  // namespace talvora::platform::json
