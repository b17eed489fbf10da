#include "platform/ui/input/basic_text_field.hpp"

#include <algorithm>

#include "platform/text/utf16.hpp"
#include "platform/text/utf8.hpp"
#include "platform/ui/draw/draw_scope.hpp"
#include "platform/ui/input/clipboard.hpp"
#include "platform/ui/input/input_router.hpp"
#include "platform/ui/input/pointer.hpp"
#include "platform/ui/layout/emit.hpp"
#include "platform/ui/runtime/composition.hpp"
#include "platform/ui/text/text_layout.hpp"

namespace talvora::ui {

namespace text = ::talvora::platform::text;

std::string passwordMask(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    auto d = text::decodeUtf8At(s, i);
    if (d.bytes == 0) break;
    out += "\u2022";
    i += d.bytes;
  }
  return out;
}

namespace {

// Offsets of the shown text (masked or not) from offsets of the value, and back.
int toShown(const std::string& value, int off, bool password) {
  if (!password) return off;
  const std::string prefix = text::substringUtf16(value, 0, static_cast<std::size_t>(std::max(0, off)));
  return static_cast<int>(text::utf16Length(passwordMask(prefix)));  // one unit per code point
}
int fromShown(const std::string& value, int shown, bool password) {
  if (!password) return shown;
  // Walk code points until `shown` of them have passed.
  const std::u16string u = text::toUtf16(value);
  int units = 0, points = 0;
  while (units < static_cast<int>(u.size()) && points < shown) {
    const bool pair = u[units] >= 0xD800 && u[units] <= 0xDBFF && units + 1 < static_cast<int>(u.size());
    units += pair ? 2 : 1;
    ++points;
  }
  return units;
}

class FieldContent final : public NodeContent {
 public:
  TextFieldValue value;
  BasicTextFieldParams params;
  bool focused = false;

  Size measure(const MeasureContext& ctx, std::span<LayoutNode* const>, const Constraints& c) override {
    TextLayoutInput in;
    in.text = params.password ? passwordMask(value.text) : value.text;
    in.style = params.textStyle;
    in.density = ctx.density;
    in.direction = ctx.direction;
    in.maxWidth = c.maxWidth;
    in.softWrap = !params.singleLine;
    in.maxLines = params.singleLine ? 1 : params.maxLines;
    if (!(cached_ && in == key_)) {
      layout_ = layoutText(in);
      key_ = in;
      cached_ = true;
    }
    // Height for at least minLines lines: measured from the line height of one line.
    TextLayoutInput probe = in;
    probe.text.assign(1, 'M');
    const float lineHeight = lineHeightFor(probe);
    const int minLines = std::max(1, params.minLines);
    float h = std::max(layout_.size().height, lineHeight * static_cast<float>(minLines));
    if (params.maxLines > 0 && !params.singleLine) h = std::min(h, lineHeight * static_cast<float>(params.maxLines));
    const float w = c.hasBoundedWidth() ? c.maxWidth : layout_.size().width + 2;
    return c.constrain({w, std::ceil(h)});
  }

  void draw(DrawScope& s, const Rect& box) override {
    const int start = toShown(value.text, value.selection.min(), params.password);
    const int end = toShown(value.text, value.selection.max(), params.password);
    if (focused && start != end) {
      Rect sel = layout_.selectionRect(start, end).translate(box.topLeft());
      s.canvas().drawRect(sel, Brush::solid(params.selectionColor));
    }
    layout_.draw(s.canvas(), box.topLeft(), params.textColor);
    if (value.composition) {
      const int cs = toShown(value.text, value.composition->min(), params.password);
      const int ce = toShown(value.text, value.composition->max(), params.password);
      Rect r = layout_.selectionRect(cs, ce).translate(box.topLeft());
      s.canvas().drawLine({r.left, r.bottom - 1}, {r.right, r.bottom - 1}, params.textColor, {s.px(Dp(1))});
    }
    if (focused && params.enabled) {
      Rect caret = layout_.caretRect(toShown(value.text, value.selection.end, params.password)).translate(box.topLeft());
      s.canvas().drawRect({caret.left, caret.top, caret.left + s.px(Dp(2)), caret.bottom}, Brush::solid(params.cursorColor));
    }
  }

  int offsetAt(Offset local) const { return fromShown(value.text, layout_.offsetAt(local), params.password); }

 private:
  float lineHeightFor(const TextLayoutInput& probe) {
    if (!(lineKey_ == probe)) {
      lineHeight_ = layoutText(probe).size().height;
      lineKey_ = probe;
    }
    return lineHeight_;
  }
  TextLayoutInput key_, lineKey_;
  bool cached_ = false;
  TextLayoutResult layout_;
  float lineHeight_ = 0;
};

struct FieldState final : ElementState {};

class TextInputElement final : public ModifierElement {
 public:
  TextInputElement(TextFieldValue v, std::function<void(const TextFieldValue&)> onChange, bool enabled, bool singleLine,
                   bool password, bool focused, std::shared_ptr<Clipboard> clipboard)
      : value_(std::move(v)), onChange_(std::move(onChange)), enabled_(enabled), singleLine_(singleLine),
        password_(password), focused_(focused), clipboard_(std::move(clipboard)) {}
  unsigned kinds() const override { return Pointer | Focus | Semantics; }
  bool acceptsTextInput() const override { return enabled_; }

