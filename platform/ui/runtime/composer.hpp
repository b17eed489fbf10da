#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <source_location>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "platform/async/task.hpp"

namespace talvora::ui {

namespace async = ::talvora::platform::async;

class LayoutNode;
class Composition;

using ErrorHandler = std::function<void(std::exception_ptr)>;

namespace detail {

// Something kept in one group: a remembered value, an effect, a scope.
struct Slot {
  virtual ~Slot() = default;
  // The group left the composition; called after the pass, before new effects run.
  virtual void onForgotten() {}
};

// One call site in the composition: its remembered slot, its emitted node and the groups
// of the calls it made, in call order.
struct Group {
  explicit Group(std::uint64_t k);
  std::uint64_t key;
  std::vector<std::unique_ptr<Group>> children;
  std::unique_ptr<Slot> slot;
  std::unique_ptr<LayoutNode> node;
  // For a group whose node stays on screen a while after it leaves (a layer sliding out):
  // gets the group, forgotten, instead of its destruction.
  std::function<void(std::unique_ptr<Group>)> keepOnLeave;
  ~Group();
};

}  // namespace detail

std::uint64_t keyOf(const std::source_location& loc) noexcept;
std::uint64_t hashCombine(std::uint64_t a, std::uint64_t b) noexcept;
std::uint64_t hashText(std::string_view s) noexcept;

// A value's hash for explicit keys: strings, integers, enums and anything std::hash knows.
template <class K>
std::uint64_t keyHash(const K& k) {
  if constexpr (std::is_convertible_v<const K&, std::string_view>) {
    return hashText(std::string_view(k));
  } else if constexpr (std::is_enum_v<K>) {
    return static_cast<std::uint64_t>(k) * 0x9E3779B97F4A7C15ull;
  } else {
    return static_cast<std::uint64_t>(std::hash<K>{}(k)) * 0x9E3779B97F4A7C15ull + 1;
  }
}

// Walks the group tree while UI functions run: finds each call's group by key among the
// parent's previous children (positional for repeated keys), creates missing ones and
// drops the ones no call matched.
class Composer {
 public:
  explicit Composer(Composition& owner);
  ~Composer();

  Composition& composition() noexcept { return owner_; }
  async::Executor executor() const;

  void startGroup(std::uint64_t key);
  void endGroup();
  detail::Group& currentGroup() { return *stack_.back().group; }
  // True when the current group was created in this pass.
  bool inserting() const { return stack_.back().inserted; }

  // A group that emits a layout node; the node becomes a child of the nearest node above.
  LayoutNode& startNode(std::uint64_t key);
  // As startNode, but the node becomes a child of the root node: a layer over the whole
  // window whose state still lives at the caller's place. Closed with endNode.
  LayoutNode& startOverlayNode(std::uint64_t key);
  void endNode();

  // Replaces the current group's slot; the old one is forgotten after the pass.
  void replaceSlot(std::unique_ptr<detail::Slot> slot);
  // Apply-phase queues: clean-ups run before runs; both in call order.
  void onApplyCleanup(std::function<void()> fn) { cleanups_.push_back(std::move(fn)); }
  void onApplyRun(std::function<void()> fn) { runs_.push_back(std::move(fn)); }

  // Composition locals: innermost provided value wins.
  struct LocalEntry {
    const void* id;
    std::shared_ptr<const void> value;
  };
  void pushLocal(LocalEntry e);
  void popLocals(std::size_t n);
  const void* findLocal(const void* id) const;

  // Used by Composition.
  void beginPass(detail::Group& root, LayoutNode& rootNode);
  void endPass();
  void abortPass();
  void applyChanges(const ErrorHandler& report);
  void disposeGroup(std::unique_ptr<detail::Group> g);
  std::uint64_t passId() const noexcept { return pass_; }

 private:
  struct Frame {
    detail::Group* group;
    std::size_t cursor = 0;
    bool inserted = false;
  };
  struct NodeFrame {
    LayoutNode* node;
    std::vector<LayoutNode*> children;
  };
  std::vector<LayoutNode*> spareList();
  Composition& owner_;
  std::vector<Frame> stack_;
  std::vector<NodeFrame> nodes_;
  std::vector<std::unique_ptr<detail::Group>> removed_;
  std::vector<std::unique_ptr<detail::Slot>> replaced_;
  std::vector<std::function<void()>> cleanups_;
  std::vector<std::function<void()>> runs_;
  std::vector<LocalEntry> locals_;
  // Each local's innermost entry, so that a lookup passes the few locals there are, not the
  // whole stack (every node asks for the density and the direction, provided at its bottom):
  // per entry, its local's place in tops_ and the entry it shadows.
  struct Top {
    const void* id;
    std::ptrdiff_t entry;  // -1: none provided
  };
  struct Shadow {
    std::size_t top;
    std::ptrdiff_t shadowed;
  };
  std::vector<Top> tops_;
  std::vector<Shadow> shadows_;
  void clearLocals();
  // The children lists closed nodes gave back, whose storage the next nodes opened take.
  std::vector<std::vector<LayoutNode*>> spareChildren_;
  std::uint64_t pass_ = 0;
};

// The composer of the composition running on this thread; throws outside composition.
Composer& currentComposer();
Composer* currentComposerOrNull() noexcept;

// Groups the calls of content under an explicit key, so that state follows the key when
// items of a list move, appear or disappear.
template <class K, class F>
void key(const K& k, F&& content, std::source_location loc = std::source_location::current()) {
  Composer& c = currentComposer();
  c.startGroup(hashCombine(keyOf(loc), keyHash(k)));
  std::forward<F>(content)();
  c.endGroup();
}

// Groups content under the caller's site; a UI function that keeps state can wrap its body
// in it so that two calls of the function keep apart.
template <class F>
void group(F&& content, std::source_location loc = std::source_location::current()) {
  Composer& c = currentComposer();
  c.startGroup(keyOf(loc));
  std::forward<F>(content)();
  c.endGroup();
}

}  // namespace talvora::ui
