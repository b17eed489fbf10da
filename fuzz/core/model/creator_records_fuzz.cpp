// Outside input through the readers of the creator studio's records, the strict
// encounter policy first: whatever one accepts must obey its rules, write and read back
// to an equal record, and write the same text again. Refusals are JsonError (shape) or
// std::invalid_argument (a record's rule); anything else is a fault.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/model/creator/audience.hpp"
#include "core/model/creator/compensation.hpp"
#include "core/model/creator/creator_dashboard.hpp"
#include "core/model/creator/creator_story.hpp"
#include "core/model/creator/creator_world.hpp"
#include "core/model/creator/encounter_policy.hpp"
#include "core/model/record_members.hpp"
#include "platform/json/json_codec.hpp"
#include "platform/json/json_error.hpp"

namespace {

namespace m = talvora::core::model;
namespace pj = talvora::platform::json;

// Aborts instead of throwing, so a broken rule ends the run and no catch clause can take it for a
// refusal.
void check(bool ok) {
  if (!ok) std::abort();
}

// Runs the record's own check() again after decoding. A throw from here leaves roundTrip uncaught,
// because the catches there cover only the first decode.
void checkRules(const m::CreatorStoryDto& s) {
  s.check();
  check(s.encounterPolicy.scope() == m::EncounterPolicyScope::STORY);
  if (const auto art = s.cardArt()) check(!art->empty());
}
// A world's policy is pinned, not merely well formed: world scope, neither host nor guest allowed,
// and balanced intensity.
void checkRules(const m::CreatorWorldDto& w) {
  w.check();
  w.contentRating.check();
  w.safetyProfile.check();
  const auto& p = w.encounterPolicy;
  check(p.scope() == m::EncounterPolicyScope::WORLD && !p.allowHost() && !p.allowGuest() &&
        p.intensity() == m::EncounterIntensity::BALANCED);
}
void checkRules(const m::EncounterPolicyDto& p) {
  check(p.schemaVersion() == 1 && p.canonPrecedence() == "host_story");
  (void)p.toString();
}
void checkRules(const m::CreatorStoriesDto& page) {
  for (const auto& s : page.stories) checkRules(s);
}
void checkRules(const m::CreatorWorldsDto& list) {
  for (const auto& w : list.worlds) checkRules(w);
}
// Fallback for records with no extra rules, such as the dashboard. The plain overloads above win
// for their own types, and the page and list overloads apply them to each item.
template <class T>
void checkRules(const T&) {}

template <class T>
void roundTrip(std::string_view text) {
  T first;
  // Only this first decode may refuse. The second one reads text the encoder wrote, so an
  // exception there must escape and stop the run.
  try {
    first = pj::decodeJson<T>(text);
  } catch (const pj::JsonError&) {
    return;
  } catch (const std::invalid_argument&) {
    return;
  }
  checkRules(first);
  if constexpr (m::NamedRecord<T>) (void)m::textForm(first);
  const std::string written = pj::encodeJson(first);
  const T second = pj::decodeJson<T>(written);
  check(second == first);
  // Equal records must hash alike, or unordered containers would treat them as different keys.
  check(std::hash<T>{}(second) == std::hash<T>{}(first));
  check(pj::encodeJson(second) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The first byte picks the reader and the rest is its text: 9 % 8 is 1, a story. The default
  // takes remainder 7, so a new case needs a larger divisor.
  switch (data[0] % 8) {
    case 0: roundTrip<m::EncounterPolicyDto>(text); break;
    case 1: roundTrip<m::CreatorStoryDto>(text); break;
    case 2: roundTrip<m::CreatorStoriesDto>(text); break;
    case 3: roundTrip<m::CreatorWorldDto>(text); break;
    case 4: roundTrip<m::CreatorWorldsDto>(text); break;
    case 5: roundTrip<m::CreatorDashboardDto>(text); break;
    case 6: roundTrip<m::CompensationDto>(text); break;
    default: roundTrip<m::SubscribersDto>(text); break;
  }
  return 0;
}
