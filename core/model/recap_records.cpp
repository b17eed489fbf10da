/*
 * Picks the recap text as a reference into the body, then copies it out unless it is blank.
 */
#include "core/model/recap_records.hpp"

#include "platform/text/whitespace.hpp"

namespace talvora::core::model {

const std::string& RecapBodyDto::text() const {
  if (!content.empty()) return content;
  if (!short_.empty()) return short_;
  // May itself be empty, which transcriptRecap turns into none.
  return fullContent;
}

std::optional<std::string> transcriptRecap(const RecapDto& recap) {
  const std::string& text = recap.recap.text();
  if (platform::text::isBlank(text, platform::text::kUnicodeWhiteSpace)) return std::nullopt;
  return text;
}

}  // namespace talvora::core::model
