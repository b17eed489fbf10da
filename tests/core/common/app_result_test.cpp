/*
 * Checks AppResult, which holds either a Success value or a Failure with an AppError. The tests
 * follow one result through map and fold, counting the calls to the passed functions, then compare
 * whole results and read them through getOrNull and errorOrNull.
 */
#include "core/common/app_result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace talvora::core::common {
namespace {

// Makes a new exception on every call, so two calls give unequal failures. A test that compares
// failures has to keep one result, as the map test does with original.
AppResult<int> failure() {
  return AppResult<int>::Failure{AppError::Network{std::make_exception_ptr(std::runtime_error("offline"))}};
}

TEST(AppResult, MapOnFailurePassesTheSameFailureWithoutCallingTheTransform) {
  const AppResult<int> original = failure();
  int calls = 0;
  const AppResult<std::string> mapped = original.map([&](int v) {
    ++calls;
    return std::to_string(v);
  });
  EXPECT_EQ(calls, 0);
  ASSERT_FALSE(mapped.isSuccess());
  EXPECT_EQ(mapped.errorOrNull(), original.errorOrNull());
  // The very same caught exception, not a copy of it.
  EXPECT_EQ(mapped.errorOrNull()->network()->cause, original.errorOrNull()->network()->cause);
}

TEST(AppResult, MapOnSuccessAppliesTheTransformOnce) {
  int calls = 0;
  // 41 goes in, the transform adds 1 and turns it to text, so the result type changes from int to
  // string and holds 42.
  const AppResult<std::string> mapped = AppResult<int>(AppResult<int>::Success{41}).map([&](int v) {
    ++calls;
    return std::to_string(v + 1);
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(mapped, AppResult<std::string>(AppResult<std::string>::Success{"42"}));
}

TEST(AppResult, MapOfATemporaryMovesTheValue) {
  AppResult<std::unique_ptr<int>> result = AppResult<std::unique_ptr<int>>::Success{std::make_unique<int>(7)};
  // A unique_ptr cannot be copied, so this compiles only if map on an rvalue hands the value over
  // by move. The lambda takes it by value and owns it from then on.
  const AppResult<int> mapped = std::move(result).map([](std::unique_ptr<int> p) { return *p; });
  EXPECT_EQ(mapped.getOrNull(), 7);
}

TEST(AppResult, FoldCallsExactlyOneFunctionOnce) {
  int successCalls = 0;
  int failureCalls = 0;
  auto onSuccess = [&](int v) {
    ++successCalls;
    return "value " + std::to_string(v);
  };
  auto onFailure = [&](const AppError&) {
    ++failureCalls;
    return std::string("error");
  };

  EXPECT_EQ(AppResult<int>(AppResult<int>::Success{3}).fold(onSuccess, onFailure), "value 3");
  EXPECT_EQ(successCalls, 1);
  EXPECT_EQ(failureCalls, 0);

  // The counters carry on from the success case above, so successCalls staying at 1 shows that the
  // failure path left onSuccess alone.
  EXPECT_EQ(failure().fold(onSuccess, onFailure), "error");
  EXPECT_EQ(successCalls, 1);
  EXPECT_EQ(failureCalls, 1);
}

TEST(AppResult, NullSuccessAndFailureAreToldApartByIsSuccessAndErrorOrNull) {
  using Result = AppResult<std::optional<std::string>>;
  const Result nullSuccess = Result::Success{std::nullopt};
  const Result failed = Result::Failure{AppError::Unknown{}};

  // For a value type that is already optional, Nullable is that same optional. That leaves one
  // level of null, so getOrNull gives nullopt for both results below and cannot tell them apart.
  static_assert(std::is_same_v<Result::Nullable, std::optional<std::string>>, "null is not nested");
  EXPECT_EQ(nullSuccess.getOrNull(), std::nullopt);
  EXPECT_EQ(failed.getOrNull(), std::nullopt);
  EXPECT_TRUE(nullSuccess.isSuccess());
  EXPECT_FALSE(failed.isSuccess());
  EXPECT_EQ(nullSuccess.errorOrNull(), std::nullopt);
  EXPECT_EQ(failed.errorOrNull(), AppError(AppError::Unknown{}));

  EXPECT_EQ(Result(Result::Success{"x"}).getOrNull(), "x");
}

TEST(AppResult, HasValueEquality) {
  using Result = AppResult<int>;
  EXPECT_EQ(Result(Result::Success{1}), Result(Result::Success{1}));
  EXPECT_NE(Result(Result::Success{1}), Result(Result::Success{2}));
  const AppError::Api api{"CODE", "msg", 400, std::nullopt};
  EXPECT_EQ(Result(Result::Failure{api}), Result(Result::Failure{api}));
  EXPECT_NE(Result(Result::Failure{api}), Result(Result::Success{1}));
}

}  // namespace
}  // namespace talvora::core::common
