#pragma once
// The one failure kind of the JSON layer: malformed text, and values that do not fit the
// declared type.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace talvora::platform::json {

// An ordinary error. Errors raised by the record decoder carry the path of the offending
// value ("Expected a string but found a number at $.user.email"); the path grows as the
// error leaves nested values. Errors built with a plain message keep it unchanged, so a
// custom codec's own fixed message reaches the caller exactly as written.
class JsonError : public std::runtime_error {
 public:
  explicit JsonError(std::string message);

  // An error about the value being decoded; the path starts at that value.
  static JsonError atValue(std::string problem);

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }

  // Called while the error leaves an object member or an array element.
  void prependKey(std::string_view key);
  void prependIndex(std::size_t index);

 private:
  JsonError(std::string problem, bool located);
  void compose();

  std::string problem_;
  std::string path_;  // below "$": ".key", "[3]", ...
  bool located_ = false;
  std::string message_;
};

}  // namespace talvora::platform::json
