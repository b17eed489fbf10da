#pragma once
// The generated members of a named wire record, made from its one field declaration:
// a text form "Name(field=value, ...)", equality that compares doubles by their bits
// (so -0.0 differs from 0.0 and a NaN equals itself), and a hash consistent with it that
// combines the fields in declaration order with the multiplier 31.
//
// A record opts in with `static constexpr std::string_view kRecordName`. The name of a
// field in the text form is its JSON key in camel case without leading underscores
// ("_id" is "id", "story_id" is "storyId"): the member names follow the keys.
//
// Values in the text form: texts as they are, doubles as their shortest round-trip text
// ("1.0", "1.0E-4"), absent values as "null", lists as "[a, b]", ordered maps as
// "{k=v, ...}", enumerations by their entry names (an `entryName(E)` found by argument
// lookup), nested records by their own text form, other types by their toString().

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/json/json_fields.hpp"
#include "platform/text/number_format.hpp"

namespace talvora::core::model {

template <class T>
concept NamedRecord = platform::json::JsonRecord<T> && requires {
  { T::kRecordName } -> std::convertible_to<std::string_view>;
};

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class E>
struct IsVector<std::vector<E>> : std::true_type {};

template <class T>
struct IsOrderedMap : std::false_type {};
template <class V>
struct IsOrderedMap<std::vector<std::pair<std::string, V>>> : std::true_type {};

std::string textFieldName(std::string_view key);

template <class V>
void appendText(std::string& out, const V& value) {
  if constexpr (std::is_same_v<V, std::string>) {
    out += value;
  } else if constexpr (std::is_same_v<V, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_floating_point_v<V>) {
    out += platform::text::formatDouble(static_cast<double>(value));
  } else if constexpr (std::is_integral_v<V>) {
    out += std::to_string(value);
  } else if constexpr (std::is_enum_v<V>) {
    out += entryName(value);
  } else if constexpr (platform::json::detail::IsOptional<V>::value) {
    if (value) {
      appendText(out, *value);
    } else {
      out += "null";
    }
  } else if constexpr (IsOrderedMap<V>::value) {
    out += '{';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ", ";
      out += value[i].first;
      out += '=';
      appendText(out, value[i].second);
    }
    out += '}';
  } else if constexpr (IsVector<V>::value) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ", ";
      appendText(out, value[i]);
    }
    out += ']';
  } else if constexpr (NamedRecord<V>) {
    out += textForm(value);
  } else {
    out += value.toString();
  }
}

template <class V>
bool sameValue(const V& a, const V& b) {
  if constexpr (std::is_floating_point_v<V>) {
    return std::bit_cast<std::uint64_t>(static_cast<double>(a)) == std::bit_cast<std::uint64_t>(static_cast<double>(b));
  } else if constexpr (platform::json::detail::IsOptional<V>::value) {
    return a.has_value() == b.has_value() && (!a || sameValue(*a, *b));
  } else if constexpr (IsOrderedMap<V>::value) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i].first != b[i].first || !sameValue(a[i].second, b[i].second)) return false;
    }
    return true;
  } else if constexpr (IsVector<V>::value) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!sameValue(a[i], b[i])) return false;
    }
    return true;
  } else {
    return a == b;
  }
}

template <class V>
std::size_t hashValue(const V& value) {
  if constexpr (std::is_floating_point_v<V>) {
    return std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(static_cast<double>(value)));
  } else if constexpr (platform::json::detail::IsOptional<V>::value) {
    return value ? hashValue(*value) : 0;
  } else if constexpr (IsOrderedMap<V>::value) {
    std::size_t h = 1;
    for (const auto& [k, v] : value) h = 31 * h + (std::hash<std::string>{}(k) ^ hashValue(v));
    return h;
  } else if constexpr (IsVector<V>::value) {
    std::size_t h = 1;
    for (const auto& e : value) h = 31 * h + hashValue(e);
    return h;
  } else if constexpr (std::is_enum_v<V>) {
    return static_cast<std::size_t>(value);
  } else {
    return std::hash<V>{}(value);
  }
}

}  // namespace detail

template <NamedRecord T>
std::string textForm(const T& value) {
  std::string out(T::kRecordName);
  out += '(';
  bool first = true;
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              if (!first) out += ", ";
              first = false;
              out += detail::textFieldName(f.key);
              out += '=';
              detail::appendText(out, value.*(f.member));
            }(),
            ...);
      },
      T::jsonFields());
  out += ')';
  return out;
}

template <NamedRecord T>
bool recordEquals(const T& a, const T& b) {
  return std::apply([&](const auto&... f) { return (detail::sameValue(a.*(f.member), b.*(f.member)) && ...); },
                    T::jsonFields());
}

template <NamedRecord T>
std::size_t recordHash(const T& value) {
  std::size_t h = 0;
  std::apply([&](const auto&... f) { ((h = 31 * h + detail::hashValue(value.*(f.member))), ...); }, T::jsonFields());
  return h;
}

}  // namespace talvora::core::model

template <talvora::core::model::NamedRecord T>
struct std::hash<T> {
  std::size_t operator()(const T& value) const { return talvora::core::model::recordHash(value); }
};
