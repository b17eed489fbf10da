// Outside input through the property-list reader: it either refuses with PlistError or
// gives a tree no deeper than its limit, and reading the same bytes again gives the same
// tree.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "platform/bundle/property_list.hpp"

namespace {

using talvora::platform::bundle::PlistArray;
using talvora::platform::bundle::PlistDict;
using talvora::platform::bundle::PlistValue;

std::size_t depthOf(const PlistValue& v) {
  std::size_t deepest = 0;
  if (const auto* a = std::get_if<PlistArray>(&v.value))
    for (const auto& e : *a) deepest = std::max(deepest, depthOf(e));
  if (const auto* d = std::get_if<PlistDict>(&v.value))
    for (const auto& [k, e] : *d) deepest = std::max(deepest, depthOf(e));
  return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  PlistValue first;
  try {
    first = talvora::platform::bundle::parsePropertyList(xml);
  } catch (const talvora::platform::bundle::PlistError&) {
    return 0;
  }
  if (depthOf(first) > 64) std::abort();
  if (!(talvora::platform::bundle::parsePropertyList(xml) == first)) std::abort();
  return 0;
}
