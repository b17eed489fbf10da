#include "core/session/outbox_flush_scheduler.hpp"
