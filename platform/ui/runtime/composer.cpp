/*
 * Matches the calls of one composition pass against the group tree the previous pass left, and
 * queues what changed until the pass is over. beginPass seeds the stacks with the root group and
 * root node; startGroup and endGroup then move a cursor through each parent's children, while node
 * frames gather layout children alongside. After endPass or abortPass, applyChanges has to run,
 * since dropped groups, replaced slots and scheduled callbacks wait in queues for it. Starts and
 * ends must nest exactly, because an end pops whatever is on top.
 */
#include "platform/ui/runtime/composer.hpp"

#include <algorithm>
#include <stdexcept>

#include "platform/async/cancellation.hpp"
#include "platform/ui/layout/layout_node.hpp"
#include "platform/ui/runtime/composition.hpp"

namespace talvora::ui {

namespace {
thread_local Composer* tlsComposer = nullptr;
}

namespace detail {
Group::Group(std::uint64_t k) : key(k) {}
// Defined here, where LayoutNode is complete: the header only declares it, and destroying the
// unique_ptr to it needs the full definition.
Group::~Group() = default;
}  // namespace detail

std::uint64_t hashCombine(std::uint64_t a, std::uint64_t b) noexcept {
  return a ^ (b + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2));
}

std::uint64_t hashText(std::string_view s) noexcept {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Calls from the same site, as in a loop, get equal keys; startGroup then tells them apart by
// position.
std::uint64_t keyOf(const std::source_location& loc) noexcept {
  // The file name pointer is stable within one program; line and column tell calls apart.
  const auto file = reinterpret_cast<std::uintptr_t>(loc.file_name());
  return hashCombine(hashCombine(static_cast<std::uint64_t>(file), loc.line()), loc.column() + 1);
}

Composer& currentComposer() {
  if (!tlsComposer) throw std::logic_error("a UI function was called outside composition");
  return *tlsComposer;
}

Composer* currentComposerOrNull() noexcept { return tlsComposer; }

Composer::Composer(Composition& owner) : owner_(owner) {}
Composer::~Composer() = default;

async::Executor Composer::executor() const { return owner_.executor(); }

void Composer::startGroup(std::uint64_t key) {
  Frame& f = stack_.back();
  auto& kids = f.group->children;
  bool inserted = false;
  if (f.cursor < kids.size() && kids[f.cursor]->key == key) {
    // The common case: same call in the same place.
  } else {
    // Children before the cursor are already taken in this pass, so the search only looks ahead.
    // With children A, B, C and a first call of C, the list becomes C, A, B; a following call of A
    // matches at once, and B, if not called, stays past the cursor for endGroup to drop.
    std::size_t j = f.cursor + 1;
    while (j < kids.size() && kids[j]->key != key) ++j;
    if (j < kids.size()) {
      auto g = std::move(kids[j]);
      kids.erase(kids.begin() + static_cast<std::ptrdiff_t>(j));
      kids.insert(kids.begin() + static_cast<std::ptrdiff_t>(f.cursor), std::move(g));
    } else {
      kids.insert(kids.begin() + static_cast<std::ptrdiff_t>(f.cursor), std::make_unique<detail::Group>(key));
      inserted = true;
    }
  }
  detail::Group* g = kids[f.cursor].get();
  // Advanced before the push, which may reallocate stack_ and leave f dangling.
  ++f.cursor;
  stack_.push_back({g, 0, inserted});
}

void Composer::endGroup() {
  Frame f = stack_.back();
  stack_.pop_back();
  auto& kids = f.group->children;
  // In call order; the apply phase forgets them from the last backwards.
  for (std::size_t i = f.cursor; i < kids.size(); ++i) removed_.push_back(std::move(kids[i]));
  kids.resize(std::min(kids.size(), f.cursor));
}

LayoutNode& Composer::startNode(std::uint64_t key) {
  startGroup(key);
  auto& g = currentGroup();
  if (!g.node) g.node = std::make_unique<LayoutNode>();
  nodes_.back().children.push_back(g.node.get());
  nodes_.push_back({g.node.get(), spareList()});
  return *g.node;
}

std::vector<LayoutNode*> Composer::spareList() {
  if (spareChildren_.empty()) return {};
  std::vector<LayoutNode*> list = std::move(spareChildren_.back());
  spareChildren_.pop_back();
  list.clear();
  return list;
}

LayoutNode& Composer::startOverlayNode(std::uint64_t key) {
  startGroup(key);
  auto& g = currentGroup();
  if (!g.node) g.node = std::make_unique<LayoutNode>();
  // The bottom frame is the root node's, pushed by beginPass. The new node still gets its own
  // frame on top, so endNode closes it like any other.
  nodes_.front().children.push_back(g.node.get());
  nodes_.push_back({g.node.get(), spareList()});
  return *g.node;
}

void Composer::endNode() {
  NodeFrame nf = std::move(nodes_.back());
  nodes_.pop_back();
  // Children reach the node only now, so a pass that fails inside it leaves its previous list in
  // place.
  nf.node->swapChildren(nf.children);
  if (nf.children.capacity() > 0) spareChildren_.push_back(std::move(nf.children));
  endGroup();
}

void Composer::replaceSlot(std::unique_ptr<detail::Slot> slot) {
  auto& g = currentGroup();
  if (g.slot) replaced_.push_back(std::move(g.slot));
  g.slot = std::move(slot);
}

void Composer::pushLocal(LocalEntry e) {
  std::size_t top = 0;
  while (top < tops_.size() && tops_[top].id != e.id) ++top;
  if (top == tops_.size()) tops_.push_back({e.id, -1});
  // Each push records what it covers. Pushing A, B, A fills entries 0, 1, 2, and the third shadow
  // holds place 0 and entry 0, so popping it makes the first A visible again.
  shadows_.push_back({top, tops_[top].entry});
  tops_[top].entry = static_cast<std::ptrdiff_t>(locals_.size());
  locals_.push_back(std::move(e));
}

void Composer::popLocals(std::size_t n) {
  for (; n > 0 && !locals_.empty(); --n) {
    const Shadow s = shadows_.back();
    tops_[s.top].entry = s.shadowed;
    shadows_.pop_back();
    locals_.pop_back();
  }
}

const void* Composer::findLocal(const void* id) const {
  for (const Top& t : tops_)
    if (t.id == id) return t.entry < 0 ? nullptr : locals_[static_cast<std::size_t>(t.entry)].value.get();
  return nullptr;
}

void Composer::clearLocals() {
  locals_.clear();
  tops_.clear();
  shadows_.clear();
}

void Composer::beginPass(detail::Group& root, LayoutNode& rootNode) {
  ++pass_;
  stack_.clear();
  nodes_.clear();
  clearLocals();
  stack_.push_back({&root, 0, false});
  nodes_.push_back({&rootNode, {}});
  tlsComposer = this;
}

void Composer::endPass() {
  tlsComposer = nullptr;
  // The root frame: drop unmatched root children and hand the root node its children.
  Frame f = stack_.back();
  auto& kids = f.group->children;
  // In call order; the apply phase forgets them from the last backwards.
  for (std::size_t i = f.cursor; i < kids.size(); ++i) removed_.push_back(std::move(kids[i]));
  kids.resize(std::min(kids.size(), f.cursor));
  nodes_.back().node->setChildren(std::move(nodes_.back().children));
  stack_.clear();
  nodes_.clear();
  clearLocals();
}

void Composer::abortPass() {
  tlsComposer = nullptr;
  // Open groups keep their children: nothing is dropped for calls that did not finish.
  // What finished calls dropped and scheduled is still applied.
  stack_.clear();
  nodes_.clear();
  clearLocals();
}

namespace {

void forgetTree(detail::Group& g, const ErrorHandler& report) {
  // Inner calls first, later calls before earlier ones: the reverse of composition order.
  for (auto it = g.children.rbegin(); it != g.children.rend(); ++it) forgetTree(**it, report);
  if (g.slot) {
    // A slot that throws is reported and the walk goes on, so the remaining slots are still told.
    try {
      g.slot->onForgotten();
    } catch (...) {
      if (report) report(std::current_exception());
    }
  }
}

// Hands the groups that keep their nodes a while after leaving to their keepers.
void handOverKept(std::unique_ptr<detail::Group>& g) {
  if (!g) return;
  if (g->keepOnLeave) {
    // Moved out first, since the group that owns the function is handed away and may be destroyed
    // while it runs. Children are not visited: they go with the kept group.
    auto keep = std::move(g->keepOnLeave);
    keep(std::move(g));
    return;
  }
  for (auto& child : g->children) handOverKept(child);
}

void runContained(const std::function<void()>& fn, const ErrorHandler& report) {
  try {
    fn();
  } catch (...) {
    if (async::isCancellation(std::current_exception())) return;
    if (report) report(std::current_exception());
  }
}

}  // namespace

void Composer::applyChanges(const ErrorHandler& report) {
  // The queues are emptied into locals before anything runs: a callback that schedules more work
  // appends to the members, for the next call, instead of growing a vector being looped over.
  auto removed = std::move(removed_);
  removed_.clear();
  auto replaced = std::move(replaced_);
  replaced_.clear();
  auto cleanups = std::move(cleanups_);
  cleanups_.clear();
  auto runs = std::move(runs_);
  runs_.clear();
  for (auto it = removed.rbegin(); it != removed.rend(); ++it) forgetTree(**it, report);
  for (auto& s : replaced) {
    try {
      s->onForgotten();
    } catch (...) {
      if (report) report(std::current_exception());
    }
  }
  for (auto& fn : cleanups) runContained(fn, report);
  for (auto& fn : runs) runContained(fn, report);
  // Destroyed last: forgotten slots may still refer to their nodes while they clean up.
  for (auto& g : removed) handOverKept(g);
  removed.clear();
  replaced.clear();
}

void Composer::disposeGroup(std::unique_ptr<detail::Group> g) {
  if (!g) return;
  // The tree is destroyed when g goes out of scope; keepOnLeave is not consulted, so no part of it
  // is handed to a keeper.
  forgetTree(*g, owner_.errorHandler());
}

}  // namespace talvora::ui
