#pragma once

namespace talvora::platform::image {

// The box a picture is drawn into, in device pixels, and how it fills it. Pictures are
// decoded no larger than what is drawn of them, their aspect kept and never enlarged. A
// side of 0 bounds nothing; both 0 (the default) asks for the picture's own size.
struct DrawnSize {
  int width = 0;
  int height = 0;
  // The picture covers the box and is cut to it, rather than fitting inside it.
  bool cover = false;

  bool bounded() const noexcept { return width > 0 || height > 0; }
  bool operator==(const DrawnSize&) const = default;
};

struct PixelSize {
  int width = 0;
  int height = 0;
  bool operator==(const PixelSize&) const = default;
};

// The size a width x height picture is decoded to for what is drawn of it: at least 1x1,
// at most its own size.
PixelSize decodedSize(int width, int height, const DrawnSize& drawn) noexcept;

}  // namespace talvora::platform::image
