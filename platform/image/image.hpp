#pragma once
// The image loader of the app: pictures by http(s) URL through a fetcher, decoded from PNG,
// JPEG, WebP or GIF into premultiplied ARGB bitmaps, kept in a memory cache and a disk
// cache, with hostile files bounded and refused.

#include "platform/image/bitmap.hpp"
#include "platform/image/decode_error.hpp"
#include "platform/image/decode_limits.hpp"
#include "platform/image/disk_cache.hpp"
#include "platform/image/http_image_fetcher.hpp"
#include "platform/image/image_decoder.hpp"
#include "platform/image/image_fetcher.hpp"
#include "platform/image/image_format.hpp"
#include "platform/image/image_load_error.hpp"
#include "platform/image/image_loader.hpp"
#include "platform/image/image_url.hpp"
#include "platform/image/memory_cache.hpp"
