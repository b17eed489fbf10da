// Must not compile: a record field whose type declares no codec.
#include <string>

#include "platform/json/json_codec.hpp"

namespace talvora::platform::json {

struct Unknown {
  int value = 0;
  bool operator==(const Unknown&) const = default;
};

struct Holder {
  Unknown unknown;
  bool operator==(const Holder&) const = default;
  static constexpr auto jsonFields() { return fields(field("unknown", &Holder::unknown)); }
};

std::string refused(const Holder& holder) { return encodeJson(holder); }

}  // namespace talvora::platform::json
