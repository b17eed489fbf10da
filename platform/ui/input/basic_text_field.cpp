#include "platform/ui/input/basic_text_field.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/async/time.hpp"
#include "platform/text/utf16.hpp"
#include "platform/text/utf8.hpp"
#include "platform/ui/draw/draw_scope.hpp"
#include "platform/ui/input/clipboard.hpp"
#include "platform/ui/input/input_router.hpp"
#include "platform/ui/input/pointer.hpp"
#include "platform/ui/layout/emit.hpp"
#include "platform/ui/runtime/composition.hpp"
#include "platform/ui/runtime/effects.hpp"
#include "platform/ui/runtime/remember.hpp"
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

// What a field keeps between passes. Edits apply to `current`: the caller's value of the
// latest pass, then each edit made since, so a burst of keys before the next frame builds
// on itself instead of on the value the screen last composed.
struct FieldSession {
  TextFieldValue current;
  std::vector<TextFieldValue> undo, redo;
  bool typing = false;  // the last edit was typing: more typing joins its undo step
  platform::base::WeakRef<LayoutNode> node;
  MutableState<bool> caretOn{true};
  // Pointer: the press that began a selection and the clicks counted so far.
  bool selecting = false;
  int clicks = 0;
  std::int64_t lastPressMillis = 0;
  Offset lastPress;
  TextRange anchor;
};

constexpr std::size_t kUndoDepth = 100;
// A single line of more than kLineWindow units is laid out only around the caret, at least
// kLineMargin units on either side (enough to fill any box), the window moving in steps of
// kLineStep: an edit lays out a bounded text however long the line.
constexpr int kLineMargin = 2048;
constexpr int kLineStep = 512;
constexpr int kLineWindow = 2 * kLineMargin + kLineStep;

// Every path into a history keeps at most kUndoDepth steps, the oldest going first.
void keep(std::vector<TextFieldValue>& history, TextFieldValue value) {
  history.push_back(std::move(value));
  if (history.size() > kUndoDepth) history.erase(history.begin());
}

// An edit's result within `maxLength` units, its selection and composition within the text.
TextFieldValue bounded(TextFieldValue v, int maxLength) {
  const auto limit = static_cast<std::size_t>(std::max(0, maxLength));
  if (text::utf16Length(v.text) <= limit) return v;
  v.text = text::takeUtf16(v.text, limit);
  const int n = static_cast<int>(text::utf16Length(v.text));
  v.selection = {std::min(v.selection.start, n), std::min(v.selection.end, n)};
  if (v.composition) {
    if (v.composition->min() >= n) {
      v.composition.reset();
    } else {
      v.composition = TextRange{std::min(v.composition->start, n), std::min(v.composition->end, n)};
    }
  }
  return v;
}
// What an edit inserts can leave no more than the whole limit: the rest is not looked at.
std::string within(std::string_view inserted, int maxLength) {
  return text::takeUtf16(inserted, static_cast<std::size_t>(std::max(0, maxLength)));
}
constexpr std::int64_t kMultiClickMillis = 500;
constexpr std::int64_t kCaretBlinkMillis = 500;

class FieldContent final : public NodeContent {
 public:
  TextFieldValue value;
  BasicTextFieldParams params;
  bool focused = false;
  std::shared_ptr<FieldSession> session;

