/*
 * Turns image bytes into a bounded, Base64-encoded JPEG and draws the row that starts a pick or
 * removes its result. A click makes a picker from the factory and presents it with the remembered
 * delegate; the outcome returns through that delegate to onChange. The row stores no screenshot
 * itself, so what it shows changes when the caller passes a new current value.
 */
#include "platform/media/screenshot_picker.hpp"

#include "platform/image/decode_error.hpp"
#include "platform/image/image_decoder.hpp"
#include "platform/media/jpeg_encoder.hpp"
#include "platform/text/base64.hpp"
#include "platform/ui/layout/layouts.hpp"
#include "platform/ui/material/components.hpp"
#include "platform/ui/material/text.hpp"
#include "platform/ui/runtime/remember.hpp"

namespace talvora::platform::media {

// The limit applies to the raw JPEG, not to its text: 2,500,000 bytes pass and become 3,333,336
// Base64 characters, while 2,500,001 bytes give nullopt.
std::optional<PickedScreenshot> screenshotFromJpeg(const std::optional<std::string>& jpeg) {
  // Exactly the limit is accepted; an encoder's empty output counts as no data.
  if (!jpeg || jpeg->empty() || jpeg->size() > kMaxScreenshotJpegBytes) return std::nullopt;
  return PickedScreenshot{"image/jpeg", text::base64Encode(*jpeg), "screenshot.jpg"};
}

std::optional<PickedScreenshot> screenshotFromImage(std::string_view imageBytes) {
  image::Bitmap bitmap;
  try {
    bitmap = image::decodeImage(imageBytes);
  } catch (const std::exception&) {  // not an image we read, or its header names too many pixels
    return std::nullopt;
  }
  return screenshotFromJpeg(encodeJpeg(bitmap, kScreenshotJpegQuality));
}

void ProductReportImagePickerDelegate::didFinishPicking(ImagePicker& picker, const ImagePickInfo& info) {
  std::optional<PickedScreenshot> result;
  if (info.originalImage) result = screenshotFromImage(*info.originalImage);
  didFinishPicking(picker, std::move(result));
}

// Dismissal comes first, and the picker is not touched afterwards, because it keeps itself alive
// only until dismiss. onResult must hold a callable here, since calling an empty std::function
// throws; the default no-op covers the time before the row sets it.
void ProductReportImagePickerDelegate::didFinishPicking(ImagePicker& picker, std::optional<PickedScreenshot> result) {
  picker.dismiss();
  onResult(std::move(result));
}

// Since onResult is not called, a screenshot already attached stays as it is.
void ProductReportImagePickerDelegate::didCancel(ImagePicker& picker) { picker.dismiss(); }

const ui::StaticCompositionLocal<ImagePickerFactory> LocalImagePickerFactory{ImagePickerFactory{}};

void ScreenshotPickerRow(const std::optional<PickedScreenshot>& current, const ScreenshotPickerLabels& labels,
                         std::function<void(std::optional<PickedScreenshot>)> onChange, std::source_location loc) {
  ui::Composer& c = ui::currentComposer();
  c.startGroup(ui::keyOf(loc));
  // Pickers get this delegate as a weak_ptr, so the remembered shared_ptr is what keeps it
  // reachable between updates.
  const auto delegate = ui::remember([] { return std::make_shared<ProductReportImagePickerDelegate>(); });
  // A pick always reports to the newest callback.
  delegate->onResult = [onChange](std::optional<PickedScreenshot> s) {
    if (onChange) onChange(std::move(s));
  };
  const ImagePickerFactory factory = LocalImagePickerFactory.current();
  ui::Column({.verticalArrangement = ui::Arrangement::spacedBy(ui::Dp(4))}, [&] {
    ui::Row({.horizontalArrangement = ui::Arrangement::spacedBy(ui::Dp(8))}, [&] {
      ui::OutlinedButton(
          [factory, delegate] {
            if (!factory) return;
            if (auto picker = factory()) picker->present(delegate);
          },
          [&] { ui::Text(current ? labels.change : labels.choose); });
      if (current) {
        ui::TextButton(
            [onChange] {
              // Sends the same nullopt that a pick without a usable image sends, so onChange
              // cannot tell the two apart.
              if (onChange) onChange(std::nullopt);
            },
            [&] { ui::Text(labels.remove); });
      }
    });
    if (current) ui::Text(labels.attached + " \u00B7 " + current->filename);
  });
  c.endGroup();
}

}  // namespace talvora::platform::media
