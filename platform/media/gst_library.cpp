/*
 * Loads GStreamer's three libraries, fills a table of function pointers from them and starts
 * GStreamer, remembering the outcome for each directory. A failure is stored like a success, so a
 * later call gets the same answer without trying again.
 */
#include "platform/media/gst_library.hpp"

#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <variant>

#include "platform/base/shared_library.hpp"

namespace talvora::platform::media {

namespace {

std::shared_ptr<const GstLibrary> load(const std::string& directory) {
  const auto open = [&](const char* soname) {
    return base::SharedLibrary::open(directory.empty() ? std::string(soname) : directory + "/" + soname);
  };
  auto lib = std::make_shared<GstLibrary>();
  try {
    const base::SharedLibrary core = open("libgstreamer-1.0.so.0");
    const base::SharedLibrary app = open("libgstapp-1.0.so.0");
    const base::SharedLibrary video = open("libgstvideo-1.0.so.0");
#define TALVORA_GST_RESOLVE(library, name) library.bind(lib->name, "gst_" #name);
    // Each name is bound from the library its list entry gives, so an entry under the wrong
    // library fails the whole load.
    TALVORA_GST_FUNCTIONS(TALVORA_GST_RESOLVE)
#undef TALVORA_GST_RESOLVE
  } catch (const base::SharedLibraryError& e) {
    throw std::runtime_error(std::string("no media: ") + e.what());
  }
  // gst_init would end the process when GStreamer cannot start.
  GError* error = nullptr;
  // The table must be filled first, as init_check is itself called through it.
  if (!lib->init_check(nullptr, nullptr, &error)) {
    std::string why = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    throw std::runtime_error("no media: GStreamer does not start: " + why);
  }
  return lib;
}

}  // namespace

std::shared_ptr<const GstLibrary> loadGstreamer(const std::string& directory) {
  static std::mutex mutex;
  static std::map<std::string, std::variant<std::shared_ptr<const GstLibrary>, std::exception_ptr>> loaded;
  // Held during the load as well, so callers that arrive meanwhile wait and share the one result.
  std::lock_guard lock(mutex);
  auto it = loaded.find(directory);
  if (it == loaded.end()) {
    try {
      it = loaded.emplace(directory, load(directory)).first;
    } catch (const std::runtime_error&) {
      // The exception itself is kept and rethrown below, on this call and on later ones.
      it = loaded.emplace(directory, std::current_exception()).first;
    }
  }
  if (auto* failure = std::get_if<std::exception_ptr>(&it->second)) std::rethrow_exception(*failure);
  return std::get<std::shared_ptr<const GstLibrary>>(it->second);
}

}  // namespace talvora::platform::media
