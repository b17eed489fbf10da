/*
 * Makes cairo image surfaces and swaps a fully opaque picture for a copy without alpha. Both
 * functions give the caller a reference to destroy.
 */
#include "platform/ui/draw/picture_shelf.hpp"

#include <cstring>

#include "platform/ui/draw/image_bitmap.hpp"

namespace talvora::ui::detail {

cairo_surface_t* newSurface(int width, int height, cairo_format_t format) {
  cairo_surface_t* s = cairo_image_surface_create(format, width, height);
  // cairo reports failure through an error surface, not a null pointer, so the status decides.
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) return s;
  cairo_surface_destroy(s);
  return nullptr;
}

cairo_surface_t* withoutAlphaIfOpaque(cairo_surface_t* picture) {
  if (!opaqueSurface(picture)) return picture;
  const int width = cairo_image_surface_get_width(picture), height = cairo_image_surface_get_height(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  cairo_surface_t* opaque = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  // Equal strides let the rows be copied as one block, padding included.
  if (cairo_surface_status(opaque) != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_stride(opaque) != stride) {
    cairo_surface_destroy(opaque);
    return picture;
  }
  cairo_surface_flush(opaque);
  std::memcpy(cairo_image_surface_get_data(opaque), cairo_image_surface_get_data(picture),
              static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
  cairo_surface_mark_dirty(opaque);
  // The caller's reference is used up only here; the earlier returns hand the same picture back.
  cairo_surface_destroy(picture);
  return opaque;
}

}  // namespace talvora::ui::detail