  void onPointer(ElementState*, PointerEvent& e, const PointerContext& ctx) const override {
    if (!enabled_ || e.type != PointerEventType::Release || e.consumed || !ctx.box.contains(e.position)) return;
    e.consumed = true;
    std::size_t index = 0;
    for (std::size_t i = 0; i < ctx.node->elementCount(); ++i)
      if (&ctx.node->element(i) == this) index = i;
    ctx.router->focus(ctx.node, index);
    if (auto* content = dynamic_cast<FieldContent*>(ctx.node->contentObject())) {
      const Rect box = ctx.node->contentBox();
      const int at = content->offsetAt({e.position.x - box.left, e.position.y - box.top});
      TextFieldValue next = value_;
      next.selection = {at, at};
      next.composition.reset();
      change(next);
    }
  }

  void onTextInput(ElementState*, const TextInputEvent& e) const override {
    if (!enabled_) return;
    std::string t = e.text;
    if (singleLine_) std::replace(t.begin(), t.end(), '\n', ' ');
    change(e.kind == TextInputEvent::Kind::Commit ? editing::commitText(value_, t)
                                                  : editing::setComposingText(value_, t, e.cursor));
  }

  bool onKey(ElementState*, const KeyEvent& k) const override {
    if (!enabled_) return false;
    switch (k.key) {
      case Key::Backspace: change(editing::deleteBackward(value_)); return true;
      case Key::Delete: change(editing::deleteForward(value_)); return true;
      case Key::Left: change(editing::moveCursor(value_, -1, k.shift)); return true;
      case Key::Right: change(editing::moveCursor(value_, 1, k.shift)); return true;
      case Key::Home: change(editing::moveToEdge(value_, false, k.shift)); return true;
      case Key::End: change(editing::moveToEdge(value_, true, k.shift)); return true;
      case Key::A:
        if (!k.ctrl) return false;
        change(editing::selectAll(value_));
        return true;
      case Key::C:
      case Key::X: {
        if (!k.ctrl) return false;
        // A password never leaves the field: no copy, and so no cut either.
        if (password_ || value_.selection.collapsed() || !clipboard_) return true;
        const auto from = static_cast<std::size_t>(value_.selection.min());
        const auto to = static_cast<std::size_t>(value_.selection.max());
        clipboard_->setText(text::substringUtf16(value_.text, from, to));
        if (k.key == Key::X) change(editing::commitText(value_, ""));
        return true;
      }
      case Key::V: {
        if (!k.ctrl) return false;
        std::optional<std::string> pasted = clipboard_ ? clipboard_->text() : std::nullopt;
        if (!pasted || pasted->empty()) return true;
        std::string t = *pasted;
        if (singleLine_) std::replace(t.begin(), t.end(), '\n', ' ');
        change(editing::commitText(value_, t));
        return true;
      }
      case Key::Enter:
        if (singleLine_) return false;
        change(editing::commitText(value_, "\n"));
        return true;
      default: return false;
    }
  }

  void applySemantics(SemanticsConfiguration& c) const override {
    c.editableText = password_ ? passwordMask(value_.text) : value_.text;
    c.password = password_;
    c.focused = focused_;
    if (!enabled_) c.disabled = true;
    auto onChange = onChange_;
    auto enabled = enabled_;
    c.setText = [onChange, enabled](const std::string& t) {
      if (!enabled || !onChange) return false;
      const int end = static_cast<int>(text::utf16Length(t));
      onChange(TextFieldValue{t, {end, end}, std::nullopt});
      return true;
    };
  }

 private:
  void change(const TextFieldValue& next) const {
    if (onChange_ && !(next == value_)) onChange_(next);
  }
  TextFieldValue value_;
  std::function<void(const TextFieldValue&)> onChange_;
  bool enabled_, singleLine_, password_, focused_;
  std::shared_ptr<Clipboard> clipboard_;
};

}  // namespace

void BasicTextField(const TextFieldValue& value, std::function<void(const TextFieldValue&)> onValueChange,
                    BasicTextFieldParams params, std::source_location loc) {
  Composer& c = currentComposer();
  c.startGroup(keyOf(loc));
  const TextFieldValue v = editing::normalized(value);
  // The node of the previous pass tells whether this field holds the focus.
  LayoutNode* previous = c.currentGroup().children.empty() ? nullptr : c.currentGroup().children.front()->node.get();
  const bool focused = c.composition().input().isFocused(previous);
  Modifier m = params.modifier.then(std::make_shared<const TextInputElement>(v, std::move(onValueChange), params.enabled,
                                                                            params.singleLine, params.password, focused,
                                                                            c.composition().clipboard()));
  emitNode<FieldContent>(
      m,
      [&](FieldContent& f) {
        f.value = v;
        f.params = params;
        f.focused = focused;
      },
      {}, loc);
  c.endGroup();
}

}  // namespace talvora::ui
