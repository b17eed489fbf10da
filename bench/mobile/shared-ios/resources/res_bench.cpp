// Every text of a screen is looked up again on each composition pass: the cost of one
// lookup (cached table, record cut at its offset, placeholders filled).

#include <benchmark/benchmark.h>

#include "mobile/shared-ios/resources/bundle_location.hpp"
#include "mobile/shared-ios/resources/res.hpp"
#include "platform/ui/resources/resources.hpp"

namespace {

namespace res = talvora::shared::ios::resources;
namespace ui = talvora::ui;

void BM_PlainText(benchmark::State& state) {
  ui::setResourceRoot(res::bundleDirectory());
  const auto& key = res::Res::string::bug_report_privacy();
  for (auto _ : state) benchmark::DoNotOptimize(ui::getString(key, "de_DE"));
}
BENCHMARK(BM_PlainText);

void BM_TextWithArguments(benchmark::State& state) {
  ui::setResourceRoot(res::bundleDirectory());
  const auto& key = res::Res::string::creator_field_label();
  for (auto _ : state) benchmark::DoNotOptimize(ui::getString(key, "ar", {"Earnings", "Next payment"}));
}
BENCHMARK(BM_TextWithArguments);

// A screen's worth: every key once, in one language.
void BM_EveryKey(benchmark::State& state) {
  ui::setResourceRoot(res::bundleDirectory());
  const auto keys = res::Res::string::all();
  for (auto _ : state)
    for (const auto* key : keys) benchmark::DoNotOptimize(ui::getString(*key, "ja"));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}
BENCHMARK(BM_EveryKey);

}  // namespace