  Size measure(const MeasureContext& ctx, std::span<LayoutNode* const>, const Constraints& c) override {
    TextLayoutInput in;
    in.text = params.masked() ? passwordMask(value.text) : value.text;
    // Where the last caret's place was on screen: a window that moves keeps it there, as a
    // line laid out whole would, and the caret is then kept visible as always.
    const int windowWas = windowStart_, anchor = lastCaret_;
    const float anchorOnScreen = cached_ ? layout_.caretRect(local(anchor)).left - scroll_ : 0;
    if (params.singleLine) {
      in.text = lineWindow(std::move(in.text), toShown(value.text, value.selection.end, params.masked()));
    } else {
      windowStart_ = 0;
      windowEnd_ = std::numeric_limits<int>::max();
    }
    in.style = params.textStyle;
    in.density = ctx.density;
    in.direction = ctx.direction;
    // One line is laid out at its full length; the field shows the part around the caret.
    in.maxWidth = params.singleLine ? kInfinity : c.maxWidth;
    in.softWrap = !params.singleLine;
    // A field with a line limit lays out all its lines and shows those around the caret.
    in.maxLines = params.singleLine ? 1 : 0;
    if (!(cached_ && in == key_)) {
      layout_ = layoutText(in);
      key_ = in;
      cached_ = true;
    }
    if (windowStart_ != windowWas) scroll_ = layout_.caretRect(local(anchor)).left - anchorOnScreen;
    lastCaret_ = toShown(value.text, value.selection.end, params.masked());
    // Height for at least minLines lines: measured from the line height of one line.
    TextLayoutInput probe = in;
    probe.text.assign(1, 'M');
    const float lineHeight = lineHeightFor(probe);
    const int minLines = std::max(1, params.minLines);
    float h = std::max(layout_.size().height, lineHeight * static_cast<float>(minLines));
    if (params.maxLines > 0 && !params.singleLine) h = std::min(h, lineHeight * static_cast<float>(params.maxLines));
    const float w = c.hasBoundedWidth() ? c.maxWidth : layout_.size().width + 2;
    const Size size = c.constrain({w, std::ceil(h)});
    if (params.singleLine) {
      layout_.setBoxWidth(size.width);
      keepCaretVisible(size.width, ctx.density.px(Dp(2)));
      scrollY_ = 0;
    } else {
      scroll_ = 0;
      keepCaretLineVisible(size.height);
    }
    return size;
  }

  void draw(DrawScope& s, const Rect& box) override {
    Canvas& canvas = s.canvas();
    canvas.save();
    canvas.clipRect(box);
    const Offset origin{box.left - scroll_, box.top - scrollY_};
    const int start = local(toShown(value.text, value.selection.min(), params.masked()));
    const int end = local(toShown(value.text, value.selection.max(), params.masked()));
    if (focused && start != end) {
      canvas.drawRect(layout_.selectionRect(start, end).translate(origin), Brush::solid(params.selectionColor));
    }
    layout_.draw(canvas, origin, params.textColor);
    if (value.composition) {
      const int cs = local(toShown(value.text, value.composition->min(), params.masked()));
      const int ce = local(toShown(value.text, value.composition->max(), params.masked()));
      Rect r = layout_.selectionRect(cs, ce).translate(origin);
      canvas.drawLine({r.left, r.bottom - 1}, {r.right, r.bottom - 1}, params.textColor, {s.px(Dp(1))});
    }
    // The caret's phase is read while drawing: a blink redraws, it does not recompose.
    if (focused && params.enabled && (!session || session->caretOn.value())) {
      Rect caret =
          layout_.caretRect(local(toShown(value.text, value.selection.end, params.masked()))).translate(origin);
      canvas.drawRect({caret.left, caret.top, caret.left + s.px(Dp(2)), caret.bottom},
                      Brush::solid(params.cursorColor));
    }
    canvas.restore();
  }

  // Offsets of the value at a point of the content box, and on the line above or below.
  int offsetAt(Offset local) const {
    return fromShown(value.text, windowStart_ + layout_.offsetAt({local.x + scroll_, local.y + scrollY_}),
                     params.masked());
  }
  int offsetOnAdjacentLine(int offset, int direction) const {
    const int shown =
        windowStart_ + layout_.offsetOnAdjacentLine(local(toShown(value.text, offset, params.masked())), direction);
    return fromShown(value.text, shown, params.masked());
  }
  std::pair<int, int> lineEdges(int offset) const {
    const auto [a, b] = layout_.lineEdges(local(toShown(value.text, offset, params.masked())));
    return {fromShown(value.text, windowStart_ + a, params.masked()),
            fromShown(value.text, windowStart_ + b, params.masked())};
  }
  bool isRtl() const { return layout_.isRtl(); }
  float scroll() const { return scroll_; }
  float scrollY() const { return scrollY_; }

