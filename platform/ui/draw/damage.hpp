#pragma once
// What a frame drawn onto a retained surface must repaint: the drawing of each node is
// recorded (a fingerprint of its operations with their transform and clip, and the device
// pixels they touch) and compared with the previous frame's record. A pixel no changed
// record touches comes out the same, so only the union of the changed bounds is redrawn.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ui/draw/image_bitmap.hpp"
#include "platform/ui/layout/geometry.hpp"

namespace talvora::ui {

class DrawRecord;

// A picture drawn from a cache of scaled copies while recording: what it showed depends on
// the cache (a copy still being scaled shows another in its stead), so a drawing put back
// from a memo asks the cache again and is drawn anew when the answer differs.
struct PictureProbe {
  ImageBitmap image;
  const void* cache = nullptr;
  int width = 0, height = 0;
  int left = 0, top = 0, right = 0, bottom = 0;  // the part
  float alpha = 1;
  int shown = 0;  // what the recording saw (the canvas's own code)
};

// What one node's drawing put into a record, between its start and its end, with where
// its children's drawings fell (each captured in a memo of its own): a later frame that
// would draw the same puts it into its record again without drawing (DrawRecord::replay).
class DrawMemo {
 public:
  // Drawn once in the frame it was captured in: one drawing to put back. A node drawn twice
  // in one frame keeps neither.
  bool whole() const noexcept { return whole_; }
  // Unique to one capture: a memo captured again is another.
  std::uint64_t capture() const noexcept { return capture_; }
  const std::vector<PictureProbe>& probes() const noexcept { return probes_; }
  struct Child {
    const void* key;
    const DrawMemo* memo;
    std::uint64_t capture;
  };
  // The children drawn inside it, in drawing order.
  template <class F>
  void forEachChild(F&& f) const {
    for (const Event& e : events_)
      if (e.kind == Event::Kind::Child) f(Child{e.child, e.memo, e.hash});
  }

 private:
  friend class DrawRecord;
  struct Event {
    enum class Kind : std::uint8_t { Operation, Paint, BeginLayer, EndLayer, Blur, Indivisible, Child };
    Kind kind;
    float radius = 0;
    std::uint64_t hash = 0;  // the child's capture for a child
    Rect a{}, b{}, c{};
    const void* child = nullptr;
    const DrawMemo* memo = nullptr;
  };
  std::vector<Event> events_;
  std::vector<PictureProbe> probes_;
  std::uint64_t serial_ = 0;  // the record's frame it was captured in
  std::uint64_t capture_ = 0;
  bool whole_ = false;
};

// A union of pixel-aligned rectangles in device pixels; few, so clipping to it stays cheap.
class DamageRegion {
 public:
  static constexpr std::size_t kMaxRects = 12;
  // Rounds r out to whole pixels.
  void add(const Rect& r);
  void add(const DamageRegion& other);
  void clipTo(const Rect& bounds);
  bool empty() const noexcept { return rects_.empty(); }
  bool intersects(const Rect& r) const;
  const std::vector<Rect>& rects() const noexcept { return rects_; }
  Rect bounds() const;
  double area() const;
  bool operator==(const DamageRegion&) const = default;

 private:
  void merge(Rect r);
  std::vector<Rect> rects_;
};

// One frame's drawing as the damage comparison sees it; filled while the composition draws
// onto a recording canvas.
class DrawRecord {
 public:
  struct Node {
    std::uint64_t own = 0;    // the node's own operations, and where its children fall among them
    std::uint64_t order = 0;  // its parent and its place in the drawing order
    Rect ownBounds{kInfinity, kInfinity, -kInfinity, -kInfinity};
    Rect subtreeBounds{kInfinity, kInfinity, -kInfinity, -kInfinity};
  };

  void clear();
  // With memo, the node's drawing until endNode is captured into it (what it held goes).
  void beginNode(const void* key, DrawMemo* memo = nullptr);
  void endNode();
  // Puts into this record what memo captured for the node key, children included, as
  // drawing it again where it was drawn then would.
  void replay(const void* key, const DrawMemo& memo);
  // Kept with the memo being captured, if any.
  void probe(PictureProbe probe);
  // Changes at every clear: the frame being recorded.
  std::uint64_t serial() const noexcept { return serial_; }
  // The nodes of this frame drawn to be recorded, and those put back from their memos.
  std::size_t drawnNodes() const noexcept { return drawn_; }
  std::size_t replayedNodes() const noexcept { return replayed_; }
  // An operation with its fingerprint (transform and clip included by the caller) and the
  // device pixels it may touch.
  void operation(std::uint64_t hash, const Rect& deviceBounds);
  // The same for a fill or a picture painted straight onto the surface (outside layers),
  // which a repaint may leave out when later drawing hides it: touched holds the device
  // pixels it may change (within deviceBounds), opaque those it paints fully opaque, hiding
  // whatever lies beneath (none when empty), with corners rounded by opaqueRadius (device
  // pixels) for a rounded box.
  void paint(std::uint64_t hash, const Rect& deviceBounds, const Rect& touched, const Rect& opaque,
             float opaqueRadius = 0);
  // Layers collect the bounds and a fingerprint of what is drawn into them until they are
  // composed back.
  struct Layer {
    Rect bounds{};
    std::uint64_t content = 0;
  };
  void beginLayer();
  Layer endLayer();
  // A blurred layer's box (device pixels), radius (device pixels) and what it holds, so the
  // frame that paints it can take its blur from an earlier frame when nothing changed.
  void addBlur(const Rect& deviceBox, float radius, std::uint64_t content);
  // What the one blurred layer with this box and radius holds; none when no layer or more
  // than one has them.
  std::optional<std::uint64_t> blurContent(const Rect& deviceBox, float radius) const;
  struct BlurLayer {
    Rect box;
    float radius;
    std::uint64_t content;
  };
  const std::vector<BlurLayer>& blurs() const noexcept { return blurs_; }
  // Pixels that depend on their neighbours (a blur): repainted whole or not at all.
  void addIndivisible(const Rect& deviceBounds);

