#pragma once
// A session's recap so far, and the one recap text the transcript shows from it.

#include <optional>
#include <string>

#include "platform/json/json_fields.hpp"

namespace talvora::core::model {

struct RecapBodyDto {
  std::string content;
  std::string fullContent;
  std::string short_;                     // "short"
  std::optional<std::string> lastChoice;  // not shown

  // content, else short, else fullContent: by emptiness only, so blanks win.
  const std::string& text() const;

  bool operator==(const RecapBodyDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    using B = RecapBodyDto;
    return fields(field("content", &B::content), field("full_content", &B::fullContent), field("short", &B::short_),
                  field("last_choice", &B::lastChoice));
  }
};

// The data of the recap call.
struct RecapDto {
  RecapBodyDto recap;

  bool operator==(const RecapDto&) const = default;

  static constexpr auto jsonFields() {
    using namespace platform::json;
    return fields(field("recap", &RecapDto::recap));
  }
};

// The transcript's recap: the body's text, untrimmed, or none when that text is blank
// (Unicode white space), so a content of spaces hides a short recap.
std::optional<std::string> transcriptRecap(const RecapDto& recap);

}  // namespace talvora::core::model
