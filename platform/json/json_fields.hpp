#pragma once
// How a type says how it is written as JSON: a record declares its fields once, an
// enumeration its wire names, any other type may bring a codec of its own.
//
//   struct UserDto {
//     std::string userId;
//     std::optional<std::string> email;      // nullable: absent or null reads as null
//     std::vector<std::string> roles;        // absent or null reads as the default
//     bool isGuest = false;
//     bool operator==(const UserDto&) const = default;
//
//     static constexpr auto jsonFields() {
//       using namespace talvora::platform::json;
//       return fields(required("user_id", &UserDto::userId), field("email", &UserDto::email),
//                     field("roles", &UserDto::roles), field("is_guest", &UserDto::isGuest));
//     }
//   };
//
// The value when absent is the member's own initializer: a record built with no values
// equals one decoded from {}.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "platform/base/type_traits.hpp"

namespace talvora::platform::json {

class JsonElement;
class JsonWriter;

// A type's own codec, used wherever a value of the type is read or written:
//   template <> struct JsonCodec<SceneDto> {
//     static SceneDto decode(const JsonElement& value);   // throws JsonError
//     static void encode(const SceneDto& value, JsonWriter& out);
//   };
// A nullable field of the type handles null itself; decode never sees a null there.
template <class T>
struct JsonCodec {
  static constexpr bool kUndeclared = true;
};

template <class T>
concept HasOwnJsonCodec = !requires {
  JsonCodec<T>::kUndeclared;
};

template <class T>
concept JsonRecord = requires {
  T::jsonFields();
};

template <class E>
struct EnumName {
  E value;
  std::string_view name;
};

// Wire names of an enumeration, declared beside it and found by argument lookup:
//   constexpr auto jsonEnumNames(Tier) {
//     return talvora::platform::json::enumNames<Tier>({{Tier::Everyone, "everyone"}, ...});
//   }
// Names match exactly, case included.
template <class E, std::size_t N>
constexpr std::array<EnumName<E>, N> enumNames(const EnumName<E> (&names)[N]) {
  std::array<EnumName<E>, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = names[i];
  return out;
}

template <class E>
concept JsonEnum = std::is_enum_v<E> && requires(E e) {
  jsonEnumNames(e);
};

namespace detail {

// The field uses its type's codec.
struct TypeCodec {};

using base::IsOptional;

template <class T, class M, class Codec>
struct Field {
  using Record = T;
  using Value = M;
  using CodecType = Codec;

  std::string_view key;
  M T::*member;
  bool required;
  Codec codec;
};

}  // namespace detail

// A field that may be absent: absent reads as the member's initial value; null reads as
// null when the member is a std::optional, else as the initial value. Written only when
// it differs from the initial value (nulls never).
template <class T, class M>
constexpr detail::Field<T, M, detail::TypeCodec> field(std::string_view key, M T::*member) {
  return {key, member, false, {}};
}

// A key that must be present. Null fails, unless the member is a std::optional. Always
// written (a null one as null).
template <class T, class M>
constexpr detail::Field<T, M, detail::TypeCodec> required(std::string_view key, M T::*member) {
  return {key, member, true, {}};
}

// As above with a codec of the field's own: an object with
//   Value decode(const JsonElement&) const;  void encode(const Value&, JsonWriter&) const;
// where Value is the member's type, or the type inside its std::optional.
template <class T, class M, class Codec>
constexpr detail::Field<T, M, Codec> field(std::string_view key, M T::*member, Codec codec) {
  return {key, member, false, codec};
}

template <class T, class M, class Codec>
constexpr detail::Field<T, M, Codec> required(std::string_view key, M T::*member, Codec codec) {
  return {key, member, true, codec};
}

// The field list of a record, in declaration order: the order in which keys are written.
template <class... F>
constexpr std::tuple<F...> fields(F... f) {
  return std::tuple<F...>{f...};
}

}  // namespace talvora::platform::json
