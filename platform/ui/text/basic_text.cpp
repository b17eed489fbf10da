/*
 * Emits a paragraph as a layout node that keeps its text layout between measures. BasicText copies
 * the text, style and limits into the node, and measure adds density, direction and width before
 * laying out. Drawing and the draw key read that stored result, so measure must come first.
 */
#include "platform/ui/text/basic_text.hpp"

#include "platform/ui/draw/damage.hpp"
#include "platform/ui/draw/draw_scope.hpp"
#include "platform/ui/layout/emit.hpp"

namespace talvora::ui {

namespace {

class TextContent final : public NodeContent {
 public:
  TextLayoutInput input;
  Color color;
  std::function<void(const TextLayoutResult&)> onLayout;

  Size measure(const MeasureContext& ctx, std::span<LayoutNode* const>, const Constraints& c) override {
    TextLayoutInput in = input;
    in.density = ctx.density;
    in.direction = ctx.direction;
    in.maxWidth = c.maxWidth;
    if (!cached_ || in != key_) {
      // Only the width changed and the words fit it: the layout stands.
      key_.maxWidth = in.maxWidth;
      // key_ has just taken the new width, so equality here means nothing else changed: going from
      // 300 to 280 keeps a layout that holds at 280, while new text forces another.
      if (!(cached_ && key_ == in && result_.holdsAtWidth(in.maxWidth))) {
        result_ = layoutText(in);
        key_ = in;
        cached_ = true;
      }
    }
    const Size s = c.constrain(result_.size());
    result_.setBoxWidth(s.width);
    // Runs on every measure, even when the cached layout was kept.
    if (onLayout) onLayout(result_);
    return s;
  }

  void draw(DrawScope& scope, const Rect& box) override { result_.draw(scope.canvas(), box.topLeft(), color); }
  std::optional<std::uint64_t> drawKey() const override {
    return DrawHash().add(result_.drawKey()).add(std::uint64_t{color.argb}).value();
  }

  void applySemantics(SemanticsConfiguration& c) const override { c.text.push_back(input.text); }

 private:
  TextLayoutInput key_;
  bool cached_ = false;
  TextLayoutResult result_;
};

}  // namespace

void BasicText(const std::string& text, const TextStyle& style, Color color, BasicTextParams params,
               std::source_location loc) {
  emitNode<TextContent>(
      params.modifier,
      [&](TextContent& t) {
        t.input.text = text;
        t.input.style = style;
        t.input.maxLines = params.maxLines;
        t.input.overflow = params.overflow;
        t.input.softWrap = params.softWrap;
        t.color = color;
        // Moves out of params, so this updater can fill only one node per call.
        t.onLayout = std::move(params.onTextLayout);
      },
      {}, loc);
}

}  // namespace talvora::ui
