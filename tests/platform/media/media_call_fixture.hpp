#pragma once
// A media UI function composed with a recording engine, driven by a value of its inputs.

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "platform/media/testing/recording_media_engine.hpp"
#include "platform/ui/runtime/state.hpp"
#include "platform/ui/testing/ui_test.hpp"

namespace talvora::platform::media::testing {

// Inputs must have `shown`: false takes the call out of the composition.
template <class Inputs>
class MediaCallFixture : public ::testing::Test {
 protected:
  // call(inputs) makes the one UI call under test.
  void start(Inputs first, std::function<void(const Inputs&)> call) {
    engine = std::make_shared<RecordingMediaEngine>(t.executor());
    inputs.setValue(std::move(first));
    call_ = std::move(call);
    t.setContent([this] {
      const Inputs in = inputs.value();
      if (!in.shown) return;
      ui::CompositionLocalProvider({LocalMediaEngine.provides(engine)}, [&] { call_(in); });
    });
    t.waitForIdle();
  }
  void update(const std::function<void(Inputs&)>& change) {
    Inputs next = inputs.value();
    change(next);
    inputs.setValue(next);
    t.waitForIdle();
  }

  ui::testing::UiTest t;
  std::shared_ptr<RecordingMediaEngine> engine;
  ui::MutableState<Inputs> inputs = ui::mutableStateOf(Inputs{});

 private:
  std::function<void(const Inputs&)> call_;
};

}  // namespace talvora::platform::media::testing
