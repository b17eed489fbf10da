/*
 * Reads a resource folder into a Bundle and stops with a GeneratorError at the first fault. The
 * default string table comes first, because its keys and placeholders are the measure for every
 * language table. Fonts and default pictures follow, and the density variants come last, since
 * they are checked against the sorted image keys. Languages and file keys are sorted, so their
 * order in the result does not depend on how the file system lists a folder.
 */
#include "tools/resgen/bundle.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace talvora::tools::resgen {

namespace {

namespace fs = std::filesystem;
using ui::resources::StringRecord;

// Binary mode hands the bytes on unchanged, line endings included. An empty file gives an empty
// string, not an error.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw GeneratorError(path.string() + ": cannot read");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Two or three letters from a to z, so "de" passes while "DE" and "pt-rBR" do not.
bool isLanguageCode(const std::string& code) {
  return code.size() >= 2 && code.size() <= 3 &&
         std::all_of(code.begin(), code.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

std::vector<StringRecord> readTable(const fs::path& file) {
  try {
    return ui::resources::parseStringTable(readFile(file));
  } catch (const ui::resources::StringTableError& e) {
    // The text of what() up to its first ": " is cut off, because the file and line are put in
    // front here.
    throw GeneratorError(file.string() + ":" + std::to_string(e.line()) + ": " +
                         std::string(e.what()).substr(std::string(e.what()).find(": ") + 2));
  }
}

// Adds the file, line and key to the parser's complaint, which by itself would not tell where the
// text stands.
std::vector<int> placeholders(const fs::path& file, const StringRecord& record) {
  try {
    return ui::resources::placeholdersOf(record.text);
  } catch (const std::invalid_argument& e) {
    throw GeneratorError(file.string() + ":" + std::to_string(record.line) + ": " + record.key + ": " + e.what());
  }
}

// Turns {1, 2} into "%1$s, %2$s" for the mismatch message in readBundle.
std::string describe(const std::vector<int>& numbers) {
  if (numbers.empty()) return "none";
  std::string out;
  for (int n : numbers) out += (out.empty() ? "%" : ", %") + std::to_string(n) + "$s";
  return out;
}

// The keys of the files with one extension in a folder, sorted; other files (licences)
// are left alone.
std::vector<std::string> filesWithExtension(const fs::path& dir, const std::string& extension,
                                            std::vector<fs::path>& inputs) {
  std::vector<std::string> keys;
  // A missing folder simply means no keys, so a bundle may go without fonts or pictures.
  if (!fs::is_directory(dir)) return keys;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().extension() != extension) continue;
    const std::string key = entry.path().stem().string();
    if (!isAccessorName(key)) throw GeneratorError(entry.path().string() + ": the file name is no resource key");
    keys.push_back(key);
    inputs.push_back(entry.path());
  }
  // More than tidiness: readImageVariants runs a binary search over the image keys, which needs
  // them sorted.
  std::sort(keys.begin(), keys.end());
  return keys;
}

// The pixel size a PNG's header gives, or nullopt when the file is no PNG.
std::optional<std::pair<std::uint32_t, std::uint32_t>> pngSize(const fs::path& file) {
  static constexpr unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::ifstream in(file, std::ios::binary);
  // These 24 bytes are the 8-byte signature, the first chunk's length and type, then width and
  // height at offsets 16 and 20. A shorter file fails the read and counts as no PNG.
  unsigned char head[24] = {};
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return std::nullopt;
  if (!std::equal(std::begin(kSignature), std::end(kSignature), head) || std::string(head + 12, head + 16) != "IHDR")
    return std::nullopt;
  // PNG stores numbers with the high byte first: the bytes 0, 0, 1, 44 make 256 + 44 = 300.
  // Widening before the shift keeps a high byte of 128 or more from overflowing a signed int.
  auto word = [&](int at) {
    return std::uint32_t{head[at]} << 24 | std::uint32_t{head[at + 1]} << 16 | std::uint32_t{head[at + 2]} << 8 |
           head[at + 3];
  };
  return std::pair{word(16), word(20)};
}

std::string describeSize(std::pair<std::uint32_t, std::uint32_t> size) {
  return std::to_string(size.first) + "x" + std::to_string(size.second);
}

// The pictures of the density-qualified drawable folders, checked against the defaults.
void readImageVariants(const fs::path& dir, std::optional<float> drawableDensity, Bundle& bundle) {
  std::vector<std::pair<float, std::string>> folders;
  if (fs::is_directory(dir)) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_directory() || name.rfind("drawable-", 0) != 0) continue;
      // Skips the nine characters of "drawable-", so "drawable-xhdpi" looks up "xhdpi" and gets 2.
      // A suffix that is no density stops the run instead of being passed over.
      const auto density = densityOfQualifier(name.substr(9));
      if (!density) throw GeneratorError(entry.path().string() + ": no density qualifier (mdpi, xhdpi, ...)");
      folders.emplace_back(*density, name);
    }
  }
  // Leaves before the density check, so a bundle without variants need not give drawableDensity.
  if (folders.empty()) return;
  // Sorting by density here is what puts each key's variants in ascending order as they are
  // appended below.
  std::sort(folders.begin(), folders.end());
  // Written as a negated comparison so that NaN is refused along with zero and negative values.
  if (!drawableDensity || !(*drawableDensity > 0))
    throw GeneratorError((dir / folders[0].second).string() +
                         ": density variants need the density of the pictures in drawable");
  for (const auto& [density, name] : folders) {
    // Two sources for one density would leave no clear order when the default file is inserted at
    // the end.
    if (density == *drawableDensity) throw GeneratorError((dir / name).string() + ": the density of drawable itself");
    for (const std::string& key : filesWithExtension(dir / name, ".png", bundle.inputs)) {
      const fs::path file = dir / name / (key + ".png");
      const fs::path full = dir / "drawable" / (key + ".png");
      if (!std::binary_search(bundle.imageKeys.begin(), bundle.imageKeys.end(), key))
        throw GeneratorError(file.string() + ": no default picture " + full.string());
      const auto size = pngSize(file);
      const auto fullSize = pngSize(full);
      if (!size) throw GeneratorError(file.string() + ": not a PNG");
      if (!fullSize) throw GeneratorError(full.string() + ": not a PNG");
      // With the default made for 4 and a variant for 2 the ratio is 0.5, so a 101x50 default
      // wants 51x25: lround takes 50.5 away from zero. The size must match exactly, with no
      // tolerance of a pixel.
      const double ratio = static_cast<double>(density) / *drawableDensity;
      const std::pair<std::uint32_t, std::uint32_t> want{
          static_cast<std::uint32_t>(std::lround(fullSize->first * ratio)),
          static_cast<std::uint32_t>(std::lround(fullSize->second * ratio))};
      if (*size != want)
        throw GeneratorError(file.string() + ": " + describeSize(*size) + " where the " + describeSize(*fullSize) +
                             " default makes " + describeSize(want));
      bundle.imageVariants[key].push_back({name, density});
    }
  }
  // The default file serves its own density, in order among the variants.
  for (auto& [key, variants] : bundle.imageVariants) {
    const ImageVariant full{"drawable", *drawableDensity};
    // Goes before the first denser variant, or at the end if there is none: with the default at
    // 1.5, variants at 1 and 2 become 1, 1.5, 2. Keys without variants have no map entry and are
    // not given one here.
    variants.insert(
        std::find_if(variants.begin(), variants.end(), [&](const ImageVariant& v) { return v.density > full.density; }),
        full);
  }
}

}  // namespace

