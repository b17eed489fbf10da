// A single-line field holding a long text: one character typed at its end and the frame
// that shows it, for texts of several lengths (the field's length limit lifted, so the
// text keeps its length).
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <limits>
#include <string>

#include "platform/ui/testing/ui_test.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::ui {
namespace {

void BM_TypeIntoLongSingleLine(benchmark::State& state) {
  std::string line;
  while (line.size() < static_cast<std::size_t>(state.range(0))) line += "a long line of words ";
  line.resize(static_cast<std::size_t>(state.range(0)));
  const int end = static_cast<int>(line.size());
  testing::UiTest test({.width = Dp(390), .height = Dp(200), .density = 3});
  MutableState<TextFieldValue> value = mutableStateOf(TextFieldValue{line, {end, end}});
  test.setContent([&] {
    MaterialTheme(ColorScheme::baselineLight(), Typography::baseline(), Shapes{}, [&] {
      OutlinedTextField(value.value(), [value](const TextFieldValue& v) mutable { value.setValue(v); },
                        {.modifier = Modifier().fillMaxWidth().testTag("field"),
                         .label = "Title",
                         .singleLine = true,
                         .maxLength = std::numeric_limits<int>::max()});
    });
  });
  test.onNodeWithTag("field").performClick();
  test.render();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1170, 600);
  cairo_t* cr = cairo_create(surface);
  Canvas canvas(cr);
  for (auto _ : state) {
    test.composition().input().text({TextInputEvent::Kind::Commit, "x", 0});
    test.composition().frame({1170, 600}, &canvas);
    cairo_surface_flush(surface);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_TypeIntoLongSingleLine)
    ->ArgName("units")
    ->Arg(100)
    ->Arg(16384)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talvora::ui
