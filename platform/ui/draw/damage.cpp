#include "platform/ui/draw/damage.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>

namespace talvora::ui {

namespace {

bool finiteRect(const Rect& r) {
  return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom);
}

Rect unite(const Rect& a, const Rect& b) {
  if (b.isEmpty()) return a;
  if (a.isEmpty()) return b;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Overlapping or sharing an edge: one rectangle covers both without adding pixels between.
bool touches(const Rect& a, const Rect& b) {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom &&
         !((a.left == b.right || b.left == a.right) && (a.top == b.bottom || b.top == a.bottom));
}

double areaOf(const Rect& r) { return static_cast<double>(r.width()) * r.height(); }

}  // namespace

void DamageRegion::add(const Rect& r) {
  if (r.isEmpty()) return;
  // Bounds past the window are cut later; this only keeps the numbers finite.
  constexpr float kFar = 1 << 24;
  Rect px{std::floor(std::max(r.left, -kFar)), std::floor(std::max(r.top, -kFar)), std::ceil(std::min(r.right, kFar)),
          std::ceil(std::min(r.bottom, kFar))};
  if (!finiteRect(px) || px.isEmpty()) return;
  merge(px);
}

void DamageRegion::add(const DamageRegion& other) {
  for (const Rect& r : other.rects_) merge(r);
}

void DamageRegion::merge(Rect r) {
  for (const Rect& have : rects_) {
    if (have.contains(r)) return;
  }
  // Rectangles that touch become one; the union may touch others in turn.
  for (bool grew = true; grew;) {
    grew = false;
    for (std::size_t i = 0; i < rects_.size(); ++i) {
      if (!touches(rects_[i], r)) continue;
      r = unite(r, rects_[i]);
      rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(i));
      grew = true;
      break;
    }
  }
  rects_.push_back(r);
  if (rects_.size() > kMaxRects) {
    const Rect all = bounds();
    rects_.assign(1, all);
  }
}

void DamageRegion::clipTo(const Rect& limit) {
  std::vector<Rect> kept;
  kept.reserve(rects_.size());
  for (const Rect& r : rects_) {
    const Rect c = r.intersect(limit);
    if (!c.isEmpty()) kept.push_back(c);
  }
  rects_ = std::move(kept);
}

bool DamageRegion::intersects(const Rect& r) const {
  if (r.isEmpty()) return false;
  return std::any_of(rects_.begin(), rects_.end(), [&](const Rect& d) { return !d.intersect(r).isEmpty(); });
}

Rect DamageRegion::bounds() const {
  Rect b{};
  for (const Rect& r : rects_) b = unite(b, r);
  return b;
}

double DamageRegion::area() const {
  double a = 0;
  for (const Rect& r : rects_) a += areaOf(r);
  return a;
}

std::uint64_t DrawRecord::freshSerial() noexcept {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

void DrawRecord::clear() {
  serial_ = freshSerial();
  drawn_ = replayed_ = 0;
  nodes_.clear();
  open_.clear();
  layers_.clear();
  indivisible_.clear();
  blurs_.clear();
  paints_.clear();
  hidden_.clear();
  root_ = Open{nullptr, {}, 0};
}

void DrawRecord::beginNode(const void* key, DrawMemo* memo) {
  if (memo) {
    // Drawn again in the frame it was captured in: two drawings, neither to put back alone.
    memo->whole_ = memo->serial_ != serial_;
    memo->serial_ = serial_;
    memo->capture_ = freshSerial();
    memo->events_.clear();
    memo->probes_.clear();
  }
  ++drawn_;
  openNode(key, memo, memo);
}

void DrawRecord::openNode(const void* key, DrawMemo* memo, const DrawMemo* drawn) {
  Open& parent = open_.empty() ? root_ : open_.back();
  if (parent.memo) {
    DrawMemo::Event e{DrawMemo::Event::Kind::Child};
    e.child = key;
    e.memo = drawn;
    e.hash = drawn ? drawn->capture_ : 0;
    parent.memo->events_.push_back(e);
  }
  // Where the child falls among the parent's own operations matters to the parent's pixels.
  parent.node.own =
      DrawHash().add(parent.node.own).add(std::uint64_t{0xC41D}).add(std::uint64_t{parent.children}).value();
  Open child{key, {}, 0, memo};
  child.node.order = DrawHash()
                         .add(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(parent.key)))
                         .add(std::uint64_t{parent.children})
                         .value();
  ++parent.children;
  open_.push_back(child);
}

