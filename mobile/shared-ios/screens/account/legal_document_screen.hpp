#pragma once
// One legal document of the service (the terms or the privacy policy), loaded by its slug
// and drawn from a small subset of Markdown: two heading levels, bullet items, the
// "Last updated:" line and plain paragraphs.

#include <functional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "mobile/shared-ios/app/app_session.hpp"

namespace talvora::shared::ios {

// One shown line of a document and the text style it takes.
struct LegalLine {
  enum class Kind { Heading2, Heading1, Bullet, Updated, Plain };
  Kind kind = Kind::Plain;
  std::string text;
  bool operator==(const LegalLine&) const = default;
};

// The lines a document shows: split at line breaks, trimmed, blank ones dropped.
std::vector<LegalLine> legalDocumentLines(std::string_view markdown);

// title: the heading above the document, chosen by the caller. onClose: the back button.
void IosLegalDocumentScreen(const std::string& slug, const std::string& title, AppSession& session,
                            std::function<void()> onClose, std::source_location loc = std::source_location::current());

}  // namespace talvora::shared::ios
