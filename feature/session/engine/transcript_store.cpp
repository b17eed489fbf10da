/*
 * Adapts the app's transcript cache to the engine's store interface by forwarding its calls.
 */
#include "feature/session/engine/transcript_store.hpp"

#include <utility>

namespace talvora::feature::session {
namespace {

class CacheTranscriptStore final : public TranscriptStore {
 public:
  explicit CacheTranscriptStore(core::session::TranscriptCache& cache) : cache_(cache) {}

  platform::async::Task<std::vector<core::model::MessageDto>> cached(std::string sessionId) override {
    // Returns the cache's own task, so a failure in it reaches the awaiting caller unchanged. With
    // 80 messages saved, the limit passed here still asks for 50.
    return cache_.cached(std::move(sessionId), kTranscriptStoreReadLimit);
  }
  void clear(const std::string& sessionId) override { cache_.clear(sessionId); }
  platform::async::Task<void> save(std::string sessionId, std::vector<core::model::MessageDto> messages) override {
    return cache_.save(std::move(sessionId), std::move(messages));
  }

 private:
  // Sharing the adapter extends its own life, not that of the cache behind this reference.
  core::session::TranscriptCache& cache_;
};

}  // namespace

std::shared_ptr<TranscriptStore> asTranscriptStore(core::session::TranscriptCache& cache) {
  return std::make_shared<CacheTranscriptStore>(cache);
}

}  // namespace talvora::feature::session
