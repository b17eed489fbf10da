/*
 * Provides the one explicit instantiation that the header's extern template declaration relies on.
 */
#include "feature/session/engine/live_session_transport.hpp"

namespace talvora::feature::session {

template class BasicLiveSessionTransport<core::network::SessionsApi, core::session::TurnOutbox>;

}  // namespace talvora::feature::session
