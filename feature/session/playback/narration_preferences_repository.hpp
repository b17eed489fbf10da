#pragma once
// Where the narration preferences are loaded from and saved to: the server's cinematic
// preferences of the signed-in reader. Nothing of them is kept on the device.

#include "core/network/settings_api.hpp"
#include "feature/session/playback/narration_preferences.hpp"
#include "platform/async/task.hpp"

namespace talvora::feature::session {

class NarrationPreferencesRepository {
 public:
  virtual ~NarrationPreferencesRepository() = default;

  virtual platform::async::Task<NarrationPreferences> load() = 0;
  virtual platform::async::Task<void> save(NarrationPreferences preferences) = 0;
};

// Catches nothing: failed requests, error answers and undecodable answers reach the
// caller as the settings calls raise them.
class SettingsNarrationPreferencesRepository final : public NarrationPreferencesRepository {
 public:
  explicit SettingsNarrationPreferencesRepository(core::network::SettingsApi api);

  platform::async::Task<NarrationPreferences> load() override;
  // Sends the normalised record; the answer is not read.
  platform::async::Task<void> save(NarrationPreferences preferences) override;

 private:
  core::network::SettingsApi api_;
};

}  // namespace talvora::feature::session