void DrawRecord::endNode() {
  if (open_.empty()) return;
  Open done = std::move(open_.back());
  open_.pop_back();
  done.node.subtreeBounds = unite(done.node.subtreeBounds, done.node.ownBounds);
  Open& parent = open_.empty() ? root_ : open_.back();
  parent.node.subtreeBounds = unite(parent.node.subtreeBounds, done.node.subtreeBounds);
  auto [node, fresh] = nodes_.tryEmplace(done.key, done.node);
  if (!fresh) {
    // Drawn twice in one frame: both drawings count.
    Node& n = *node;
    n.own = DrawHash().add(n.own).add(done.node.own).value();
    n.order = DrawHash().add(n.order).add(done.node.order).value();
    n.ownBounds = unite(n.ownBounds, done.node.ownBounds);
    n.subtreeBounds = unite(n.subtreeBounds, done.node.subtreeBounds);
  }
}

void DrawRecord::replay(const void* key, const DrawMemo& memo) {
  ++replayed_;
  openNode(key, nullptr, &memo);
  using Kind = DrawMemo::Event::Kind;
  for (const DrawMemo::Event& e : memo.events_) {
    switch (e.kind) {
      case Kind::Operation: addOperation(e.hash, e.a); break;
      case Kind::Paint: addPaint(e.hash, e.a, e.b, e.c, e.radius); break;
      case Kind::BeginLayer: beginLayer(); break;
      case Kind::EndLayer: endLayer(); break;
      case Kind::Blur: addBlur(e.a, e.radius, e.hash); break;
      case Kind::Indivisible: addIndivisible(e.a); break;
      case Kind::Child:
        if (e.memo) replay(e.child, *e.memo);
        break;
    }
  }
  endNode();
}

void DrawRecord::probe(PictureProbe probe) {
  if (DrawMemo* m = capturing()) m->probes_.push_back(std::move(probe));
}

void DrawRecord::addIndivisible(const Rect& deviceBounds) {
  if (DrawMemo* m = capturing()) {
    DrawMemo::Event e{DrawMemo::Event::Kind::Indivisible};
    e.a = deviceBounds;
    m->events_.push_back(e);
  }
  indivisible_.push_back(deviceBounds);
}

void DrawRecord::operation(std::uint64_t hash, const Rect& deviceBounds) {
  if (DrawMemo* m = capturing()) {
    DrawMemo::Event e{DrawMemo::Event::Kind::Operation};
    e.hash = hash;
    e.a = deviceBounds;
    m->events_.push_back(e);
  }
  addOperation(hash, deviceBounds);
}

void DrawRecord::addOperation(std::uint64_t hash, const Rect& deviceBounds) {
  // What touches no pixel changes none.
  if (deviceBounds.isEmpty() || !finiteRect(deviceBounds)) return;
  Open& at = open_.empty() ? root_ : open_.back();
  at.node.own = DrawHash().add(at.node.own).add(hash).value();
  at.node.ownBounds = unite(at.node.ownBounds, deviceBounds);
  if (!layers_.empty()) layers_.back().bounds = unite(layers_.back().bounds, deviceBounds);
  // What a layer holds includes what the layers inside it hold, in drawing order.
  for (Layer& layer : layers_) layer.content = DrawHash().add(layer.content).add(hash).value();
}

void DrawRecord::paint(std::uint64_t hash, const Rect& deviceBounds, const Rect& touched, const Rect& opaque,
                       float opaqueRadius) {
  if (DrawMemo* m = capturing()) {
    DrawMemo::Event e{DrawMemo::Event::Kind::Paint};
    e.hash = hash;
    e.a = deviceBounds;
    e.b = touched;
    e.c = opaque;
    e.radius = opaqueRadius;
    m->events_.push_back(e);
  }
  addPaint(hash, deviceBounds, touched, opaque, opaqueRadius);
}

