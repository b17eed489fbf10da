#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace talvora::ui {

struct FontWeight {
  int weight = 400;
  bool operator==(const FontWeight&) const = default;
  static constexpr FontWeight Normal() { return {400}; }
  static constexpr FontWeight Medium() { return {500}; }
  static constexpr FontWeight SemiBold() { return {600}; }
  static constexpr FontWeight Bold() { return {700}; }
};

enum class FontStyle { Normal, Italic };

// One font file of a family at a declared weight and style; variation settings (axis tag,
// value) are applied when the entry is used, so one variable file serves many entries.
struct Font {
  std::string path;
  FontWeight weight;
  FontStyle style = FontStyle::Normal;
  std::vector<std::pair<std::string, float>> variations;
  bool operator==(const Font&) const = default;
};

// A variable font file declared at one weight with its weight axis set to that weight
// (and its italic axis to 0 for upright entries).
Font variableFont(std::string path, FontWeight weight, FontStyle style = FontStyle::Normal);

// A generic family (the platform's sans-serif, serif or monospace face) or a family made
// of font entries from files of the app bundle.
class FontFamily {
 public:
  enum class Generic { Default, SansSerif, Serif, Monospace };
  FontFamily() = default;
  explicit FontFamily(Generic g) : generic_(g) {}
  explicit FontFamily(std::vector<Font> fonts) : fonts_(std::make_shared<const std::vector<Font>>(std::move(fonts))) {}

  static FontFamily Default() { return FontFamily(Generic::Default); }
  static FontFamily SansSerif() { return FontFamily(Generic::SansSerif); }
  static FontFamily Serif() { return FontFamily(Generic::Serif); }
  static FontFamily Monospace() { return FontFamily(Generic::Monospace); }

  bool isGeneric() const noexcept { return !fonts_; }
  Generic generic() const noexcept { return generic_; }
  const std::vector<Font>& fonts() const;
  // The entry that serves a weight and style: an exact weight first, else the closest.
  const Font* select(FontWeight weight, FontStyle style) const;

  bool operator==(const FontFamily& o) const;

 private:
  Generic generic_ = Generic::Default;
  std::shared_ptr<const std::vector<Font>> fonts_;
};

}  // namespace talvora::ui
