#pragma once
// Storage of a JSON tree: fixed-size nodes and their text in one arena per document, so
// a parse makes a handful of allocations however many values the text holds.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

namespace talvora::platform::json {

enum class JsonKind : std::uint8_t { Null, Primitive, Array, Object };

namespace detail {

struct Member;

struct Node {
  const void* data = nullptr;  // primitive: its chars; array: Node[size]; object: Member[size]
  std::uint32_t size = 0;      // chars, elements or members
  JsonKind kind = JsonKind::Null;
  bool quoted = false;  // primitives only: a JSON string

  std::string_view text() const noexcept { return {static_cast<const char*>(data), size}; }
  const Node* elements() const noexcept { return static_cast<const Node*>(data); }
  const Member* members() const noexcept { return static_cast<const Member*>(data); }
};

struct Member {
  Node value;
  const char* key = nullptr;
  std::uint32_t keySize = 0;

  std::string_view keyText() const noexcept { return {key, keySize}; }
};

class Arena {
 public:
  explicit Arena(std::size_t firstChunkBytes = 0) noexcept : nextChunkBytes_(firstChunkBytes) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena();

  void* allocate(std::size_t bytes, std::size_t align) {
    auto p = reinterpret_cast<std::uintptr_t>(cursor_);
    auto aligned = (p + (align - 1)) & ~static_cast<std::uintptr_t>(align - 1);
    if (cursor_ != nullptr && aligned + bytes <= reinterpret_cast<std::uintptr_t>(end_)) {
      cursor_ = reinterpret_cast<char*>(aligned + bytes);
      return reinterpret_cast<void*>(aligned);
    }
    return allocateSlow(bytes, align);
  }

  template <class T>
  T* allocateArray(std::size_t count) {
    if (count == 0) return nullptr;
    return static_cast<T*>(allocate(sizeof(T) * count, alignof(T)));
  }

  const char* copyText(std::string_view text);

  // The rest of the current chunk, at least `bytes` long (a new chunk when the current one
  // has less), all of it taken: for a caller that fills it from both ends.
  std::pair<char*, char*> takeRest(std::size_t bytes);

 private:
  void* allocateSlow(std::size_t bytes, std::size_t align);

  struct Chunk {
    Chunk* next;
  };
  Chunk* chunks_ = nullptr;
  char* cursor_ = nullptr;
  char* end_ = nullptr;
  std::size_t nextChunkBytes_;
};

// Immutable once built; shared by every element that points into it.
struct Document {
  explicit Document(std::size_t firstChunkBytes = 0) : arena(firstChunkBytes) {}
  Arena arena;
  Node root;
};

using DocumentPtr = std::shared_ptr<const Document>;

// Deep copy of a node (and everything below it) into another arena.
Node copyNode(Arena& arena, const Node& node);

// Structural equality: kind, quoted flag, text, members in order.
bool nodesEqual(const Node& a, const Node& b) noexcept;

// Makes the keys of members[0, count) unique: a later member with a key seen before
// gives its value to the earlier one and is dropped. Returns the new count.
std::uint32_t mergeDuplicateKeys(Member* members, std::uint32_t count);

inline constexpr Node kNullNode{};
inline constexpr Node kEmptyObjectNode{nullptr, 0, JsonKind::Object, false};
inline constexpr Node kEmptyArrayNode{nullptr, 0, JsonKind::Array, false};

}  // namespace detail
}  // namespace talvora::platform::json
