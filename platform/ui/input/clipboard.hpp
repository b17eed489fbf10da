#pragma once

#include <optional>
#include <string>

namespace talvora::ui {

// The text clipboard text fields copy to and paste from. The host sets the platform's; a
// composition starts with one of its own in memory.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual std::optional<std::string> text() const = 0;
  virtual void setText(const std::string& text) = 0;
};

class MemoryClipboard final : public Clipboard {
 public:
  std::optional<std::string> text() const override { return text_; }
  void setText(const std::string& text) override { text_ = text; }

 private:
  std::optional<std::string> text_;
};

}  // namespace talvora::ui
