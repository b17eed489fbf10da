/*
 * Composes the sign-in form and the story list, and makes the data that the list shows. A caller
 * gets stories and pictures from demoStories and demoPictures and passes them by reference to
 * StoryListDemo with a scroll state of its own; DemoTheme supplies the theme whose colours and
 * type styles both screens read. The buttons have empty handlers, so in the form only the two text
 * fields change state. Both screens choose between English and Arabic with a small local function.
 */
#include "platform/ui/testing/demo_screens.hpp"

#include <cstdint>

#include "platform/ui/lazy/lazy_list.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::ui::testing {

void DemoTheme(bool dark, Content content) {
  // The surface is composed inside the theme, so that it and the content both see the chosen
  // colour scheme.
  MaterialTheme(dark ? ColorScheme::baselineDark() : ColorScheme::baselineLight(), Typography::baseline(), Shapes{},
                [&] { Surface({.modifier = Modifier().fillMaxSize()}, content); });
}

void SignInDemo(bool arabic) {
  // The typed text lives in remembered state and not in plain locals, so that it is still there
  // when the form composes again.
  auto& email = remember([] { return mutableStateOf(std::string()); });
  auto& password = remember([] { return mutableStateOf(std::string()); });
  const ColorScheme& cs = theme::colorScheme();
  auto t = [arabic](const char* en, const char* ar) { return std::string(arabic ? ar : en); };
  Column({.modifier = Modifier().fillMaxSize().safeDrawingPadding().padding(24_dp),
          .verticalArrangement = Arrangement::spacedBy(16_dp)},
         [&] {
           Spacer(Modifier().height(32_dp));
           Text(t("Welcome back", "مرحبًا بعودتك"), {.style = theme::typography().headlineMedium});
           Text(t("Sign in to pick up your stories where you left them.", "سجّل الدخول لتتابع قصصك من حيث توقفت."),
                {.color = cs.onSurfaceVariant, .style = theme::typography().bodyLarge});
           // The field shows the value it is given; typing reaches it by way of the handler, which
           // writes the state that the next composition reads. The handler captures the state by
           // copy, and mutable lets it call setValue on that copy.
           OutlinedTextField(email.value(), [email](const std::string& v) mutable { email.setValue(v); },
                             {.modifier = Modifier().fillMaxWidth().testTag("email"),
                              .label = t("E-mail", "البريد الإلكتروني"),
                              .singleLine = true});
           OutlinedTextField(password.value(), [password](const std::string& v) mutable { password.setValue(v); },
                             {.modifier = Modifier().fillMaxWidth().testTag("password"),
                              .label = t("Password", "كلمة المرور"),
                              .supportingText = t("At least 8 characters", "ثمانية أحرف على الأقل"),
                              .singleLine = true,
                              .password = true});
           Button([] {}, {.modifier = Modifier().fillMaxWidth()}, [&] { Text(t("Sign in", "تسجيل الدخول")); });
           Row({.modifier = Modifier().fillMaxWidth(), .horizontalArrangement = Arrangement::SpaceBetween()}, [&] {
             TextButton([] {}, [&] { Text(t("Forgot password?", "نسيت كلمة المرور؟")); });
             TextButton([] {}, [&] { Text(t("Create account", "إنشاء حساب")); });
           });
         });
}

std::vector<DemoStory> demoStories(int count, bool arabic) {
  std::vector<DemoStory> out;
  // count must not be negative: the cast would turn -1 into a huge size, and reserve would throw.
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    if (arabic) {
      // Ids start at 0 and titles at 1, so id 0 is story number 1. StoryListDemo uses the id both
      // as the item's key and to choose its picture.
      out.push_back({i, "القصة رقم " + std::to_string(i + 1),
                     "حكاية موانئ مقمرة وخريطة ضائعة والناس الذين لا يكفّون عن البحث عنها"});
    } else {
      out.push_back({i, "Story number " + std::to_string(i + 1),
                     "A tale of moonlit harbours, a lost map and the people who keep looking for it"});
    }
  }
  return out;
}