  // Works out, for a repaint of damage, which painting later opaque painting hides within
  // it: each damaged part of it lies wholly inside one opaque rectangle painted after it.
  void findHidden(const DamageRegion& damage);
  // Whether the painting with this fingerprint is hidden (as worked out by findHidden); one
  // painted again elsewhere unhidden is not.
  bool hides(std::uint64_t hash) const {
    return !hidden_.empty() && std::binary_search(hidden_.begin(), hidden_.end(), hash);
  }
  std::size_t hiddenCount() const noexcept { return hidden_.size(); }
  // Whether opaque painting covers all of these device pixels.
  bool covered(const Rect& device) const;

  // The nodes in the order their drawing ended.
  const std::vector<std::pair<const void*, Node>>& nodes() const noexcept { return nodes_.entries(); }
  const Node* find(const void* key) const { return nodes_.find(key); }
  const std::vector<Rect>& indivisible() const noexcept { return indivisible_; }

 private:
  friend class DamageTracker;
  struct Open {
    const void* key;
    Node node;
    std::uint32_t children = 0;
    DrawMemo* memo = nullptr;  // capturing into
  };
  void openNode(const void* key, DrawMemo* memo, const DrawMemo* child);
  void addOperation(std::uint64_t hash, const Rect& deviceBounds);
  void addPaint(std::uint64_t hash, const Rect& deviceBounds, const Rect& touched, const Rect& opaque,
                float opaqueRadius);
  DrawMemo* capturing() noexcept { return open_.empty() ? nullptr : open_.back().memo; }
  // Nodes by key: a frame's nodes in a list, found through an open-addressed index; both
  // keep their storage from frame to frame, so a frame allocates nothing once they have
  // grown to the tree.
  class NodeTable {
   public:
    // The node under key, and whether it was added now.
    std::pair<Node*, bool> tryEmplace(const void* key, const Node& node);
    const Node* find(const void* key) const;
    const std::vector<std::pair<const void*, Node>>& entries() const noexcept { return entries_; }
    void clear();

   private:
    std::size_t slotOf(const void* key) const;
    void grow();
    std::vector<std::pair<const void*, Node>> entries_;
    std::vector<std::uint32_t> index_;  // entry + 1; 0 for a free slot; a power of two long
  };
  NodeTable nodes_;
  std::vector<Open> open_;
  std::vector<Layer> layers_;
  std::vector<Rect> indivisible_;
  std::vector<BlurLayer> blurs_;
  // Opaque pixels: a box with its corners rounded by radius.
  struct Opaque {
    Rect box;
    float radius = 0;
    bool contains(const Rect& r) const;
  };
  struct Paint {
    std::uint64_t hash;
    Rect bounds;
    Opaque opaque;
  };
  std::vector<Paint> paints_;
  std::vector<std::uint64_t> hidden_;  // sorted, without repeats
  std::vector<std::uint64_t> shown_;   // findHidden's own, kept for its storage
  Open root_{nullptr, {}, 0};
  static std::uint64_t freshSerial() noexcept;
  std::size_t drawn_ = 0, replayed_ = 0;
  std::uint64_t serial_ = freshSerial();
};

// Keeps the record of the last frame drawn onto a retained surface and says what the next
// frame changes.
class DamageTracker {
 public:
  // Where the next frame is recorded.
  DrawRecord& next() noexcept { return next_; }
  // What must be repainted to turn the last frame into the one recorded in next(), within
  // window: everything when there is no last frame, the window's size changed or most of it
  // changed anyway. The recorded frame becomes current().
  DamageRegion update(Size window);
  const DrawRecord& current() const noexcept { return current_; }
  // Forgets the last frame (the surface was lost or drawn by someone else).
  void reset() { hasCurrent_ = false; }

 private:
  DrawRecord next_, current_;
  Size window_;
  bool hasCurrent_ = false;
};

// Lets a repaint skip the nodes whose drawing, as recorded, stays outside the damage.
class RepaintFilter {
 public:
  RepaintFilter(const DrawRecord& record, const DamageRegion& damage) : record_(record), damage_(damage) {}
  bool skips(const void* node) const {
    const DrawRecord::Node* n = record_.find(node);
    return n && !damage_.intersects(n->subtreeBounds);
  }

 private:
  const DrawRecord& record_;
  const DamageRegion& damage_;
};

// Fingerprints of drawing operations.
class DrawHash {
 public:
  DrawHash& add(std::uint64_t v) {
    h_ = (h_ ^ v) * 0x100000001b3ull;
    h_ ^= h_ >> 29;
    return *this;
  }
  // One bit pattern for both zeros: -0 and +0 draw alike.
  DrawHash& add(float v) { return add(std::uint64_t{std::bit_cast<std::uint32_t>(v == 0 ? 0.0f : v)}); }
  DrawHash& add(double v) { return add(std::bit_cast<std::uint64_t>(v == 0 ? 0.0 : v)); }
  DrawHash& add(const Rect& r) { return add(r.left).add(r.top).add(r.right).add(r.bottom); }
  std::uint64_t value() const noexcept { return h_; }

 private:
  std::uint64_t h_ = 0xcbf29ce484222325ull;
};

}  // namespace talvora::ui
