/*
 * Sorts the exception that ended a sending attempt into two things: the mark and error code for
 * its outbox row, and the result for the turn. Exceptions are told apart by catch order, and for
 * API errors the HTTP status then decides between retrying and failed. It only computes these
 * values; writing the row is left to the caller.
 */
#include "core/session/outbox_failure.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>
#include <utility>

#include "core/model/scene_contract_exception.hpp"
#include "core/network/api_exception.hpp"
#include "platform/http/transport_errors.hpp"

namespace talvora::core::session {

namespace {

using common::AppError;
using network::ApiException;

constexpr std::string_view kInvalidSceneMessage = "The storyteller returned an invalid scene.";

bool isRetryable(const ApiException& e) {
  const std::int32_t status = e.httpStatus();
  return status == 429 || (status == 409 && e.retry() == true) || (status >= 500 && status <= 599);
}

// A stable name per failure type: the transport layer's own short names, otherwise the
// unqualified class name.
std::optional<std::string> shortTypeName(const std::exception& e) {
  if (const auto* transport = dynamic_cast<const platform::http::TransportError*>(&e)) {
    return transport->shortName();
  }
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), &std::free);
  if (status != 0 || !demangled) return std::nullopt;
  std::string name(demangled.get());
  // The template arguments must go first, or a "::" inside them would be taken for the class's own
  // qualifier: "a::Box<b::C>" becomes "a::Box", then "Box".
  if (const auto open = name.find('<'); open != std::string::npos) name.resize(open);
  if (const auto colons = name.rfind("::"); colons != std::string::npos) name.erase(0, colons + 2);
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace

TurnResult sceneContractFailure(std::string message) {
  if (message.empty()) message = kInvalidSceneMessage;
  return TurnResult::Failure{AppError{
      AppError::Api{.code = std::string(kSceneContractFailed), .message = std::move(message), .httpStatus = 200}}};
}

// The pointer must not be null, since rethrowing a null one is undefined. The two specific
// handlers stand before std::exception so that it takes only what they leave. Anything not derived
// from std::exception escapes to the caller.
RecordedFailure recordedFailure(const std::exception_ptr& failure) {
  using Mark = OutboxRowUpdate::Mark;
  try {
    std::rethrow_exception(failure);
  } catch (const model::SceneContractException& e) {
    return {{Mark::Failed, std::string(kSceneContractFailed)}, sceneContractFailure(e.what())};
  } catch (const ApiException& e) {
    TurnResult result = TurnResult::Failure{AppError{e.toAppError()}};
    return {{isRetryable(e) ? Mark::Retrying : Mark::Failed, e.code()}, std::move(result)};
  } catch (const std::exception& e) {
    return {{Mark::Retrying, shortTypeName(e)}, TurnResult::Failure{AppError{AppError::Network{failure}}}};
  }
}

}  // namespace talvora::core::session
