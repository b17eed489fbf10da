/*
 * Stands in for an image picker without drawing one: the factory hands out pickers that write to
 * their owner's log, and presenting one makes it the picker that choose() and cancel() answer for.
 */
#include "platform/media/testing/scripted_image_picker.hpp"

#include <stdexcept>

namespace talvora::platform::media::testing {

class ScriptedImagePickers::Picker final : public ImagePicker, public std::enable_shared_from_this<Picker> {
 public:
  explicit Picker(ScriptedImagePickers& owner) : owner_(owner) {}
  bool present(std::weak_ptr<ProductReportImagePickerDelegate> delegate) override {
    if (!owner_.hasWindow) return false;
    delegate_ = std::move(delegate);
    owner_.log.push_back("present");
    owner_.shown_ = shared_from_this();
    return true;
  }
  void dismiss() override {
    owner_.log.push_back("dismiss");
    // A picker already replaced by a later present() must leave the newer one shown.
    if (owner_.shown_.get() == this) owner_.shown_.reset();
  }
  std::weak_ptr<ProductReportImagePickerDelegate> delegate_;

 private:
  ScriptedImagePickers& owner_;
};

ImagePickerFactory ScriptedImagePickers::factory() {
  // The owner must outlive the factory and its pickers, which hold its address.
  return [this] { return std::make_shared<Picker>(*this); };
}

void ScriptedImagePickers::choose(ImagePickInfo info) {
  if (!shown_) throw std::logic_error("no picker is shown");
  // Keeps the picker alive through the callback, since a delegate that dismisses it clears shown_.
  auto picker = shown_;
  if (auto d = picker->delegate_.lock()) d->didFinishPicking(*picker, info);
}

void ScriptedImagePickers::cancel() {
  if (!shown_) throw std::logic_error("no picker is shown");
  auto picker = shown_;
  if (auto d = picker->delegate_.lock()) d->didCancel(*picker);
}

}  // namespace talvora::platform::media::testing
