#pragma once
// Running tasks on a real loop against the real engine and the in-process devserver.

#include <exception>
#include <optional>
#include <type_traits>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "platform/async/task.hpp"

namespace talvora::integration {

// Runs the task on a fresh io_context until it ends; returns its result or rethrows.
template <class T>
T runReal(platform::async::Task<T> task) {
  boost::asio::io_context io;
  std::exception_ptr failure;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
  if constexpr (std::is_void_v<T>) {
    boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) { failure = e; });
  } else {
    boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T v) {
      failure = e;
      if (!e) result.emplace(std::move(v));
    });
  }
  io.run();
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace talvora::integration