std::optional<float> densityOfQualifier(const std::string& qualifier) {
  static const std::map<std::string, float> densities = {{"ldpi", 0.75f}, {"mdpi", 1},   {"hdpi", 1.5f},
                                                         {"xhdpi", 2},    {"xxhdpi", 3}, {"xxxhdpi", 4}};
  const auto it = densities.find(qualifier);
  if (it == densities.end()) return std::nullopt;
  return it->second;
}

bool isAccessorName(const std::string& key) {
  // The last two entries, "all" and "languages", are not C++ keywords but are refused as keys as
  // well.
  static const std::set<std::string> keywords = {
      "alignas",   "alignof",  "and",      "asm",     "auto",      "bool",      "break",     "case",     "catch",
      "char",      "class",    "concept",  "const",   "consteval", "constexpr", "constinit", "continue", "default",
      "delete",    "do",       "double",   "else",    "enum",      "explicit",  "export",    "extern",   "false",
      "float",     "for",      "friend",   "goto",    "if",        "inline",    "int",       "long",     "mutable",
      "namespace", "new",      "noexcept", "not",     "nullptr",   "operator",  "or",        "private",  "protected",
      "public",    "register", "requires", "return",  "short",     "signed",    "sizeof",    "static",   "struct",
      "switch",    "template", "this",     "throw",   "true",      "try",       "typedef",   "typeid",   "typename",
      "union",     "unsigned", "using",    "virtual", "void",      "volatile",  "while",     "xor",      "all",
      "languages"};
  // Testing for empty first makes key[0] valid to inspect. A digit or underscore is allowed later
  // in the name but not at its start.
  if (key.empty() || !(key[0] >= 'a' && key[0] <= 'z')) return false;
  if (!std::all_of(key.begin(), key.end(),
                   [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }))
    return false;
  return !keywords.count(key);
}

