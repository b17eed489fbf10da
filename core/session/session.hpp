#pragma once
// The local store's two users: the turn outbox, which writes every turn to the device
// database before it is sent, retries it and keeps it for a later replay, and the
// transcript cache, which keeps the last transcripts of the most recent sessions for
// reading when the server cannot be reached.

#include "core/session/outbox_flush_result.hpp"
#include "core/session/outbox_flush_scheduler.hpp"
#include "core/session/outbox_rows.hpp"
#include "core/session/request_id.hpp"
#include "core/session/transcript_cache.hpp"
#include "core/session/turn_outbox.hpp"
