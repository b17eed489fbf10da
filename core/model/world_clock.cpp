/*
 * Builds the clock text by passing hour and minute through one padding helper: 7 and 5 give
 * "07:05", 123 stays "123".
 */
#include "core/model/world_clock.hpp"

namespace talvora::core::model {

namespace {

std::string padded(std::int32_t value) {
  std::string text = std::to_string(value);
  if (text.size() < 2) text.insert(0, 2 - text.size(), '0');
  return text;
}

}  // namespace

std::string WorldTimeDto::clock() const { return padded(hour) + ":" + padded(minute); }

}  // namespace talvora::core::model
