#include "platform/json/json_error.hpp"

#include <utility>

namespace talvora::platform::json {

JsonError::JsonError(std::string message) : JsonError(std::move(message), false) {}

JsonError::JsonError(std::string problem, bool located)
    : std::runtime_error(problem), problem_(std::move(problem)), located_(located) {
  compose();
}

JsonError JsonError::atValue(std::string problem) { return JsonError(std::move(problem), true); }

void JsonError::prependKey(std::string_view key) {
  if (!located_) return;
  std::string segment;
  segment.reserve(key.size() + 1 + path_.size());
  segment += '.';
  segment += key;
  path_.insert(0, segment);
  compose();
}

void JsonError::prependIndex(std::size_t index) {
  if (!located_) return;
  path_.insert(0, "[" + std::to_string(index) + "]");
  compose();
}

void JsonError::compose() {
  if (!located_) {
    message_ = problem_;
    return;
  }
  message_ = problem_ + " at $" + path_;
}

}  // namespace talvora::platform::json