 private:
  // An offset of the shown text in the laid-out window.
  int local(int shown) const { return std::clamp(shown - windowStart_, 0, windowEnd_ - windowStart_); }

  // The part of a single line around the caret that is laid out: all of it when short.
  std::string lineWindow(std::string shown, int caret) {
    const std::u16string units =
        shown.size() <= static_cast<std::size_t>(kLineWindow) ? std::u16string() : text::toUtf16(shown);
    const int total = static_cast<int>(units.size());
    if (total <= kLineWindow) {
      windowStart_ = 0;
      windowEnd_ = std::numeric_limits<int>::max();
      return shown;
    }
    int from = std::max(0, caret - kLineMargin) / kLineStep * kLineStep;
    int to = std::min(total, from + kLineWindow);
    // Whole code points: an edge inside a surrogate pair moves back before it.
    const auto low = [&](int at) { return at > 0 && at < total && units[at] >= 0xDC00 && units[at] <= 0xDFFF; };
    if (low(from)) --from;
    if (low(to)) --to;
    windowStart_ = from;
    windowEnd_ = to;
    return text::fromUtf16(
        std::u16string_view(units).substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
  }

  void keepCaretVisible(float width, float caretWidth) {
    const float textWidth = layout_.size().width + caretWidth;
    const float caret = layout_.caretRect(local(toShown(value.text, value.selection.end, params.masked()))).left;
    if (caret - scroll_ < 0) scroll_ = caret;
    if (caret + caretWidth - scroll_ > width) scroll_ = caret + caretWidth - width;
    scroll_ = std::clamp(scroll_, 0.0f, std::max(0.0f, textWidth - width));
  }
  // The smallest vertical scroll that shows the caret's whole line in a box of that height.
  void keepCaretLineVisible(float height) {
    const Rect caret = layout_.caretRect(local(toShown(value.text, value.selection.end, params.masked())));
    if (caret.top - scrollY_ < 0) scrollY_ = caret.top;
    if (caret.bottom - scrollY_ > height) scrollY_ = caret.bottom - height;
    scrollY_ = std::clamp(scrollY_, 0.0f, std::max(0.0f, layout_.size().height - height));
  }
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
  float scroll_ = 0;  // pixels of a single line hidden to the left
  // The units of the shown text laid out: a single line's window, else all of it.
  int windowStart_ = 0, windowEnd_ = std::numeric_limits<int>::max();
  int lastCaret_ = 0;  // shown offset of the caret of the last measure
  float scrollY_ = 0;  // pixels of a line-limited field's lines hidden above
};

// How an edit enters the undo history.
enum class EditKind { Typing, Edit, Move };

class TextInputElement final : public ModifierElement {
 public:
  TextInputElement(std::shared_ptr<FieldSession> session, std::function<void(const TextFieldValue&)> onChange,
                   bool enabled, bool singleLine, bool password, int maxLength, std::shared_ptr<Clipboard> clipboard)
      : session_(std::move(session)),
        onChange_(std::move(onChange)),
        enabled_(enabled),
        singleLine_(singleLine),
        password_(password),
        maxLength_(maxLength),
        clipboard_(std::move(clipboard)) {}
  unsigned kinds() const override { return Pointer | Focus | Semantics | (enabled_ ? Icon : 0u); }
  PointerIcon pointerIcon() const override { return PointerIcon::Text; }
  bool acceptsTextInput() const override { return enabled_; }
  bool isFocusStop() const override { return enabled_; }

