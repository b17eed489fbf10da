// Every text of every string table renders in the app's three families without a missing
// glyph: what the bundled fonts lack, the fallback fonts that bootstrap installs cover.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "mobile/shared-ios/resources/res.hpp"
#include "mobile/shared-ios/theme/talvora_faces.hpp"
#include "platform/ui/resources/resources.hpp"
#include "platform/ui/text/text_layout.hpp"

namespace talvora::shared::ios {
namespace {

using core::designsystem::tokens::TalvoraTypeFace;
using resources::Res;

TEST(LanguageCoverage, EveryTableRendersInEveryFamilyWithoutMissingGlyphs) {
  std::vector<std::string_view> languages = Res::languages();
  languages.push_back("");  // the default table
  for (std::string_view language : languages) {
    std::string text;
    for (const ui::StringResource* key : Res::string::all()) text += ui::getString(*key, language) + "\n";
    for (TalvoraTypeFace face : {TalvoraTypeFace::Ui, TalvoraTypeFace::Display, TalvoraTypeFace::Prose}) {
      for (int weight : {400, 700}) {
        ui::TextLayoutInput in;
        in.text = text;
        in.style.fontFamily = talvoraFaces()[face];
        in.style.fontSize = ui::Sp(16);
        in.style.fontWeight = ui::FontWeight{weight};
        in.density = ui::Density{1, 1};
        EXPECT_EQ(ui::layoutText(in).unknownGlyphs(), 0)
            << "language \"" << language << "\", face " << static_cast<int>(face) << ", weight " << weight;
      }
    }
  }
}

}  // namespace
}  // namespace talvora::shared::ios
