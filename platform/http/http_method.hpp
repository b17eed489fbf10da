#pragma once

#include <string_view>

namespace talvora::platform::http {

enum class HttpMethod { Get, Head, Options, Post, Put, Patch, Delete };

// "GET", "POST", ...
std::string_view methodName(HttpMethod method) noexcept;

// GET, HEAD and OPTIONS: requests that may be sent again without changing anything.
bool isIdempotentRead(HttpMethod method) noexcept;

}  // namespace talvora::platform::http
