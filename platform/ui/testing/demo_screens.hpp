#pragma once
// Two small screens for reviewing the toolkit by eye and measuring it: a sign-in form and a
// list of story cards with cover pictures. Tests, benchmarks and the start-up probe share them.

#include <string>
#include <vector>

#include "platform/ui/draw/image_bitmap.hpp"
#include "platform/ui/lazy/lazy_list_state.hpp"
#include "platform/ui/runtime/content.hpp"

namespace talvora::ui::testing {

// The baseline material theme, light or dark, over a surface filling the window.
void DemoTheme(bool dark, Content content);

// Title, e-mail and password fields, the primary action and two secondary ones. Arabic
// texts show the screen right to left.
void SignInDemo(bool arabic = false);

struct DemoStory {
  int id = 0;
  std::string title;
  std::string blurb;
};
std::vector<DemoStory> demoStories(int count, bool arabic = false);
// Distinct gradients of the given size, the way decoded covers arrive from the image cache.
std::vector<ImageBitmap> demoPictures(int count, int width, int height);

// A top bar and a lazy list of cards; card i shows pictures[i % size] as a 16:9 cover, or a
// tinted box of the same size when pictures is empty.
void StoryListDemo(const std::vector<DemoStory>& stories, const std::vector<ImageBitmap>& pictures,
                   LazyListState& state, bool arabic = false);

}  // namespace talvora::ui::testing
