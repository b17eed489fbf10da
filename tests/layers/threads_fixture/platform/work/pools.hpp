namespace work {

class Graph {
  WorkerPool& workers_;  // a reference starts nothing
  async::WorkerPool io_;
};

}  // namespace work
