#pragma once
// Asynchronous runtime: coroutines on Boost.Asio executors, cancellation, time, mutex,
// observable state and structured child tasks.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace talvora::platform::async {

// A suspending operation producing T.
//
// g++ 12 coroutine traps, each a double free or a dangling reference under the sanitizer:
// - a lambda expression inside a co_await expression (also when converted to
//   std::function there), and other non-trivial temporaries built in the co_await
//   expression (a string from a literal, a braced record): name them as locals first;
// - a co_await inside a brace initialiser (`T x{a, co_await b}`): await into a local first;
// - a capturing coroutine lambda called as a temporary (`launch(ex, [&] -> Task<> {..}())`):
//   the captures die with the temporary; use a named coroutine function with parameters.
template <class T = void>
using Task = boost::asio::awaitable<T>;

using Executor = boost::asio::any_io_executor;

}  // namespace talvora::platform::async
