#include <future>
#include <thread>
#include <vector>

namespace work {

// Named in the table.
Engine::Engine() : thread_([this] { run(); }) {
  std::thread helper([] {});
  helper.detach();
}

// In the file the table names, but not by the function that starts it.
void Engine::restart() {
  if (true) {
    thread_ = std::thread([this] { run(); });
  }
}

struct Questions {
  std::vector<std::jthread> asked;
  void ask() {
    asked.emplace_back([] {});
  }
};

}  // namespace work
