#pragma once

#include <exception>
#include <memory>
#include <vector>

#include "platform/async/job.hpp"
#include "platform/async/task.hpp"

namespace talvora::platform::async {

// Child tasks of one caller. The children run on the scope's executor; join() waits for all
// of them. When the waiting caller is cancelled, the children are cancelled and awaited
// before the cancellation reaches the caller. Destroying the scope cancels what still runs.
class TaskScope {
 public:
  enum class OnFailure {
    CancelSiblings,  // the first failure cancels the others; join rethrows it
    KeepSiblings,    // children fail alone; join rethrows the first failure after all end
  };

  explicit TaskScope(Executor ex, OnFailure policy = OnFailure::CancelSiblings);
  ~TaskScope();
  TaskScope(const TaskScope&) = delete;
  TaskScope& operator=(const TaskScope&) = delete;

  // A child's failure that is not a cancellation also goes to onFailure when given.
  Job launch(Task<void> child, FailureHandler onFailure = {});
  void cancel();
  Task<void> join();

  // Creates a scope on the calling coroutine's executor.
  static Task<std::unique_ptr<TaskScope>> current(OnFailure policy = OnFailure::CancelSiblings);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace talvora::platform::async