  void onPointer(ElementState*, PointerEvent& e, const PointerContext& ctx) const override {
    FieldSession& s = *session_;
    if (!enabled_) return;
    switch (e.type) {
      case PointerEventType::Press: {
        if (e.consumed || !ctx.box.contains(e.position)) return;
        e.consumed = true;
        std::size_t index = 0;
        for (std::size_t i = 0; i < ctx.node->elementCount(); ++i)
          if (&ctx.node->element(i) == this) index = i;
        ctx.router->focus(ctx.node, index);
        const bool again =
            s.clicks > 0 && e.uptimeMillis - s.lastPressMillis <= kMultiClickMillis &&
            std::hypot(e.position.x - s.lastPress.x, e.position.y - s.lastPress.y) <= ctx.density.px(kTouchSlop);
        s.clicks = again ? s.clicks + 1 : 1;
        s.lastPressMillis = e.uptimeMillis;
        s.lastPress = e.position;
        s.selecting = true;
        const int at = offsetAt(ctx, e.position);
        const std::string& t = s.current.text;
        // One click places the caret, two take the word, three the whole text.
        if (s.clicks == 1)
          s.anchor = {at, at};
        else if (s.clicks == 2)
          s.anchor = password_ ? TextRange{0, length(t)} : editing::wordAt(t, at);
        else
          s.anchor = {0, length(t)};
        TextFieldValue next = editing::normalized(s.current);
        next.selection = s.anchor;
        next.composition.reset();
        edit(next, EditKind::Move);
        break;
      }
      case PointerEventType::Move: {
        if (!s.selecting) return;
        if (std::hypot(e.position.x - s.lastPress.x, e.position.y - s.lastPress.y) > ctx.density.px(kTouchSlop)) {
          ctx.claimGesture();  // a drag in a field selects; it does not scroll what holds it
          s.clicks = 0;
        }
        e.consumed = true;
        const int at = offsetAt(ctx, e.position);
        TextFieldValue next = editing::normalized(s.current);
        // The selection grows from the anchor (a word or the whole text after multi-clicks).
        if (at < s.anchor.min())
          next.selection = {s.anchor.max(), at};
        else if (at > s.anchor.max())
          next.selection = {s.anchor.min(), at};
        else
          next.selection = s.anchor;
        edit(next, EditKind::Move);
        break;
      }
      case PointerEventType::Release:
      case PointerEventType::Cancel:
        if (s.selecting) e.consumed = e.type == PointerEventType::Release;
        s.selecting = false;
        break;
      case PointerEventType::Scroll: break;
    }
  }

  void onTextInput(ElementState*, const TextInputEvent& e) const override {
    if (!enabled_) return;
    // Secure entry takes committed text only: the input method's suggestions and the text it
    // is still composing never enter a password.
    if (password_ && e.kind != TextInputEvent::Kind::Commit) return;
    const TextFieldValue& v = session_->current;
    std::string t = within(e.text, maxLength_);
    if (singleLine_) std::replace(t.begin(), t.end(), '\n', ' ');
    edit(e.kind == TextInputEvent::Kind::Commit ? editing::commitText(v, t) : editing::setComposingText(v, t, e.cursor),
         EditKind::Typing);
  }

