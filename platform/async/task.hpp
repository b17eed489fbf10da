#pragma once
// Asynchronous runtime: coroutines on Boost.Asio executors, cancellation, time, mutex,
// observable state and structured child tasks.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace talvora::platform::async {

// A suspending operation producing T.
//
// The two-step await rule. g++ 12 destroys some temporaries of a co_await expression twice
// or leaves a reference to them dangling (a double free under the sanitizer), so every
// await is written in two steps:
//   1. build: whatever the co_await expression would make is made first as a named local:
//      a lambda (also one converted to std::function), a string from a literal, a braced
//      record, a conditional's result, the arguments of the awaited call;
//   2. await: the co_await names only those locals, and its result goes into a local of its
//      own before it joins a brace initialiser (not `T x{a, co_await b}`).
// Sites that follow it say "two-step await (platform/async/task.hpp)". Apart from it: a
// capturing coroutine lambda called as a temporary (`launch(ex, [&] -> Task<> {..}())`)
// loses its captures with the temporary; use a named coroutine function with parameters.
template <class T = void>
using Task = boost::asio::awaitable<T>;

using Executor = boost::asio::any_io_executor;

}  // namespace talvora::platform::async
