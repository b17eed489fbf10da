/*
 * Serves generated audio and built-in picture and clip files, with byte ranges for the latter.
 * Scene and cover requests both find a file by name and pass it to fileReply, which chooses
 * between the whole file, a part and a refusal; a cover's name is first hashed to one of the
 * painted files. The voice clip is synthesised once and sent whole whatever name is asked for.
 */
#include <charconv>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>

#include "tools/devserver/routes.hpp"
#include "tools/devserver/scene_media.hpp"

namespace talvora::tools::devserver {

namespace {

// Lowest byte first on any host, as WAV needs: 8000 (0x1F40) is written as 40 1F 00 00.
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

const SceneMediaFile* sceneFile(std::string_view name) {
  for (const SceneMediaFile& f : sceneMediaFiles()) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// Takes digits only and all of the text: "", "-5", "12x" and a number too large for size_t give
// nullopt.
std::optional<std::size_t> decimal(std::string_view text) {
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The file whole, or the one range of "Range: bytes=first-[last]" or "bytes=-suffix"; a
// range past the end is refused with 416, any other form gets the whole file.
DevReply fileReply(const SceneMediaFile& file, const DevRequest& request) {
  const std::size_t size = file.bytes.size();
  DevReply whole = DevReply::text(200, std::string(file.contentType), std::string(file.bytes));
  whole.headers.emplace_back("Accept-Ranges", "bytes");
  const auto range = request.header("Range");
  // Several ranges in one header, seen by the comma, are not split up; they get the whole file.
  if (!range || range->rfind("bytes=", 0) != 0 || range->find(',') != std::string::npos) return whole;
  const std::string_view asked = std::string_view(*range).substr(6);
  const auto dash = asked.find('-');
  if (dash == std::string_view::npos) return whole;
  const auto first = decimal(asked.substr(0, dash));
  const auto last = decimal(asked.substr(dash + 1));
  std::size_t from = 0;
  std::size_t to = 0;
  if (first) {
    from = *first;
    // A last byte past the end is cut to the file: "900-5000" of 1000 bytes becomes 900 to 999.
    // The order check below uses the uncut values, so "2000-3000" goes on to the 416.
    to = last ? std::min(*last, size - 1) : size - 1;
    if (last && *last < *first) return whole;
  } else if (last && *last > 0) {
    // "-200" of 1000 bytes gives 800 to 999; the min keeps a suffix longer than the file from
    // wrapping below zero.
    from = size - std::min(*last, size);
    to = size - 1;
  } else {
    return whole;
  }
  // Also stops an empty file, for which size - 1 above has wrapped around, before `to` is used.
  if (from >= size) {
    DevReply refused = DevReply::text(416, "text/plain", "range not satisfiable");
    refused.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return refused;
  }
  DevReply part =
      DevReply::text(206, std::string(file.contentType), std::string(file.bytes.substr(from, to - from + 1)));
  part.headers.emplace_back("Accept-Ranges", "bytes");
  part.headers.emplace_back("Content-Range",
                            "bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" + std::to_string(size));
  return part;
}

}  // namespace

std::string makeVoiceClip(int millis) {
  constexpr std::uint32_t kRate = 8000;
  // Multiplied before the division to keep precision: 300 ms give 2400 samples. The product has to
  // fit 32 bits, so millis may go from 0 to 536870.
  const std::uint32_t samples = kRate * static_cast<std::uint32_t>(millis) / 1000;
  std::string out;
  out += "RIFF";
  // The size of all that follows this field: 36 header bytes and two bytes a sample, so 4836 for
  // 2400 samples in a file of 4844 bytes.
  put32(out, 36 + samples * 2);
  out += "WAVEfmt ";
  put32(out, 16);
  put16(out, 1);  // PCM
  put16(out, 1);  // mono
  put32(out, kRate);
  put32(out, kRate * 2);
  put16(out, 2);
  put16(out, 16);
  out += "data";
  put32(out, samples * 2);
  for (std::uint32_t i = 0; i < samples; ++i) {
    const double v = std::sin(2.0 * std::numbers::pi * 440.0 * i / kRate) * 8000.0;
    // Converted to signed first, so the negative half of the wave keeps its two's complement bits.
    put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
  }
  return out;
}

void addMediaRoutes(RouteTable& routes) {
  routes.add("GET", "/media/voice/{name}", [](DevRequest&) {
    static const std::string clip = makeVoiceClip(300);
    return DevReply::text(200, "audio/wav", clip);
  });
  routes.add("GET", "/media/scene/{name}", [](DevRequest& request) {
    const SceneMediaFile* file = sceneFile(request.pathParams.at("name"));
    return file ? fileReply(*file, request) : DevReply::text(404, "text/plain", "missing");
  });
  routes.add("GET", "/media/covers/{name}", [](DevRequest& request) {
    // The painted covers are "cover-1.png" to "cover-5.png".
    std::uint32_t hash = 2166136261u;
    // Unsigned arithmetic wraps, and the cast keeps bytes above 127 from being sign-extended, so a
    // name gives the same number on every platform and run. hash % 5 is 0 to 4, hence the 1 added
    // below.
    for (const char c : request.pathParams.at("name")) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    const SceneMediaFile* file = sceneFile("cover-" + std::to_string(1 + hash % 5) + ".png");
    return file ? fileReply(*file, request) : DevReply::text(404, "text/plain", "missing");
  });
  routes.add("GET", "/media/missing/{name}", [](DevRequest&) { return DevReply::text(404, "text/plain", "missing"); });
}

}  // namespace talvora::tools::devserver
