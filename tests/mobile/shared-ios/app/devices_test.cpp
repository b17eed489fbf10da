// The composition root hands the UI its media engine, its image loader, its image pickers
// and the desktop's motion setting.

#include <gtest/gtest.h>

#include <stdlib.h>

#include "platform/image/ui/async_image.hpp"
#include "platform/ui/runtime/animation.hpp"
#include "platform/ui/testing/ui_test.hpp"
#include "tests/mobile/shared-ios/app/app_graph_fixture.hpp"

namespace talvora::shared::ios {
namespace {

TEST(AppDevices, TheContentGetsTheEngineTheImageLoaderThePickersAndTheMotionSetting) {
  ::setenv("TALVORA_REDUCE_MOTION", "1", 1);
  ui::testing::UiTest t;
  testing::AppGraphFixture f;
  AppHost host = f.host();
  host.mainExecutor = t.executor();
  AppStart start = IosAppSession(f.server.baseUrl(), "com.talvora.reader", std::move(host));
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<TalvoraAppGraph>>(start));
  auto& graph = *std::get<std::unique_ptr<TalvoraAppGraph>>(start);

  std::shared_ptr<platform::media::MediaEngine> engine;
  std::shared_ptr<platform::image::ImageLoader> images;
  bool pickers = false;
  bool reduceMotion = false;
  t.setContent([&] {
    graph.ProvideDevices([&] {
      engine = platform::media::LocalMediaEngine.current();
      images = platform::image::LocalImageLoader.current();
      pickers = static_cast<bool>(platform::media::LocalImagePickerFactory.current());
      reduceMotion = ui::LocalReduceMotion.current();
    });
  });
  t.waitForIdle();
  ::unsetenv("TALVORA_REDUCE_MOTION");
  EXPECT_NE(engine, nullptr);
  // Without it every scene picture and cover of the running app stays blank.
  EXPECT_NE(images, nullptr);
  EXPECT_TRUE(pickers);
  EXPECT_TRUE(reduceMotion);
}

}  // namespace
}  // namespace talvora::shared::ios