  bool onKey(ElementState*, const KeyEvent& k) const override {
    if (!enabled_) return false;
    const TextFieldValue& v = session_->current;
    // Arrows move visually: in a right-to-left paragraph, left goes forward.
    const int forward = content() && content()->isRtl() ? -1 : 1;
    switch (k.key) {
      case Key::Backspace:
        edit(k.ctrl && !password_ ? editing::deleteWord(v, -1) : editing::deleteBackward(v), EditKind::Edit);
        return true;
      case Key::Delete:
        edit(k.ctrl && !password_ ? editing::deleteWord(v, 1) : editing::deleteForward(v), EditKind::Edit);
        return true;
      case Key::Left:
      case Key::Right: {
        const int dir = k.key == Key::Left ? -forward : forward;
        if (k.ctrl) {
          edit(password_ ? editing::moveToEdge(v, dir > 0, k.shift) : editing::moveWord(v, dir, k.shift),
               EditKind::Move);
        } else {
          edit(editing::moveCursor(v, dir, k.shift), EditKind::Move);
        }
        return true;
      }
      case Key::Up:
      case Key::Down: {
        if (singleLine_) return false;
        const FieldContent* c = content();
        if (!c) return false;
        const int at = c->offsetOnAdjacentLine(editing::normalized(v).selection.end, k.key == Key::Up ? -1 : 1);
        edit(editing::moveTo(v, at, k.shift), EditKind::Move);
        return true;
      }
      case Key::Home:
      case Key::End: {
        const bool toEnd = k.key == Key::End;
        const FieldContent* c = content();
        if (k.ctrl || singleLine_ || !c) {
          edit(editing::moveToEdge(v, toEnd, k.shift), EditKind::Move);
        } else {
          const auto [a, b] = c->lineEdges(editing::normalized(v).selection.end);
          edit(editing::moveTo(v, toEnd ? b : a, k.shift), EditKind::Move);
        }
        return true;
      }
      case Key::A:
        if (!k.ctrl) return false;
        edit(editing::selectAll(v), EditKind::Move);
        return true;
      case Key::C:
      case Key::X: {
        if (!k.ctrl) return false;
        // A password never leaves the field: no copy, and so no cut either.
        if (password_ || v.selection.collapsed() || !clipboard_) return true;
        const auto from = static_cast<std::size_t>(v.selection.min());
        const auto to = static_cast<std::size_t>(v.selection.max());
        clipboard_->setText(text::substringUtf16(v.text, from, to));
        if (k.key == Key::X) edit(editing::commitText(v, ""), EditKind::Edit);
        return true;
      }
      case Key::V: {
        if (!k.ctrl) return false;
        std::optional<std::string> pasted = clipboard_ ? clipboard_->text() : std::nullopt;
        if (!pasted || pasted->empty()) return true;
        std::string t = within(*pasted, maxLength_);
        if (singleLine_) std::replace(t.begin(), t.end(), '\n', ' ');
        edit(editing::commitText(v, t), EditKind::Edit);
        return true;
      }
      case Key::Z:
      case Key::Y: {
        if (!k.ctrl) return false;
        const bool redo = k.key == Key::Y || k.shift;
        step(redo ? session_->redo : session_->undo, redo ? session_->undo : session_->redo);
        return true;
      }
      case Key::Enter:
        if (singleLine_) return false;
        edit(editing::commitText(v, "\n"), EditKind::Edit);
        return true;
      default: return false;
    }
  }

  void applySemantics(SemanticsConfiguration& c) const override {
    const std::string& shown = session_->current.text;
    c.editableText = password_ ? passwordMask(shown) : shown;
    const TextRange selection = session_->current.selection;
    c.textSelection = {toShown(shown, selection.start, password_), toShown(shown, selection.end, password_)};
    c.password = password_;
    if (!enabled_) c.disabled = true;
    auto enabled = enabled_;
    auto onChange = onChange_;
    auto session = session_;
    c.replaceText = [session, onChange, enabled, password = password_, singleLine = singleLine_,
                     maxLength = maxLength_](int start, int end, std::string t) {
      if (!enabled || !onChange) return false;
      t = within(t, maxLength);
      if (singleLine) std::replace(t.begin(), t.end(), '\n', ' ');
      TextFieldValue v = session->current;
      const int n = length(v.text);
      const int from = std::clamp(fromShown(v.text, std::min(start, end), password), 0, n);
      const int to = std::clamp(fromShown(v.text, std::max(start, end), password), 0, n);
      v.selection = {from, to};
      v.composition.reset();
      keep(session->undo, session->current);
      session->redo.clear();
      session->typing = false;
      session->current = bounded(editing::commitText(v, t), maxLength);
      onChange(session->current);
      return true;
    };
    c.setText = [session, onChange, enabled, maxLength = maxLength_](const std::string& all) {
      if (!enabled || !onChange) return false;
      const std::string t = within(all, maxLength);
      const int end = length(t);
      keep(session->undo, session->current);
      session->redo.clear();
      session->typing = false;
      session->current = TextFieldValue{t, {end, end}, std::nullopt};
      onChange(session->current);
      return true;
    };
  }

