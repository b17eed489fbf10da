#pragma once
// Pickers that show nothing: the test answers for the person at the desktop.

#include <memory>
#include <string>
#include <vector>

#include "platform/media/screenshot_picker.hpp"

namespace talvora::platform::media::testing {

class ScriptedImagePickers {
 public:
  // False: no window to present from, so nothing is shown.
  bool hasWindow = true;
  // "present" and "dismiss", in order.
  std::vector<std::string> log;

  ImagePickerFactory factory();
  bool showing() const { return static_cast<bool>(shown_); }
  // The person picks (or cancels in) the picker now shown.
  void choose(ImagePickInfo info);
  void cancel();

 private:
  class Picker;
  std::shared_ptr<Picker> shown_;
};

}  // namespace talvora::platform::media::testing
