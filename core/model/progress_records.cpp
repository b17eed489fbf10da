/*
 * Picks a session's chapter label, counting Unicode white space alone as blank, and returns a
 * copy.
 */
#include "core/model/progress_records.hpp"

#include "platform/text/whitespace.hpp"

namespace talvora::core::model {

std::string ProgressDto::effectiveChapterLabel() const {
  return platform::text::isBlank(chapterLabel, platform::text::kUnicodeWhiteSpace) ? label : chapterLabel;
}

}  // namespace talvora::core::model