 private:
  static int length(const std::string& t) { return static_cast<int>(text::utf16Length(t)); }

  const FieldContent* content() const {
    LayoutNode* node = session_->node.get();
    return node ? dynamic_cast<const FieldContent*>(node->contentObject()) : nullptr;
  }
  int offsetAt(const PointerContext& ctx, Offset p) const {
    const FieldContent* c = content();
    if (!c) return session_->current.selection.end;
    const Rect box = ctx.node->contentBox();
    return c->offsetAt({p.x - box.left, p.y - box.top});
  }

  void edit(const TextFieldValue& edited, EditKind kind) const {
    FieldSession& s = *session_;
    const TextFieldValue next = kind == EditKind::Move ? edited : bounded(edited, maxLength_);
    if (next == s.current) return;
    if (kind != EditKind::Move && next.text != s.current.text) {
      // Typing that follows typing joins its step; anything else starts a new one.
      if (!(kind == EditKind::Typing && s.typing)) keep(s.undo, s.current);
      s.redo.clear();
    }
    s.typing = kind == EditKind::Typing;
    s.current = next;
    s.caretOn.setValue(true);
    if (onChange_) onChange_(next);
  }

  void step(std::vector<TextFieldValue>& from, std::vector<TextFieldValue>& to) const {
    FieldSession& s = *session_;
    if (from.empty()) return;
    keep(to, s.current);
    s.current = from.back();
    from.pop_back();
    s.typing = false;
    s.caretOn.setValue(true);
    if (onChange_) onChange_(s.current);
  }

  std::shared_ptr<FieldSession> session_;
  std::function<void(const TextFieldValue&)> onChange_;
  bool enabled_, singleLine_, password_;
  int maxLength_;
  std::shared_ptr<Clipboard> clipboard_;
};

}  // namespace

void BasicTextField(const TextFieldValue& value, std::function<void(const TextFieldValue&)> onValueChange,
                    BasicTextFieldParams params, std::source_location loc) {
  Composer& c = currentComposer();
  c.startGroup(keyOf(loc));
  const TextFieldValue v = editing::normalized(value);
  auto& session = remember([] { return std::make_shared<FieldSession>(); });
  // The caller's value is where the next edit starts (theirs may differ from what we sent).
  session->current = v;
  // The node of the previous pass tells whether this field holds the focus (a read that
  // composes the field again when the focus moves: the caret and the selection follow it).
  LayoutNode* previous = nullptr;
  for (auto& g : c.currentGroup().children)
    if (g->node) previous = g->node.get();
  const bool focused = c.composition().input().isFocused(previous);
  const bool blinking = focused && params.enabled;
  // The caret shows at once after every change and then blinks while the field has focus;
  // an unfocused field asks for no frames.
  LaunchedEffect(std::make_tuple(blinking, v.selection, v.text), [session, blinking]() -> async::Task<void> {
    session->caretOn.setValue(true);
    if (!blinking) co_return;
    for (;;) {
      co_await async::delayMillis(kCaretBlinkMillis);
      session->caretOn.setValue(!session->caretOn.peek());
    }
  });
  Modifier m = params.modifier.then(
      std::make_shared<const TextInputElement>(session, std::move(onValueChange), params.enabled, params.singleLine,
                                               params.password, params.maxLength, c.composition().clipboard()));
  emitNode<FieldContent>(
      m,
      [&](FieldContent& f) {
        f.value = v;
        f.params = params;
        f.focused = focused;
        f.session = session;
      },
      {}, loc);
  for (auto& g : c.currentGroup().children)
    if (g->node) session->node = g->node->handle();
  c.endGroup();
}

}  // namespace talvora::ui
