/*
 * Derives the hash and the text of the extended colours from one shared walk over the fields,
 * eachField. A new colour has to be added there to reach both results, whereas the defaulted
 * operator== picks it up from the declaration alone.
 */
#include "core/designsystem/talvora_extended_colors.hpp"

#include "core/designsystem/style_text.hpp"

namespace talvora::core::designsystem::tokens {

namespace {
// The fields in their order, with their names, for the hash and the textual form alike.
template <class F>
void eachField(const TalvoraExtendedColors& c, F&& f) {
  f("verdigris", c.verdigris);
  f("onVerdigris", c.onVerdigris);
  f("verdigrisContainer", c.verdigrisContainer);
  f("onVerdigrisContainer", c.onVerdigrisContainer);
  f("parchment", c.parchment);
  f("onParchment", c.onParchment);
  f("forkingRule", c.forkingRule);
  f("forkingRuleBranch", c.forkingRuleBranch);
  f("dialogueSurface", c.dialogueSurface);
  f("scrimHeavy", c.scrimHeavy);
  f("scrimSoft", c.scrimSoft);
}
}  // namespace

std::size_t TalvoraExtendedColors::hash() const noexcept {
  std::size_t h = 0;
  bool first = true;
  eachField(*this, [&](const char*, ui::Color c) {
    // The first colour's hash is taken as it is and each later one multiplies the total by 31
    // first: hashes 2, 3 give 2 * 31 + 3 = 65.
    h = first ? detail::hashColor(c) : detail::fold(h, detail::hashColor(c));
    first = false;
  });
  return h;
}

std::string TalvoraExtendedColors::toString() const {
  std::string out = "TalvoraExtendedColors(";
  bool first = true;
  eachField(*this, [&](const char* name, ui::Color c) {
    if (!first) out += ", ";
    first = false;
    out += name;
    out += '=';
    out += detail::colorText(c);
  });
  return out + ")";
}

}  // namespace talvora::core::designsystem::tokens
