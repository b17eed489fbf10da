/*
 * Renders a replay's two counts as one line of text, which the stream operator prints unchanged.
 */
#include "core/session/outbox_flush_result.hpp"

namespace talvora::core::session {

std::string OutboxFlushResult::toString() const {
  return "OutboxFlushResult(sent=" + std::to_string(sent) + ", stillPending=" + std::to_string(stillPending) + ")";
}

std::ostream& operator<<(std::ostream& out, const OutboxFlushResult& result) { return out << result.toString(); }

}  // namespace talvora::core::session