void DrawRecord::addPaint(std::uint64_t hash, const Rect& deviceBounds, const Rect& touched, const Rect& opaque,
                          float opaqueRadius) {
  addOperation(hash, deviceBounds);
  if (deviceBounds.isEmpty() || !finiteRect(deviceBounds)) return;
  // A rounded box cut by what it may touch is no longer rounded where it was cut.
  const Rect box = opaque.intersect(touched);
  if (opaqueRadius > 0 && box != opaque) {
    paints_.push_back({hash, touched, {}});
    return;
  }
  paints_.push_back({hash, touched, {box, opaqueRadius > 0 ? opaqueRadius : 0}});
}

bool DrawRecord::Opaque::contains(const Rect& r) const {
  if (box.isEmpty() || !box.contains(r)) return false;
  if (!(radius > 0)) return true;
  // The box holds the pixels wholly inside the shape, a little smaller than the shape: its
  // corners rounded by the shape's radius lie inside the shape, unless the radius takes
  // more than half a side (a pill), where the box's own ends would stick out.
  const double rd = radius;
  if (2 * rd > box.width() || 2 * rd > box.height()) return false;
  // The box is convex: r lies inside when its corners do. A corner of r within a corner
  // square of the box must lie inside that corner's arc, with room for the arc's
  // flattening into lines.
  const double reach = rd - 0.5;
  auto inside = [&](double x, double y) {
    const double cx = std::clamp<double>(x, box.left + rd, box.right - rd);
    const double cy = std::clamp<double>(y, box.top + rd, box.bottom - rd);
    const double dx = x - cx, dy = y - cy;
    if (dx == 0 || dy == 0) return true;
    return reach > 0 && dx * dx + dy * dy <= reach * reach;
  };
  return inside(r.left, r.top) && inside(r.right, r.top) && inside(r.left, r.bottom) && inside(r.right, r.bottom);
}

void DrawRecord::findHidden(const DamageRegion& damage) {
  hidden_.clear();
  shown_.clear();
  std::vector<Opaque> above;  // opaque boxes painted after the one looked at
  auto within = [&](const Rect& part) {
    return part.isEmpty() || std::any_of(above.begin(), above.end(), [&](const Opaque& o) { return o.contains(part); });
  };
  for (auto it = paints_.rbegin(); it != paints_.rend(); ++it) {
    const bool hidden = !above.empty() && std::all_of(damage.rects().begin(), damage.rects().end(),
                                                      [&](const Rect& d) { return within(it->bounds.intersect(d)); });
    (hidden ? hidden_ : shown_).push_back(it->hash);
    if (!it->opaque.box.isEmpty()) above.push_back(it->opaque);
  }
  std::sort(hidden_.begin(), hidden_.end());
  hidden_.erase(std::unique(hidden_.begin(), hidden_.end()), hidden_.end());
  if (hidden_.empty()) return;
  // The same painting twice, hidden once: both are drawn.
  std::sort(shown_.begin(), shown_.end());
  std::erase_if(hidden_, [&](std::uint64_t h) { return std::binary_search(shown_.begin(), shown_.end(), h); });
}

bool DrawRecord::covered(const Rect& device) const {
  if (device.isEmpty()) return true;
  return std::any_of(paints_.begin(), paints_.end(), [&](const Paint& p) { return p.opaque.contains(device); });
}

void DrawRecord::beginLayer() {
  if (DrawMemo* m = capturing()) m->events_.push_back({DrawMemo::Event::Kind::BeginLayer});
  layers_.push_back(Layer{});
}

DrawRecord::Layer DrawRecord::endLayer() {
  if (DrawMemo* m = capturing()) m->events_.push_back({DrawMemo::Event::Kind::EndLayer});
  if (layers_.empty()) return {};
  const Layer done = layers_.back();
  layers_.pop_back();
  return done;
}

void DrawRecord::addBlur(const Rect& deviceBox, float radius, std::uint64_t content) {
  if (DrawMemo* m = capturing()) {
    DrawMemo::Event e{DrawMemo::Event::Kind::Blur};
    e.a = deviceBox;
    e.radius = radius;
    e.hash = content;
    m->events_.push_back(e);
  }
  blurs_.push_back({deviceBox, radius, content});
}

