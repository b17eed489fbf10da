#pragma once
// The asynchronous runtime of the app: coroutines on Boost.Asio executors with one
// cancellation type, failures captured as values, a clock that tests can drive, a
// suspending mutex, observable state values, child tasks and time limits.

#include "platform/async/affinity.hpp"
#include "platform/async/async_mutex.hpp"
#include "platform/async/cancellation.hpp"
#include "platform/async/capture.hpp"
#include "platform/async/job.hpp"
#include "platform/async/main_loop.hpp"
#include "platform/async/state_flow.hpp"
#include "platform/async/task.hpp"
#include "platform/async/task_scope.hpp"
#include "platform/async/time.hpp"
#include "platform/async/with_timeout.hpp"
#include "platform/async/worker_pool.hpp"
