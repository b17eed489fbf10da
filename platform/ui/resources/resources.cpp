/*
 * Turns resource descriptors into strings, file bytes and decoded images. An entry is chosen by
 * language or density, its path is joined to the resource root, and the file is read through a
 * process-wide store that keeps bytes and decoded images by full path. Setting the root empties
 * both caches, so it belongs before the first read. Failed string lookups fall back to the default
 * entry and then to the key, failed image lookups end in an empty image, and font and raw byte
 * reads throw.
 */
#include "platform/ui/resources/resources.hpp"

#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "platform/host/preferred_languages.hpp"
#include "platform/ui/resources/table/string_table.hpp"

namespace talvora::ui {

namespace {

struct Store {
  // Guards the root and both maps. It is not held during disk reads and decoding, so a slow file
  // does not block other lookups.
  std::mutex mutex;
  std::filesystem::path root;
  // Shared pointers keep bytes that were handed out alive after setResourceRoot clears the map.
  std::map<std::filesystem::path, std::shared_ptr<const std::string>> files;
  std::map<std::filesystem::path, ImageBitmap> images;
};

Store& store() {
  static Store s;
  return s;
}

std::shared_ptr<const std::string> readFile(const std::filesystem::path& path) {
  Store& s = store();
  {
    std::lock_guard lock(s.mutex);
    if (auto it = s.files.find(path); it != s.files.end()) return it->second;
  }
  // Two threads may both get here for one file; the emplace below keeps whichever is stored first
  // and both return that copy.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read resource " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  auto bytes = std::make_shared<const std::string>(std::move(text).str());
  std::lock_guard lock(s.mutex);
  return s.files.emplace(path, std::move(bytes)).first->second;
}

// The entry's bytes within its file, or nullopt when the file is too short.
std::optional<std::string_view> sliceOf(const std::string& file, const ResourceItem& item) {
  // The result is a view into file, so the caller has to keep that string alive while using it.
  if (item.size < 0) return file;
  // The offset is checked first so that the subtraction cannot wrap. In a file of 100 bytes,
  // offset 90 with size 10 passes and size 11 does not.
  if (item.offset < 0 || static_cast<std::uint64_t>(item.offset) > file.size() ||
      static_cast<std::uint64_t>(item.size) > file.size() - static_cast<std::uint64_t>(item.offset))
    return std::nullopt;
  return std::string_view(file).substr(static_cast<std::size_t>(item.offset), static_cast<std::size_t>(item.size));
}

std::optional<std::string> readText(const StringResource& resource, const ResourceItem& item) {
  std::shared_ptr<const std::string> file;
  try {
    file = readFile(resourcePath(item));
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
  const auto slice = sliceOf(*file, item);
  if (!slice) return std::nullopt;
  auto record = ui::resources::parseStringRecord(*slice);
  // Another key here means the offset points at a different record, so the text is refused rather
  // than shown under the wrong key.
  if (!record || record->key != resource.key) return std::nullopt;
  return std::move(record->text);
}

}  // namespace

std::string deviceLocaleTag() {
  // The service is asked for the same language (the locale provider reads the same list).
  const std::vector<std::string> languages = platform::host::preferredLanguages();
  return languages.empty() ? std::string() : languages.front();
}

std::string currentLocaleTag() {
  const Locale& provided = LocalLocale.current();
  if (!provided.tag.empty()) return provided.tag;
  // Looked up once per process, so a later change of the device's language is not seen here.
  static const std::string device = deviceLocaleTag();
  return device;
}

std::string languageCodeOf(std::string_view localeTag) {
  // Without a separator the search gives npos and substr takes the entire tag.
  std::string code(localeTag.substr(0, localeTag.find_first_of("-_.@")));
  for (char& c : code)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return code;
}

LayoutDirection layoutDirectionOf(std::string_view localeTag) {
  // Hebrew is listed twice because iw is the older code for he.
  static constexpr std::string_view kRightToLeft[] = {"ar", "ckb", "dv", "fa", "he", "iw",
                                                      "ps", "sd",  "ug", "ur", "yi"};
  const std::string language = languageCodeOf(localeTag);
  for (std::string_view code : kRightToLeft)
    if (language == code) return LayoutDirection::Rtl;
  return LayoutDirection::Ltr;
}

const ResourceItem* chooseItem(const Resource& resource, std::string_view localeTag) {
  const std::string language = languageCodeOf(localeTag);
  // A language match returns at once wherever it stands; the default entry is only remembered
  // until the loop ends. An empty tag matches no language, which is how fonts and images ask for
  // the default.
  const ResourceItem* fallback = nullptr;
  for (const ResourceItem& item : resource.items) {
    if (!item.language) {
      // Density variants have no language either, so they are passed over to keep them from
      // standing in for the default.
      if (!fallback && !item.density) fallback = &item;
    } else if (!language.empty() && *item.language == language) {
      return &item;
    }
  }
  return fallback;
}

void setResourceRoot(std::filesystem::path root) {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  s.root = std::move(root);
  s.files.clear();
  s.images.clear();
}

std::filesystem::path resourceRoot() {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  return s.root;
}

std::filesystem::path resourcePath(const ResourceItem& item) { return resourceRoot() / item.path; }

std::shared_ptr<const std::string> readResourceBytes(const ResourceItem& item) {
  auto file = readFile(resourcePath(item));
  // A whole-file entry shares the cached string, while a record gets a copy of its own.
  if (item.size < 0) return file;
  const auto slice = sliceOf(*file, item);
  if (!slice) throw std::runtime_error("resource " + item.path + " is shorter than its entry");
  return std::make_shared<const std::string>(*slice);
}

std::string getString(const StringResource& resource, std::string_view localeTag,
                      const std::vector<std::string>& args) {
  std::optional<std::string> text;
  const ResourceItem* chosen = chooseItem(resource, localeTag);
  if (chosen) text = readText(resource, *chosen);
  // Only a failed language entry has something to fall back to; if the default entry itself
  // failed, the key is returned.
  if (!text && chosen && chosen->language) {
    if (const ResourceItem* fallback = chooseItem(resource, "")) text = readText(resource, *fallback);
  }
  if (!text) return resource.key;
  return ui::resources::formatText(*text, args);
}

std::filesystem::path fontResourcePath(const FontResource& resource) {
  const ResourceItem* item = chooseItem(resource, "");
  if (!item) throw std::runtime_error("font resource " + resource.key + " has no file");
  return resourcePath(*item);
}

std::shared_ptr<const std::string> fontResource(const FontResource& resource) {
  const ResourceItem* item = chooseItem(resource, "");
  if (!item) throw std::runtime_error("font resource " + resource.key + " has no file");
  return readResourceBytes(*item);
}

const ResourceItem* chooseImageItem(const ImageResource& resource, float density) {
  const ResourceItem* chosen = nullptr;
  const ResourceItem* largest = nullptr;
  const bool valid = std::isfinite(density) && density > 0;
  for (const ResourceItem& item : resource.items) {
    if (!item.density) continue;
    if (!largest || *item.density > *largest->density) largest = &item;
    // Of variants 1.5, 2 and 3, a density of 1.75 picks 2, the smallest that is large enough. A
    // density of 4 finds none, and the largest, 3, is used.
    if (valid && *item.density >= density && (!chosen || *item.density < *chosen->density)) chosen = &item;
  }
  if (!valid || !largest) return chooseItem(resource, "");
  return chosen ? chosen : largest;
}

namespace {

// The decoded file of an entry, kept per file; a file that is missing or no PNG is kept as
// an empty image too, so asking again does not go to the disk.
ImageBitmap decodedImage(const ResourceItem& item) {
  const auto path = resourcePath(item);
  Store& s = store();
  {
    std::lock_guard lock(s.mutex);
    if (auto it = s.images.find(path); it != s.images.end()) return it->second;
  }
  ImageBitmap image;
  try {
    const auto bytes = readResourceBytes(item);
    image = ImageBitmap::fromPngBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  } catch (const std::runtime_error&) {}
  std::lock_guard lock(s.mutex);
  // If another thread stored the same file meanwhile, its bitmap is kept and returned.
  return s.images.emplace(path, std::move(image)).first->second;
}

}  // namespace

ImageBitmap imageResource(const ImageResource& resource) {
  const ResourceItem* item = chooseItem(resource, "");
  return item ? decodedImage(*item) : ImageBitmap{};
}

ImageBitmap imageResource(const ImageResource& resource, float density) {
  const ResourceItem* item = chooseImageItem(resource, density);
  if (!item) return {};
  ImageBitmap image = decodedImage(*item);
  // The default entry has no density, so a failure there ends with the empty image instead of
  // another try.
  if (image.empty() && item->density) return imageResource(resource);
  return image;
}

}  // namespace talvora::ui
