#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace talvora::platform::image {

enum class ImageFormat { Png, Jpeg, WebP, Gif };

// The format named by the file's leading bytes; the URL and the content type are never
// trusted for this.
std::optional<ImageFormat> detectImageFormat(std::span<const std::uint8_t> bytes) noexcept;

std::string_view toString(ImageFormat format) noexcept;

}  // namespace talvora::platform::image
