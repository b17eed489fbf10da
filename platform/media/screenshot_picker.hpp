#pragma once
// The screenshot row of the bug report: a button that opens the desktop's image picker, and
// once a screenshot is attached, a remove button and a line that names it. A picked image is
// re-encoded as JPEG (quality 82, no metadata), refused above 2,500,000 bytes and Base64'd.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "platform/ui/runtime/composition_local.hpp"

namespace talvora::platform::media {

struct PickedScreenshot {
  std::string mimeType;    // "image/jpeg"
  std::string dataBase64;  // standard alphabet, padded, no line breaks
  std::string filename;    // "screenshot.jpg"
  bool operator==(const PickedScreenshot&) const = default;
};

inline constexpr std::size_t kMaxScreenshotJpegBytes = 2'500'000;
inline constexpr int kScreenshotJpegQuality = 82;

// The screenshot of encoded JPEG data: none for no data, empty data or more than the limit.
std::optional<PickedScreenshot> screenshotFromJpeg(const std::optional<std::string>& jpeg);
// Decodes a PNG, JPEG, WebP or GIF and re-encodes it; none when it is no such image or its
// header names more pixels than the image loader decodes. Blocking and CPU-bound.
std::optional<PickedScreenshot> screenshotFromImage(std::string_view imageBytes);

// What a picker hands back: the bytes of the original image, when what was chosen is one.
struct ImagePickInfo {
  std::optional<std::string> originalImage;
};

class ImagePicker;

// Made once per row and kept while the row is shown; pickers refer to it without owning it.
class ProductReportImagePickerDelegate {
 public:
  std::function<void(std::optional<PickedScreenshot>)> onResult = [](std::optional<PickedScreenshot>) {};
  // Builds the result, dismisses the picker, then reports.
  void didFinishPicking(ImagePicker& picker, const ImagePickInfo& info);
  // The same for a result a picker built off the main thread (screenshotFromImage).
  void didFinishPicking(ImagePicker& picker, std::optional<PickedScreenshot> result);
  // Dismisses the picker and reports nothing.
  void didCancel(ImagePicker& picker);
};

// One presentation of a picker; it keeps itself alive from present until dismiss.
class ImagePicker {
 public:
  virtual ~ImagePicker() = default;
  // Shows the picker above the topmost layer of the window. False (and nothing shown) when
  // there is no window to show it from. The delegate hears the outcome on the main loop.
  virtual bool present(std::weak_ptr<ProductReportImagePickerDelegate> delegate) = 0;
  virtual void dismiss() = 0;
};

// Makes a fresh picker for each tap; none means no picker on this desktop.
using ImagePickerFactory = std::function<std::shared_ptr<ImagePicker>()>;
extern const ui::StaticCompositionLocal<ImagePickerFactory> LocalImagePickerFactory;

struct ScreenshotPickerLabels {
  std::string choose, change, remove, attached, failed;
};

void ScreenshotPickerRow(const std::optional<PickedScreenshot>& current, const ScreenshotPickerLabels& labels,
                         std::function<void(std::optional<PickedScreenshot>)> onChange,
                         std::source_location loc = std::source_location::current());

// The seven inputs in their usual order; Shot is any record of mimeType, dataBase64 and
// filename texts.
template <class Shot>
void PlatformProductReportScreenshotPicker(const std::optional<Shot>& current, std::string chooseLabel,
                                           std::string changeLabel, std::string removeLabel, std::string attachedLabel,
                                           std::string failedLabel, std::function<void(std::optional<Shot>)> onChange,
                                           std::source_location loc = std::source_location::current()) {
  std::optional<PickedScreenshot> shown;
  if (current) shown = PickedScreenshot{current->mimeType, current->dataBase64, current->filename};
  ScreenshotPickerRow(
      shown,
      {std::move(chooseLabel), std::move(changeLabel), std::move(removeLabel), std::move(attachedLabel),
       std::move(failedLabel)},
      [onChange = std::move(onChange)](std::optional<PickedScreenshot> s) {
        if (!onChange) return;
        if (s) {
          onChange(Shot{std::move(s->mimeType), std::move(s->dataBase64), std::move(s->filename)});
        } else {
          onChange(std::nullopt);
        }
      },
      loc);
}

}  // namespace talvora::platform::media
