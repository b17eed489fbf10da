#pragma once
// The engine's copy of a session's messages on the device, read back when the server
// cannot be reached; and its adapter over the app's transcript cache.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/model/message_records.hpp"
#include "core/session/transcript_cache.hpp"
#include "platform/async/task.hpp"

namespace talvora::feature::session {

class TranscriptStore {
 public:
  virtual ~TranscriptStore() = default;

  // Oldest first; empty for a session never saved.
  virtual platform::async::Task<std::vector<core::model::MessageDto>> cached(std::string sessionId) = 0;
  // At once, on the calling thread.
  virtual void clear(const std::string& sessionId) = 0;
  virtual platform::async::Task<void> save(std::string sessionId, std::vector<core::model::MessageDto> messages) = 0;
};

// How many messages a read of the adapter returns at most: the newest ones.
inline constexpr std::int32_t kTranscriptStoreReadLimit = 50;

// A store backed by the cache, which must outlive it. Adds no handling of its own.
std::shared_ptr<TranscriptStore> asTranscriptStore(core::session::TranscriptCache& cache);

}  // namespace talvora::feature::session
