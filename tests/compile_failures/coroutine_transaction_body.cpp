// Must not compile: a coroutine body would only be created inside the transaction, and run
// after it has committed.
#include "platform/async/task.hpp"
#include "platform/sql/driver.hpp"

namespace talvora::platform::sql {

void refused(Driver& driver) {
  auto body = []() -> async::Task<void> { co_return; };
  driver.transaction(Enclosing::Join, body);
}

}  // namespace talvora::platform::sql
