#pragma once

#include <array>
#include <utility>

#include "core/designsystem/talvora_type_face.hpp"
#include "platform/ui/resources/resource.hpp"
#include "platform/ui/text/font.hpp"

namespace talvora::shared::ios {

using core::designsystem::tokens::TalvoraTypeFace;

// The font resource each typeface role is drawn in.
const ui::FontResource& fontFor(TalvoraTypeFace face);

// One font family per typeface role, in the order of the roles.
struct TalvoraFaces {
  std::array<std::pair<TalvoraTypeFace, ui::FontFamily>, 7> entries;
  const ui::FontFamily& operator[](TalvoraTypeFace face) const;
  bool operator==(const TalvoraFaces&) const = default;
};

// The family of one variable font file: upright entries at 400, 500, 600 and 700, each
// setting the weight axis to its weight, so the text layer picks the one a style asks for.
ui::FontFamily resourceFamily(const ui::FontResource& font);

// The families of the seven roles, each from the font the role is bound to.
TalvoraFaces talvoraFaces();

}  // namespace talvora::shared::ios
