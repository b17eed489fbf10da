#include <thread>

namespace work {

class Engine {
 public:
  Engine();
  void restart();

 private:
  void run();
  std::thread thread_;
};

}  // namespace work
