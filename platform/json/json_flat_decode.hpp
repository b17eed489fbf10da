#pragma once
// A fast path for the many small records of a stream: reads a flat object straight from
// its text into the record, without a tree, wherever that gives exactly what decodeJson
// gives. For any other text it declines, and the caller decodes through the tree.
//
// It takes one object (white space around it allowed) whose keys are written without
// escapes, are each declared by the record and come once; whose values are strings for
// text fields, integer literals within range for integer fields, true or false for
// boolean fields, or null for fields that are not required. Everything else, every text
// that is not JSON among it, is declined.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/json/json_codec.hpp"
#include "platform/json/json_parser.hpp"
#include "platform/json/json_scanner.hpp"
#include "platform/text/utf8.hpp"

namespace talvora::platform::json {

namespace detail {

template <class M>
struct ValueOf {
  using type = M;
};
template <class V>
struct ValueOf<std::optional<V>> {
  using type = V;
};

template <class M>
constexpr bool kFlatValue = std::is_same_v<M, std::string> || std::is_same_v<M, std::int32_t> ||
                            std::is_same_v<M, std::int64_t> || std::is_same_v<M, bool>;

template <class T>
struct FlatRecord {
  using R = RecordTraits<T>;
  using ReadFn = bool (*)(JsonScanner&, T&);
  using ResetFn = void (*)(T&);

  template <std::size_t I>
  static bool readField(JsonScanner& in, T& out) {
    constexpr const auto& f = std::get<I>(R::kFields);
    using F = std::remove_cvref_t<decltype(f)>;
    using M = typename F::Value;
    constexpr bool optional = IsOptional<M>::value;
    using V = typename ValueOf<M>::type;
    if constexpr (!std::is_same_v<typename F::CodecType, TypeCodec> || !kFlatValue<V>) {
      return false;
    } else {
      M& target = out.*(f.member);
      if (in.peek('n')) {
        if (f.required || !in.literal("null")) return false;
        if constexpr (optional) {
          target.reset();
        } else {
          target = R::initial().*(f.member);
        }
        return true;
      }
      V* value;
      if constexpr (optional) {
        value = target ? &*target : &target.emplace();
      } else {
        value = &target;
      }
      if constexpr (std::is_same_v<V, std::string>) {
        return in.string(*value);
      } else if constexpr (std::is_same_v<V, bool>) {
        if (in.literal("true")) {
          *value = true;
        } else if (in.literal("false")) {
          *value = false;
        } else {
          return false;
        }
        return true;
      } else {
        std::int64_t n = 0;
        if (!in.integer(n)) return false;
        if constexpr (std::is_same_v<V, std::int32_t>) {
          if (n < INT32_MIN || n > INT32_MAX) return false;
        }
        *value = static_cast<V>(n);
        return true;
      }
    }
  }

  template <std::size_t I>
  static void resetField(T& out) {
    constexpr const auto& f = std::get<I>(R::kFields);
    out.*(f.member) = R::initial().*(f.member);
  }

  template <std::size_t... I>
  static constexpr std::array<ReadFn, R::kCount> readers(std::index_sequence<I...>) {
    return {&readField<I>...};
  }
  template <std::size_t... I>
  static constexpr std::array<ResetFn, R::kCount> resetters(std::index_sequence<I...>) {
    return {&resetField<I>...};
  }
  static constexpr auto kReaders = readers(std::make_index_sequence<R::kCount>{});
  static constexpr auto kResetters = resetters(std::make_index_sequence<R::kCount>{});

  static bool decode(std::string_view text, T& out, bool utf8Checked) {
    if (text.size() > ParseOptions{}.maxBytes || (!utf8Checked && !text::isValidUtf8(text))) return false;
    JsonScanner in(text);
    in.skipWhiteSpace();
    if (!in.take('{')) return false;
    in.skipWhiteSpace();
    std::uint64_t seen = 0;
    std::size_t hint = 0;
    if (!in.take('}')) {
      for (;;) {
        std::string_view key;
        bool escaped = false;
        if (!in.string(key, escaped) || escaped) return false;
        const std::size_t index = R::lookup(key.data(), static_cast<std::uint32_t>(key.size()), hint);
        if (index == R::kCount || (seen >> index & 1) != 0) return false;
        seen |= std::uint64_t{1} << index;
        hint = index + 1;
        in.skipWhiteSpace();
        if (!in.take(':')) return false;
        in.skipWhiteSpace();
        if (!kReaders[index](in, out)) return false;
        in.skipWhiteSpace();
        if (in.take('}')) break;
        if (!in.take(',')) return false;
        in.skipWhiteSpace();
      }
    }
    in.skipWhiteSpace();
    if (!in.atEnd() || (seen & R::kRequired) != R::kRequired) return false;
    for (std::size_t i = 0; i < R::kCount; ++i) {
      if ((seen >> i & 1) == 0) kResetters[i](out);
    }
    return true;
  }
};

}  // namespace detail

// True when the text was read into `out` (every field set, as decodeJson<T> would);
// false when it declined, `out` then holding anything. `utf8Checked`: the caller has
// checked the text is valid UTF-8.
template <JsonRecord T>
bool decodeFlatRecord(std::string_view text, T& out, bool utf8Checked = false) {
  return detail::FlatRecord<T>::decode(text, out, utf8Checked);
}

}  // namespace talvora::platform::json