std::optional<std::uint64_t> DrawRecord::blurContent(const Rect& deviceBox, float radius) const {
  std::optional<std::uint64_t> found;
  for (const BlurLayer& b : blurs_) {
    if (b.box != deviceBox || b.radius != radius) continue;
    if (found) return std::nullopt;
    found = b.content;
  }
  return found;
}

std::size_t DrawRecord::NodeTable::slotOf(const void* key) const {
  const auto k = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
  return static_cast<std::size_t>(((k >> 4) ^ (k >> 20)) * 0x9E3779B97F4A7C15ull >> 32) & (index_.size() - 1);
}

void DrawRecord::NodeTable::grow() {
  index_.assign(std::max<std::size_t>(64, index_.size() * 2), 0);
  for (std::size_t e = 0; e < entries_.size(); ++e) {
    std::size_t slot = slotOf(entries_[e].first);
    while (index_[slot] != 0) slot = (slot + 1) & (index_.size() - 1);
    index_[slot] = static_cast<std::uint32_t>(e + 1);
  }
}

std::pair<DrawRecord::Node*, bool> DrawRecord::NodeTable::tryEmplace(const void* key, const Node& node) {
  // At most half full, so a probe ends soon.
  if ((entries_.size() + 1) * 2 > index_.size()) grow();
  std::size_t slot = slotOf(key);
  for (; index_[slot] != 0; slot = (slot + 1) & (index_.size() - 1)) {
    auto& entry = entries_[index_[slot] - 1];
    if (entry.first == key) return {&entry.second, false};
  }
  entries_.emplace_back(key, node);
  index_[slot] = static_cast<std::uint32_t>(entries_.size());
  return {&entries_.back().second, true};
}

const DrawRecord::Node* DrawRecord::NodeTable::find(const void* key) const {
  if (index_.empty()) return nullptr;
  for (std::size_t slot = slotOf(key); index_[slot] != 0; slot = (slot + 1) & (index_.size() - 1)) {
    const auto& entry = entries_[index_[slot] - 1];
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

void DrawRecord::NodeTable::clear() {
  entries_.clear();
  std::fill(index_.begin(), index_.end(), 0);
}

DamageRegion DamageTracker::update(Size window) {
  DrawRecord& next = next_;
  // Operations outside every node count as one more node.
  while (!next.open_.empty()) next.endNode();
  *next.nodes_.tryEmplace(nullptr, {}).first = next.root_.node;

  const Rect all{0, 0, window.width, window.height};
  DamageRegion damage;
  if (!hasCurrent_ || window != window_) {
    damage.add(all);
  } else {
    const DrawRecord& previous = current_;
    for (const auto& [key, now] : next.nodes()) {
      const DrawRecord::Node* was = previous.find(key);
      if (!was) {
        damage.add(now.ownBounds);
        continue;
      }
      if (was->own != now.own || was->ownBounds != now.ownBounds) {
        damage.add(was->ownBounds);
        damage.add(now.ownBounds);
      }
      if (was->order != now.order) {
        damage.add(was->subtreeBounds);
        damage.add(now.subtreeBounds);
      }
    }
    for (const auto& [key, was] : previous.nodes()) {
      if (!next.find(key)) damage.add(was.ownBounds);
    }
    // A blur reads its whole box: touching any of it repaints all of it.
    std::vector<bool> taken(next.indivisible().size(), false);
    for (bool grew = true; grew && !damage.empty();) {
      grew = false;
      for (std::size_t i = 0; i < taken.size(); ++i) {
        if (taken[i] || !damage.intersects(next.indivisible()[i].intersect(all))) continue;
        taken[i] = grew = true;
        damage.add(next.indivisible()[i]);
      }
    }
  }
  damage.clipTo(all);
  // Past this, one rectangle is cheaper to repaint than the pieces: the one around them,
  // which leaves out what stood still beside them (a list's header over its scroll).
  if (damage.area() > 0.6 * areaOf(all)) {
    const Rect around = damage.bounds();
    damage = DamageRegion();
    damage.add(around);
  }
  std::swap(current_, next_);
  next_.clear();
  current_.findHidden(damage);
  window_ = window;
  hasCurrent_ = true;
  return damage;
}

}  // namespace talvora::ui