Bundle readBundle(const fs::path& root, const std::string& folder, std::optional<float> drawableDensity) {
  Bundle bundle;
  bundle.folder = folder;
  const fs::path dir = root / folder;
  if (!fs::is_directory(dir)) throw GeneratorError(dir.string() + ": no such resource folder");

  const fs::path defaultFile = dir / "values" / kTableFile;
  // The stored path is joined with "/" and starts at the bundle's folder name, so it does not
  // contain root, unlike the path used in error messages.
  Table defaults{std::nullopt, folder + "/values/" + kTableFile, readTable(defaultFile)};
  bundle.inputs.push_back(defaultFile);
  // Maps each default key to its placeholders for the checks below. The map sorts its keys, so
  // stringKeys separately keeps the order of the file.
  std::map<std::string, std::vector<int>> expected;
  for (const StringRecord& record : defaults.records) {
    if (!isAccessorName(record.key))
      throw GeneratorError(defaultFile.string() + ":" + std::to_string(record.line) + ": " + record.key +
                           " cannot name an accessor");
    bundle.stringKeys.push_back(record.key);
    expected[record.key] = placeholders(defaultFile, record);
  }

  std::vector<std::string> languages;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_directory() || name.rfind("values-", 0) != 0) continue;
    // Drops the seven characters of "values-", so "values-de" gives "de".
    const std::string code = name.substr(7);
    if (!isLanguageCode(code))
      throw GeneratorError(entry.path().string() + ": a table folder is named by a lower-case language code only");
    languages.push_back(code);
  }
  std::sort(languages.begin(), languages.end());

  for (const std::string& code : languages) {
    const fs::path file = dir / ("values-" + code) / kTableFile;
    bundle.inputs.push_back(file);
    std::vector<StringRecord> records = readTable(file);
    std::map<std::string, StringRecord> byKey;
    for (StringRecord& record : records) {
      const auto want = expected.find(record.key);
      // This loop catches keys the default lacks; missing keys only show in the loop over
      // stringKeys further down. Together they make the two key sets equal.
      if (want == expected.end())
        throw GeneratorError(file.string() + ":" + std::to_string(record.line) + ": " + record.key +
                             " is not in the default table");
      const auto got = placeholders(file, record);
      if (got != want->second)
        throw GeneratorError(file.string() + ":" + std::to_string(record.line) + ": " + record.key + " uses " +
                             describe(got) + " where the default uses " + describe(want->second));
      byKey.emplace(record.key, std::move(record));
    }
    Table table{code, folder + "/values-" + code + "/" + kTableFile, {}};
    // Rebuilds the table in the default's order, whatever order the language file uses, so the
    // same index means the same key in every table.
    for (const std::string& key : bundle.stringKeys) {
      auto it = byKey.find(key);
      if (it == byKey.end()) throw GeneratorError(file.string() + ": " + key + " is missing");
      table.records.push_back(std::move(it->second));
    }
    bundle.tables.push_back(std::move(table));
  }
  // Moved only now because the language checks come first, and added last to keep the default
  // behind all languages.
  bundle.tables.push_back(std::move(defaults));

  bundle.fontKeys = filesWithExtension(dir / "font", ".ttf", bundle.inputs);
  bundle.imageKeys = filesWithExtension(dir / "drawable", ".png", bundle.inputs);
  // Needs imageKeys filled and sorted by the line above.
  readImageVariants(dir, drawableDensity, bundle);
  return bundle;
}

}  // namespace talvora::tools::resgen