std::vector<ImageBitmap> demoPictures(int count, int width, int height) {
  std::vector<ImageBitmap> out;
  // One buffer serves all the pictures; each round of k overwrites every pixel of it.
  std::vector<std::uint32_t> px(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int k = 0; k < count; ++k) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Red rises from left to right and wraps at 256, with k moving its starting point so that
        // pictures differ. At width 101, x = 50 gives 50 * 255 / 100 = 127 in picture 0 and 180 in
        // picture 1. The max keeps a picture one pixel wide from dividing by zero.
        const auto r = static_cast<std::uint32_t>((x * 255 / std::max(1, width - 1) + k * 53) % 256);
        const auto g = static_cast<std::uint32_t>((y * 255 / std::max(1, height - 1) + k * 97) % 256);
        // The bit 0x40 of x ^ y is set where just one of the two has it, which lays a checkerboard
        // of 64-pixel squares over the gradient. In picture 0, (70, 10) gets blue 200 and (70, 70)
        // gets 90.
        const auto b = static_cast<std::uint32_t>(((x ^ y) & 0x40 ? 200 : 90) + k * 7) % 256;
        // Each channel is below 256, so none spills into its neighbour. Alpha is full, which makes
        // straight and premultiplied colour the same.
        px[static_cast<std::size_t>(y) * width + x] = 0xFF000000u | r << 16 | g << 8 | b;
      }
    }
    out.push_back(ImageBitmap::fromArgb(width, height, px));
  }
  return out;
}

void StoryListDemo(const std::vector<DemoStory>& stories, const std::vector<ImageBitmap>& pictures,
                   LazyListState& state, bool arabic) {
  const ColorScheme& cs = theme::colorScheme();
  auto t = [arabic](const char* en, const char* ar) { return std::string(arabic ? ar : en); };
  Column(Modifier().fillMaxSize().safeDrawingPadding(), [&] {
    Row({.modifier = Modifier().fillMaxWidth().padding(20_dp, 12_dp),
         .verticalAlignment = VerticalAlignment::CenterVertically()},
        [&] {
          Text(t("Discover", "اكتشف"), {.modifier = Modifier().weight(1),
                                        .fontWeight = FontWeight::Bold(),
                                        .style = theme::typography().headlineSmall});
          TextButton([] {}, [&] { Text(t("Refresh", "تحديث")); });
        });
    HorizontalDivider();
    // The weight gives the list the height left under the top bar and divider.
    LazyColumn(
        {.modifier = Modifier().weight(1).testTag("stories"),
         .state = &state,
         .contentPadding = PaddingValues{16_dp, 16_dp, 16_dp, 16_dp},
         .spacing = 12_dp},
        [&](LazyListScope& scope) {
          // Items are keyed by id and not by position, so the ids in one list must differ, as
          // those from demoStories do.
          scope.items(
              stories, [](const DemoStory& s) { return s.id; },
              [&pictures, &cs, &t](const DemoStory& s) {
                Card({.modifier = Modifier().fillMaxWidth()}, [&] {
                  // Both branches share this modifier, so a card is as tall without pictures as
                  // with them.
                  const Modifier cover = Modifier().fillMaxWidth().height(180_dp);
                  if (pictures.empty()) {
                    Box(cover.background(cs.surfaceVariant));
                  } else {
                    // The id chooses the picture, not the place in the list: with 5 pictures,
                    // story 7 shows picture 2. The check for an empty vector above also keeps the
                    // modulo from dividing by zero.
                    Image(pictures[static_cast<std::size_t>(s.id) % pictures.size()], "Cover of " + s.title,
                          {.modifier = cover, .contentScale = ContentScale::Crop});
                  }
                  Column({.modifier = Modifier().fillMaxWidth().padding(16_dp),
                          .verticalArrangement = Arrangement::spacedBy(4_dp)},
                         [&] {
                           Text(s.title, {.style = theme::typography().titleMedium});
                           Text(s.blurb, {.color = cs.onSurfaceVariant,
                                          .maxLines = 2,
                                          .overflow = TextOverflow::Ellipsis,
                                          .style = theme::typography().bodyMedium});
                         });
                  // No top padding, as the column above already ends with 16 dp of its own.
                  Row({.modifier = Modifier().padding(PaddingValues{.start = 16_dp, .end = 16_dp, .bottom = 16_dp}),
                       .horizontalArrangement = Arrangement::spacedBy(8_dp)},
                      [&] {
                        Button([] {}, [&] { Text(t("Play", "تشغيل")); });
                        OutlinedButton([] {}, [&] { Text(t("Save", "حفظ")); });
                      });
                });
              });
        });
  });
}

}  // namespace talvora::ui::testing
