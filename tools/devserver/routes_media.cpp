#include <cmath>
#include <cstdint>
#include <numbers>

#include "tools/devserver/routes.hpp"

namespace talvora::tools::devserver {

namespace {

void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

}  // namespace

std::string makeVoiceClip(int millis) {
  constexpr std::uint32_t kRate = 8000;
  const std::uint32_t samples = kRate * static_cast<std::uint32_t>(millis) / 1000;
  std::string out;
  out += "RIFF";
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
    put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
  }
  return out;
}

void addMediaRoutes(RouteTable& routes) {
  routes.add("GET", "/media/voice/{name}", [](DevRequest&) {
    static const std::string clip = makeVoiceClip(300);
    return DevReply::text(200, "audio/wav", clip);
  });
  routes.add("GET", "/media/missing/{name}", [](DevRequest&) { return DevReply::text(404, "text/plain", "missing"); });
}

}  // namespace talvora::tools::devserver
