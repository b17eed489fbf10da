/*
 * Builds the dark and light colour sets and hands them out by reference. The four public functions
 * all go through colorTokens, so the first request for any one of them builds both schemes and
 * both extended sets. After that they only read the same constant object.
 */
#include "core/designsystem/color_tokens.hpp"

#include <cstdint>

namespace talvora::core::designsystem::tokens {

namespace {

// The literals read alpha, red, green, blue from the top byte down: 0xFF9B7EF5 is opaque, with red
// 9B, green 7E and blue F5.
constexpr ui::Color argb(std::uint32_t v) { return ui::Color(v); }

// The scrims are the background ink at a fraction of full alpha.
constexpr std::uint32_t kInk = 0xFF0B0A10u;
// About 184 of 255 alpha steps; the soft scrim's 0.4 is 102 of 255.
constexpr float kScrimHeavyAlpha = 0.72f;
constexpr float kScrimSoftAlpha = 0.4f;

// The fixed roles are left at the toolkit's baseline of the same brightness.
ui::ColorScheme darkScheme() {
  // Starts from a copy of the baseline, so a role without an assignment below still holds a usable
  // toolkit colour.
  ui::ColorScheme s = ui::ColorScheme::baselineDark();
  s.primary = argb(0xFF9B7EF5);
  s.onPrimary = argb(0xFF0B0A10);
  s.primaryContainer = argb(0xFF5B3FB0);
  s.onPrimaryContainer = argb(0xFFE0D5E5);
  // The light scheme's primary; the light scheme's inversePrimary is in turn the dark primary, so
  // a change to either primary has to be made in both functions.
  s.inversePrimary = argb(0xFF5B3FB0);
  s.secondary = argb(0xFF8F7DC1);
  s.onSecondary = argb(0xFF0B0A10);
  s.secondaryContainer = argb(0xFF2B263A);
  s.onSecondaryContainer = argb(0xFFD7D2C8);
  s.tertiary = argb(0xFFE8935F);
  s.onTertiary = argb(0xFF0B0A10);
  s.tertiaryContainer = argb(0xFF442E25);
  s.onTertiaryContainer = argb(0xFFF0D2BA);
  s.background = argb(0xFF0B0A10);
  s.onBackground = argb(0xFFE0DBD0);
  s.surface = argb(0xFF0F0D17);
  s.onSurface = argb(0xFFE0DBD0);
  s.surfaceVariant = argb(0xFF221D35);
  s.onSurfaceVariant = argb(0xFF9B9792);
  // Repeats primary, here and in the light scheme, and has to follow it when the accent changes.
  s.surfaceTint = argb(0xFF9B7EF5);
  // This pair is the light scheme's surface and onSurface. The light scheme's own inverse pair
  // uses this scheme's background ink rather than its slightly lighter surface.
  s.inverseSurface = argb(0xFFF3EDE1);
  s.inverseOnSurface = argb(0xFF0B0A10);
  s.error = argb(0xFFE2565A);
  s.onError = argb(0xFF0B0A10);
  s.errorContainer = argb(0xFF431E23);
  s.onErrorContainer = argb(0xFFEEC0B8);
  s.outline = argb(0xFF746D81);
  s.outlineVariant = argb(0xFF2B2442);
  s.scrim = argb(0xFF0B0A10);
  s.surfaceBright = argb(0xFF26203C);
  s.surfaceDim = argb(0xFF0B0A10);
  // The container steps grow lighter from Lowest (07060A) to Highest (211B32).
  s.surfaceContainer = argb(0xFF161321);
  s.surfaceContainerHigh = argb(0xFF1B1729);
  s.surfaceContainerHighest = argb(0xFF211B32);
  s.surfaceContainerLow = argb(0xFF12101B);
  s.surfaceContainerLowest = argb(0xFF07060A);
  return s;
}

ui::ColorScheme lightScheme() {
  ui::ColorScheme s = ui::ColorScheme::baselineLight();
  s.primary = argb(0xFF5B3FB0);
  s.onPrimary = argb(0xFFF3EDE1);
  s.primaryContainer = argb(0xFFCBBBEA);
  s.onPrimaryContainer = argb(0xFF3B2A70);
  s.inversePrimary = argb(0xFF9B7EF5);
  s.secondary = argb(0xFF5D4A91);
  s.onSecondary = argb(0xFFF3EDE1);
  s.secondaryContainer = argb(0xFFCFC5D8);
  s.onSecondaryContainer = argb(0xFF342A50);
  s.tertiary = argb(0xFF85553B);
  s.onTertiary = argb(0xFFF3EDE1);
  s.tertiaryContainer = argb(0xFFEFD0B7);
  s.onTertiaryContainer = argb(0xFF54372A);
  // Background and surface share one colour here, while in the dark scheme the surface is a shade
  // lighter than the background.
  s.background = argb(0xFFF3EDE1);
  s.onBackground = argb(0xFF0B0A10);
  s.surface = argb(0xFFF3EDE1);
  s.onSurface = argb(0xFF0B0A10);
  s.surfaceVariant = argb(0xFFE5DBE4);
  s.onSurfaceVariant = argb(0xFF514E4F);
  s.surfaceTint = argb(0xFF5B3FB0);
  s.inverseSurface = argb(0xFF0B0A10);
  s.inverseOnSurface = argb(0xFFF3EDE1);
  s.error = argb(0xFF8C383C);
  s.onError = argb(0xFFF3EDE1);
  s.errorContainer = argb(0xFFEEC0B8);
  s.onErrorContainer = argb(0xFF58262A);
  s.outline = argb(0xFF847A90);
  s.outlineVariant = argb(0xFFB3AAB4);
  s.scrim = argb(0xFF0B0A10);
  s.surfaceBright = argb(0xFFFAF8F3);
  s.surfaceDim = argb(0xFFD7D2C8);
  // The container steps run the other way from the dark scheme: Lowest (FDFBF9) is the lightest
  // and Highest (E6DCE4) the darkest.
  s.surfaceContainer = argb(0xFFEEE6E2);
  s.surfaceContainerHigh = argb(0xFFEAE2E3);
  s.surfaceContainerHighest = argb(0xFFE6DCE4);
  s.surfaceContainerLow = argb(0xFFF8F5EE);
  s.surfaceContainerLowest = argb(0xFFFDFBF9);
  return s;
}

TalvoraExtendedColors darkExtended() {
  // Designated initialisers must follow the declaration order of TalvoraExtendedColors. The
  // forkingRule colour equals the primary of the same brightness, in both extended sets.
  return {
      .verdigris = argb(0xFF4FAE94),
      .onVerdigris = argb(0xFF0B0A10),
      .verdigrisContainer = argb(0xFF1D3532),
      .onVerdigrisContainer = argb(0xFFC2DACA),
      .parchment = argb(0xFFF3EDE1),
      .onParchment = argb(0xFF0B0A10),
      .forkingRule = argb(0xFF9B7EF5),
      .forkingRuleBranch = argb(0xFF423667),
      .dialogueSurface = argb(0xFF1D1A29),
      .scrimHeavy = argb(kInk).copy(kScrimHeavyAlpha),
      .scrimSoft = argb(kInk).copy(kScrimSoftAlpha),
  };
}

TalvoraExtendedColors lightExtended() {
  // Parchment, its ink and both scrims are the same as in the dark set; the other colours differ.
  return {
      .verdigris = argb(0xFF377566),
      .onVerdigris = argb(0xFFF3EDE1),
      .verdigrisContainer = argb(0xFFC2DACA),
      .onVerdigrisContainer = argb(0xFF254A44),
      .parchment = argb(0xFFF3EDE1),
      .onParchment = argb(0xFF0B0A10),
      .forkingRule = argb(0xFF5B3FB0),
      .forkingRuleBranch = argb(0xFFBCAECF),
      .dialogueSurface = argb(0xFFE4DDD9),
      .scrimHeavy = argb(kInk).copy(kScrimHeavyAlpha),
      .scrimSoft = argb(kInk).copy(kScrimSoftAlpha),
  };
}

// One group, built once in a fixed order; the function-local static makes concurrent first
// uses wait for the one build.
struct ColorTokens {
  ui::ColorScheme dark = darkScheme();
  ui::ColorScheme light = lightScheme();
  // The tokens:: qualifier is needed because the member of the same name hides the function inside
  // this struct.
  TalvoraExtendedColors darkExtended = tokens::darkExtended();
  TalvoraExtendedColors lightExtended = tokens::lightExtended();
};

const ColorTokens& colorTokens() {
  static const ColorTokens tokens;
  return tokens;
}

}  // namespace

const ui::ColorScheme& TalvoraDarkColorScheme() { return colorTokens().dark; }
const ui::ColorScheme& TalvoraLightColorScheme() { return colorTokens().light; }
const TalvoraExtendedColors& TalvoraDarkExtendedColors() { return colorTokens().darkExtended; }
const TalvoraExtendedColors& TalvoraLightExtendedColors() { return colorTokens().lightExtended; }

}  // namespace talvora::core::designsystem::tokens
