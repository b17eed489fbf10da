/*
 * Recognises std::optional at compile time; a const or reference-qualified optional yields false,
 * as qualifiers are not stripped.
 */
#pragma once

#include <optional>
#include <type_traits>

namespace talvora::platform::base {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
inline constexpr bool kIsOptional = IsOptional<T>::value;

}  // namespace talvora::platform::base
