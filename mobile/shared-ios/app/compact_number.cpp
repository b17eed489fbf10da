/*
 * Picks the text by the kind of number, testing NaN and the infinities first because the
 * whole-number test cannot sort them: an infinity minus itself is NaN, which equals nothing.
 */
#include "mobile/shared-ios/app/compact_number.hpp"

#include <cmath>

#include "platform/text/number_convert.hpp"
#include "platform/text/number_format.hpp"

namespace talvora::shared::ios {

std::string asCompactNumber(double x) {
  namespace text = platform::text;
  if (std::isnan(x)) return "0.0";
  if (std::isinf(x)) return text::formatDouble(static_cast<double>(text::saturatingToInt64(x)) / 100.0);
  if (x - std::trunc(x) == 0) return std::to_string(text::saturatingToInt64(x));
  return text::formatDoubleTruncated(x, 2);
}

}  // namespace talvora::shared::ios
