// Outside input through every reader of the JSON layer: the parser (and the writer's
// round trip of what it accepts), the response envelope, and record decoders.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/auth_records.hpp"
#include "core/network/api_envelope.hpp"
#include "platform/json/json_codec.hpp"
#include "platform/json/json_parser.hpp"
#include "platform/json/json_writer.hpp"

namespace {

namespace pj = talvora::platform::json;

struct Nested {
  std::int32_t level = 1;
  std::vector<std::string> tags;
  bool operator==(const Nested&) const = default;
  static constexpr auto jsonFields() {
    using namespace pj;
    return fields(field("level", &Nested::level), field("tags", &Nested::tags));
  }
};

struct Sample {
  std::string id;
  std::optional<std::int64_t> revision;
  double ratio = 0.0;
  bool flag = false;
  Nested nested;
  std::vector<Nested> items;
  std::vector<pj::JsonElement> anything;
  pj::JsonObject meta;
  bool operator==(const Sample&) const = default;
  static constexpr auto jsonFields() {
    using namespace pj;
    return fields(required("id", &Sample::id), field("revision", &Sample::revision), field("ratio", &Sample::ratio),
                  field("flag", &Sample::flag), field("nested", &Sample::nested), field("items", &Sample::items),
                  field("anything", &Sample::anything), field("meta", &Sample::meta));
  }
};

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  try {
    const pj::JsonElement tree = pj::parseJson(text);
    // What was accepted is written so that it reads back as the same tree.
    const std::string written = pj::writeJson(tree);
    check(pj::parseJson(written) == tree);
    check(pj::writeJson(pj::parseJson(written)) == written);
  } catch (const pj::JsonError&) {
  }

  try {
    const Sample sample = pj::decodeJson<Sample>(text);
    // A decoded record encodes to text that decodes to the same record.
    check(pj::decodeJson<Sample>(pj::encodeJson(sample)) == sample);
  } catch (const pj::JsonError&) {
  }

  try {
    pj::decodeJson<talvora::core::model::TokenPairDto>(text);
  } catch (const pj::JsonError&) {
  }

  // The envelope and its payload, read the way every backend call reads them. (The
  // call's own procedure is left out: it links the asynchronous runtime.)
  try {
    const auto envelope = pj::decodeJson<talvora::core::network::ApiEnvelope>(text);
    const pj::JsonElement data = envelope.data.value_or(pj::JsonObject());
    try {
      pj::decodeJson<pj::JsonObject>(data);
    } catch (const pj::JsonError&) {
    }
    pj::decodeJson<talvora::core::model::TokenPairDto>(data);
  } catch (const pj::JsonError&) {
  }
  return 0;
}
