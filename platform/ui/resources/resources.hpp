#pragma once
// The resource layer: turns descriptors into texts in the current language, font bytes
// and images, reading the files under one resource root.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/ui/draw/image_bitmap.hpp"
#include "platform/ui/resources/resource.hpp"
#include "platform/ui/runtime/composition_local.hpp"
#include "platform/ui/runtime/units.hpp"

namespace talvora::ui {

// The locale whose language picks the string table; an empty tag stands for the device's
// current locale.
struct Locale {
  std::string tag;
  bool operator==(const Locale&) const = default;
};
inline const StaticCompositionLocal<Locale> LocalLocale{Locale{}};

// The user's most preferred language ("pt_BR", "sr-Latn-RS"), "" when none is named.
std::string deviceLocaleTag();
// The tag of LocalLocale, or the device's when none is provided.
std::string currentLocaleTag();

// The language code of a locale tag: its first subtag, lower-cased ("pt_BR" and "pt-PT"
// give "pt", "zh-Hant" gives "zh").
std::string languageCodeOf(std::string_view localeTag);

// How a locale's language is laid out: right to left for the languages written in Arabic or
// Hebrew script (Arabic and Urdu among our tables), left to right for all others.
LayoutDirection layoutDirectionOf(std::string_view localeTag);

// The entry whose language is the tag's language code, else the default entry (the one
// without a language or density); nullptr when the resource has neither.
const ResourceItem* chooseItem(const Resource& resource, std::string_view localeTag);

// Where the relative paths of the descriptors start. Set once at start-up, before the first
// read; reads are cached per file.
void setResourceRoot(std::filesystem::path root);
std::filesystem::path resourceRoot();
std::filesystem::path resourcePath(const ResourceItem& item);

// The bytes of an entry: its record, or the whole file. Throws std::runtime_error when the
// file cannot be read or is shorter than the entry says.
std::shared_ptr<const std::string> readResourceBytes(const ResourceItem& item);

// The text of a string resource in a locale, with its %N$s placeholders filled. A record
// that does not read back (a stale bundle) falls back to the default entry; a key that no
// table holds reads as the key itself.
std::string getString(const StringResource& resource, std::string_view localeTag,
                      const std::vector<std::string>& args = {});

namespace detail {
inline std::string resourceArg(std::string_view s) { return std::string(s); }
template <class N>
requires std::is_integral_v<N> &&(!std::is_same_v<N, bool>)&&(!std::is_same_v<N, char>)std::string resourceArg(N n) {
  return std::to_string(n);
}
}  // namespace detail

// The text in the current language (LocalLocale), for UI functions.
template <class... A>
std::string stringResource(const StringResource& resource, const A&... args) {
  return getString(resource, currentLocaleTag(), {detail::resourceArg(args)...});
}

// The font file's path (for the font layer) and its bytes.
std::filesystem::path fontResourcePath(const FontResource& resource);
std::shared_ptr<const std::string> fontResource(const FontResource& resource);

// The entry of an image for a density (pixels per dp): the smallest variant made for at
// least that density, else the largest variant; the default entry when the image has no
// variants or the density is no positive number. nullptr when there is no entry at all.
const ResourceItem* chooseImageItem(const ImageResource& resource, float density);

// The decoded default entry, kept per file after the first decode; empty when the file is
// no PNG.
ImageBitmap imageResource(const ImageResource& resource);
// The variant for a density (in a UI function, LocalDensity's), falling back to the default
// entry when the variant's file does not decode.
ImageBitmap imageResource(const ImageResource& resource, float density);

}  // namespace talvora::ui
