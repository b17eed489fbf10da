/*
 * Fetches and stores the narration preferences through the settings API, converting between the
 * record and the JSON object on the way.
 */
#include "feature/session/playback/narration_preferences_repository.hpp"

#include <utility>

namespace talvora::feature::session {

SettingsNarrationPreferencesRepository::SettingsNarrationPreferencesRepository(core::network::SettingsApi api)
    : api_(std::move(api)) {}

platform::async::Task<NarrationPreferences> SettingsNarrationPreferencesRepository::load() {
  const platform::json::JsonObject stored = co_await api_.cinematicPreferences();
  co_return NarrationPreferences::fromApiJson(stored);
}

platform::async::Task<void> SettingsNarrationPreferencesRepository::save(NarrationPreferences preferences) {
  // Normalised before encoding, so a caller may hand over a record just as it was edited.
  co_await api_.updateCinematicPreferences(preferences.normalized().toApiJson());
}

}  // namespace talvora::feature::session
