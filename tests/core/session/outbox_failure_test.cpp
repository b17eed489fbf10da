/*
 * Checks how the exception that ended a turn becomes an outbox row update, a retry verdict and a
 * TurnResult. The first test runs recordedFailure over a table of exceptions and compares the
 * mark, the error code and retryable(). The second looks inside the result, at the AppError built
 * for an API refusal, a broken scene contract and a transport error.
 */
#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/model/scene_contract_exception.hpp"
#include "core/network/api_exception.hpp"
#include "core/session/outbox_failure.hpp"
#include "platform/http/transport_errors.hpp"

namespace talvora::core::session {
namespace {

using common::AppError;
using Mark = OutboxRowUpdate::Mark;

// Being a class template, its runtime type name carries an argument list; the "template" row
// expects plain "Wrapped" for Wrapped<int>.
template <class T>
struct Wrapped : std::runtime_error {
  Wrapped() : std::runtime_error("wrapped") {}
};

struct Row {
  const char* name;
  std::exception_ptr failure;
  Mark mark;
  std::optional<std::string> errorCode;
};

TEST(OutboxFailureTable, MarksTheRowAndSaysWhetherTheTurnMayBeTriedAgain) {
  // Leaving retry out passes nullopt, which the 409 rows test apart from an explicit false.
  const auto api = [](int status, std::optional<bool> retry = std::nullopt) {
    return std::make_exception_ptr(network::ApiException("CODE_" + std::to_string(status), "m", status, retry));
  };
  // The statuses sit on the edges of the retry rule: 599 is retried and 600 is not, while 409 is
  // retried only when the hint is true.
  const Row rows[] = {
      {"scene contract", std::make_exception_ptr(model::SceneContractException("x")), Mark::Failed,
       "SCENE_CONTRACT_FAILED"},
      {"429", api(429), Mark::Retrying, "CODE_429"},
      {"500", api(500), Mark::Retrying, "CODE_500"},
      {"599", api(599), Mark::Retrying, "CODE_599"},
      {"409 retry", api(409, true), Mark::Retrying, "CODE_409"},
      {"409 no retry", api(409, false), Mark::Failed, "CODE_409"},
      {"409 no hint", api(409), Mark::Failed, "CODE_409"},
      {"400", api(400), Mark::Failed, "CODE_400"},
      {"600", api(600), Mark::Failed, "CODE_600"},
      {"200 refusal", api(200), Mark::Failed, "CODE_200"},
      {"transport", std::make_exception_ptr(platform::http::ConnectFailedError("refused")), Mark::Retrying,
       "CONNECT_FAILED"},
      {"other", std::make_exception_ptr(std::invalid_argument("x")), Mark::Retrying, "invalid_argument"},
      {"template", std::make_exception_ptr(Wrapped<int>()), Mark::Retrying, "Wrapped"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const RecordedFailure recorded = recordedFailure(row.failure);
    EXPECT_EQ(recorded.rowUpdate, (OutboxRowUpdate{row.mark, row.errorCode}));
    EXPECT_EQ(recorded.retryable(), row.mark == Mark::Retrying);
    EXPECT_FALSE(recorded.result.isSuccess());
  }
}

TEST(OutboxFailureTable, TheResultCarriesTheRefusalTheSceneRuleOrTheNetworkCause) {
  const auto refusal = std::make_exception_ptr(network::ApiException("GONE", "the session ended", 410, false));
  EXPECT_EQ(recordedFailure(refusal).result,
            TurnResult(TurnResult::Failure{AppError{AppError::Api{"GONE", "the session ended", 410, false}}}));

  const auto broken = std::make_exception_ptr(model::SceneContractException("choices repeat"));
  EXPECT_EQ(recordedFailure(broken).result,
            TurnResult(TurnResult::Failure{AppError{AppError::Api{"SCENE_CONTRACT_FAILED", "choices repeat", 200}}}));
  const auto unnamed = std::make_exception_ptr(model::SceneContractException(""));
  EXPECT_EQ(recordedFailure(unnamed).result, sceneContractFailure("The storyteller returned an invalid scene."));

  // An exception_ptr equals another only if both refer to the same exception object, so the
  // expected value reuses this pointer instead of making a second BrokenTransferError.
  const auto transport = std::make_exception_ptr(platform::http::BrokenTransferError("reset"));
  EXPECT_EQ(recordedFailure(transport).result, TurnResult(TurnResult::Failure{AppError{AppError::Network{transport}}}));
}

}  // namespace
}  // namespace talvora::core::session
