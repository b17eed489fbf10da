/*
 * Answers whether motion is allowed, from an environment override or the desktop's GSettings key,
 * and passes the negated answer to the UI as reduce-motion. A reading started early is left in a
 * mutex-guarded future, which the next query without an override takes out; later queries read the
 * setting directly.
 */
#include "platform/media/motion.hpp"

#include <cstdlib>
#include <future>
#include <mutex>
#include <string_view>
#include <utility>

#include <gio/gio.h>

#include "platform/ui/runtime/animation.hpp"
#include "platform/ui/runtime/composition_local.hpp"

namespace talvora::platform::media {

namespace {

bool desktopAnimationsEnabled() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return true;
  // Looked up first because GSettings aborts the program on a missing schema or key.
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  if (!schema) return true;
  bool enabled = true;
  if (g_settings_schema_has_key(schema, "enable-animations")) {
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    enabled = g_settings_get_boolean(settings, "enable-animations");
    g_object_unref(settings);
  }
  g_settings_schema_unref(schema);
  return enabled;
}

struct EarlyReading {
  std::mutex mutex;
  std::future<bool> answer;
};

EarlyReading& earlyReading() {
  static EarlyReading reading;
  return reading;
}

}  // namespace

void startReadingDesktopMotion() {
  EarlyReading& early = earlyReading();
  const std::lock_guard lock(early.mutex);
  // A reading not yet taken is kept, so repeated calls start no second thread.
  if (early.answer.valid()) return;
  early.answer = std::async(std::launch::async, desktopAnimationsEnabled);
}

bool platformMotionEnabled() {
  if (const char* override = std::getenv("TALVORA_REDUCE_MOTION")) {
    const std::string_view v(override);
    if (v == "1") return false;
    if (v == "0") return true;
  }
  std::future<bool> early;
  {
    EarlyReading& reading = earlyReading();
    const std::lock_guard lock(reading.mutex);
    // Moving empties the shared future, so one caller gets this answer. The wait happens after the
    // lock is released.
    early = std::move(reading.answer);
  }
  if (early.valid()) return early.get();
  return desktopAnimationsEnabled();
}

void ProvideDesktopMotion(ui::Content content, std::source_location loc) {
  ui::CompositionLocalProvider({ui::LocalReduceMotion.provides(!platformMotionEnabled())}, content, loc);
}

}  // namespace talvora::platform::media
