#pragma once
// Asynchronous runtime: coroutines on Boost.Asio executors, cancellation, time, mutex,
// observable state and structured child tasks.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace talvora::platform::async {

// A suspending operation producing T.
//
// g++ 12 destroys a lambda twice when the lambda expression stands inside a co_await
// expression (also when converted to std::function there). Inside coroutines, name the
// lambda as a local first: `auto fn = [..]{..}; co_await op(fn);`.
template <class T = void>
using Task = boost::asio::awaitable<T>;

using Executor = boost::asio::any_io_executor;

}  // namespace talvora::platform::async
