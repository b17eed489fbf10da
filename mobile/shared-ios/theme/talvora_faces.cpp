#include "mobile/shared-ios/theme/talvora_faces.hpp"

#include <map>
#include <mutex>

#include "mobile/shared-ios/resources/res.hpp"
#include "platform/ui/resources/resources.hpp"

namespace talvora::shared::ios {

const ui::FontResource& fontFor(TalvoraTypeFace face) {
  using resources::Res;
  switch (face) {
    case TalvoraTypeFace::Display: return Res::font::talvora_fraunces_display_variable();
    case TalvoraTypeFace::Headline: return Res::font::talvora_fraunces_headline_variable();
    case TalvoraTypeFace::Ui: return Res::font::talvora_inter_ui_variable();
    case TalvoraTypeFace::UiLarge: return Res::font::talvora_inter_ui_large_variable();
    case TalvoraTypeFace::Prose: return Res::font::talvora_source_serif_4_prose_variable();
    case TalvoraTypeFace::ProseRecap: return Res::font::talvora_source_serif_4_recap_variable();
    case TalvoraTypeFace::ProseRubric: return Res::font::talvora_source_serif_4_rubric_variable();
  }
  return Res::font::talvora_inter_ui_variable();
}

const ui::FontFamily& TalvoraFaces::operator[](TalvoraTypeFace face) const {
  // The entries hold every role in the order of the enumeration.
  return entries[static_cast<std::size_t>(face)].second;
}

ui::FontFamily resourceFamily(const ui::FontResource& font) {
  // One family per file for the process: every composition of the theme then hands the text
  // layer the same family, which compares equal at a glance. The toolkit's resource layer
  // finds the file under the resource root.
  static std::mutex mutex;
  static std::map<std::string, ui::FontFamily> families;
  const std::string path = ui::fontResourcePath(font).string();
  std::lock_guard lock(mutex);
  auto it = families.find(path);
  if (it == families.end()) {
    std::vector<ui::Font> entries;
    for (ui::FontWeight w :
         {ui::FontWeight::Normal(), ui::FontWeight::Medium(), ui::FontWeight::SemiBold(), ui::FontWeight::Bold()})
      entries.push_back(ui::variableFont(path, w));
    it = families.emplace(path, ui::FontFamily(std::move(entries))).first;
  }
  return it->second;
}

TalvoraFaces talvoraFaces() {
  TalvoraFaces faces;
  for (std::size_t i = 0; i < core::designsystem::tokens::kTalvoraTypeFaces.size(); ++i) {
    const TalvoraTypeFace face = core::designsystem::tokens::kTalvoraTypeFaces[i];
    faces.entries[i] = {face, resourceFamily(fontFor(face))};
  }
  return faces;
}

}  // namespace talvora::shared::ios
