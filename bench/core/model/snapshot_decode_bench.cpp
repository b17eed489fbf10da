// Reading one player snapshot (about 1 MB): simdjson's DOM parse and Boost.JSON's own parse
// as the references, our tree, and the full decode into records; BM_RecordsBesideSimdjson
// runs the decode and simdjson's parse in turns and gives their ratio in thread CPU time.

#include <benchmark/benchmark.h>

#include <simdjson.h>
#include <time.h>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>

#include "core/model/player_snapshot.hpp"
#include "platform/json/json_codec.hpp"
#include "platform/json/json_parser.hpp"
#include "snapshot_fixture.hpp"

namespace {

// The text is built once, when the first call initialises the static. Later calls return a
// reference to that same string, so the runs read one buffer and the building cost falls on the
// first caller.
const std::string& snapshot() {
  static const std::string text = talvora::bench::playerSnapshotJson();
  return text;
}

// Call it after the timing loop, when iterations() holds the final count: 500 passes over
// 1,000,000 bytes report 500,000,000 bytes processed.
void setBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * snapshot().size()));
  state.counters["bytes"] = static_cast<double>(snapshot().size());
}

// The fastest parser on the machine: its DOM over a reused parser, as it is meant to run.
void BM_ReferenceSimdjsonDomParse(benchmark::State& state) {
  simdjson::dom::parser parser;
  // simdjson may read a little past the end of its input, so it wants a copy with spare bytes
  // behind it. Making that copy here keeps it out of the timing.
  const simdjson::padded_string padded(snapshot());
  for (auto _ : state) {
    simdjson::dom::element root;
    // The root points into memory the parser owns, so each parse invalidates the root of the pass
    // before it.
    if (parser.parse(padded).get(root) != simdjson::SUCCESS) {
      state.SkipWithError("simdjson refused the snapshot");
      return;
    }
    benchmark::DoNotOptimize(root);
  }
  setBytes(state);
}
BENCHMARK(BM_ReferenceSimdjsonDomParse)->Unit(benchmark::kMicrosecond);

void BM_ReferenceBoostJsonParse(benchmark::State& state) {
  for (auto _ : state) {
    // The value is destroyed at the end of each pass, so freeing the tree is part of the measured
    // time.
    auto value = boost::json::parse(snapshot());
    benchmark::DoNotOptimize(value);
  }
  setBytes(state);
}
BENCHMARK(BM_ReferenceBoostJsonParse)->Unit(benchmark::kMicrosecond);

// The same with an arena per document, for comparison with ours.
void BM_ReferenceBoostJsonParseMonotonic(benchmark::State& state) {
  for (auto _ : state) {
    // Declared before the value, so it is destroyed after it: the value's memory lives in this
    // arena. A new arena per pass also puts its release inside the timing.
    boost::json::monotonic_resource arena;
    auto value = boost::json::parse(snapshot(), &arena);
    benchmark::DoNotOptimize(value);
  }
  setBytes(state);
}
BENCHMARK(BM_ReferenceBoostJsonParseMonotonic)->Unit(benchmark::kMicrosecond);

void BM_ParseTree(benchmark::State& state) {
  for (auto _ : state) {
    auto tree = talvora::platform::json::parseJson(snapshot());
    benchmark::DoNotOptimize(tree);
  }
  setBytes(state);
}
BENCHMARK(BM_ParseTree)->Unit(benchmark::kMicrosecond);

// The same with each string kernel this machine runs (0 scalar, 1 AVX2).
void BM_ParseTreeWithKernel(benchmark::State& state) {
  namespace pj = talvora::platform::json;
  const auto kernel = static_cast<pj::detail::JsonKernel>(state.range(0));
  // This must come before the loop, since running a kernel whose instructions the processor lacks
  // would crash. The return leaves the benchmark marked as skipped.
  if (!pj::detail::jsonKernelSupported(kernel)) {
    state.SkipWithError("this processor lacks the kernel");
    return;
  }
  for (auto _ : state) {
    auto tree = pj::detail::parseJsonWithKernel(snapshot(), kernel);
    benchmark::DoNotOptimize(tree);
  }
  setBytes(state);
}
BENCHMARK(BM_ParseTreeWithKernel)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_DecodeSnapshotRecords(benchmark::State& state) {
  // One untimed decode proves that the fixture and the record types still fit each other. Message
  // 0 is a user message (0 % 4 == 0), so index 1 is the first that carries a scene and a
  // cinematic.
  const auto once = talvora::platform::json::decodeJson<talvora::core::model::PlayerSnapshotDto>(snapshot());
  if (once.messages.size() != 200 || !once.messages[1].scene || !once.messages[1].cinematic) {
    state.SkipWithError("the snapshot did not decode as expected");
    return;
  }
  for (auto _ : state) {
    auto records = talvora::platform::json::decodeJson<talvora::core::model::PlayerSnapshotDto>(snapshot());
    benchmark::DoNotOptimize(records);
  }
  setBytes(state);
}
BENCHMARK(BM_DecodeSnapshotRecords)->Unit(benchmark::kMicrosecond);

// CPU time of the calling thread only, so waiting while other threads run does not count. 2 s and
// 500,000 ns give 2,000,500 microseconds.
double threadMicros() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// Both parsers run within one pass, so a change in processor speed during the run falls on both
// and hardly moves the ratio.
void BM_RecordsBesideSimdjson(benchmark::State& state) {
  simdjson::dom::parser parser;
  const simdjson::padded_string padded(snapshot());
  double reference = 0, records = 0;
  for (auto _ : state) {
    const double a = threadMicros();
    simdjson::dom::element root;
    if (parser.parse(padded).get(root) != simdjson::SUCCESS) {
      state.SkipWithError("simdjson refused the snapshot");
      return;
    }
    benchmark::DoNotOptimize(root);
    const double b = threadMicros();
    {
      auto decoded = talvora::platform::json::decodeJson<talvora::core::model::PlayerSnapshotDto>(snapshot());
      benchmark::DoNotOptimize(decoded);
      // The clock is read before the decoded records go out of scope, so records_us leaves out
      // freeing them, while BM_DecodeSnapshotRecords includes it.
      records += threadMicros() - b;
    }
    reference += b - a;
  }
  // This flag divides a total by the number of passes: 6000 microseconds over 10 passes are shown
  // as 600.
  const auto avg = benchmark::Counter::kAvgIterations;
  state.counters["simdjson_us"] = benchmark::Counter(reference, avg);
  state.counters["records_us"] = benchmark::Counter(records, avg);
  // Taken from the totals, so long passes weigh more than short ones. 900 against 300 gives 3: the
  // records take three times as long. The guard avoids dividing by zero when no pass was timed.
  state.counters["ratio"] = reference > 0 ? records / reference : 0;
}
BENCHMARK(BM_RecordsBesideSimdjson)->Unit(benchmark::kMicrosecond);

}  // namespace
