#include "platform/json/detail/json_document.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

namespace talvora::platform::json::detail {

namespace {

constexpr std::size_t kMinChunkBytes = 1024;

}  // namespace

Arena::~Arena() {
  while (chunks_ != nullptr) {
    Chunk* next = chunks_->next;
    std::free(chunks_);
    chunks_ = next;
  }
}

void* Arena::allocateSlow(std::size_t bytes, std::size_t align) {
  const std::size_t header = (sizeof(Chunk) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
  std::size_t capacity = std::max({nextChunkBytes_, kMinChunkBytes, bytes + align});
  void* raw = std::malloc(header + capacity);
  if (raw == nullptr) throw std::bad_alloc();
  auto* chunk = static_cast<Chunk*>(raw);
  chunk->next = chunks_;
  chunks_ = chunk;
  cursor_ = static_cast<char*>(raw) + header;
  end_ = cursor_ + capacity;
  // Each new chunk doubles, so a document needs few of them whatever its size.
  nextChunkBytes_ = capacity * 2;
  return allocate(bytes, align);
}

std::pair<char*, char*> Arena::takeRest(std::size_t bytes) {
  char* begin = static_cast<char*>(allocate(bytes, 1));
  char* end = end_;
  cursor_ = end_;
  return {begin, end};
}

const char* Arena::copyText(std::string_view text) {
  if (text.empty()) return "";
  char* out = static_cast<char*>(allocate(text.size(), 1));
  std::memcpy(out, text.data(), text.size());
  return out;
}

Node copyNode(Arena& arena, const Node& node) {
  Node out = node;
  switch (node.kind) {
    case JsonKind::Null: break;
    case JsonKind::Primitive: out.data = arena.copyText(node.text()); break;
    case JsonKind::Array: {
      Node* elements = arena.allocateArray<Node>(node.size);
      for (std::uint32_t i = 0; i < node.size; ++i) elements[i] = copyNode(arena, node.elements()[i]);
      out.data = elements;
      break;
    }
    case JsonKind::Object: {
      Member* members = arena.allocateArray<Member>(node.size);
      for (std::uint32_t i = 0; i < node.size; ++i) {
        const Member& m = node.members()[i];
        members[i].key = arena.copyText(m.keyText());
        members[i].keySize = m.keySize;
        members[i].value = copyNode(arena, m.value);
      }
      out.data = members;
      break;
    }
  }
  return out;
}

bool nodesEqual(const Node& a, const Node& b) noexcept {
  if (&a == &b) return true;
  if (a.kind != b.kind || a.size != b.size) return false;
  switch (a.kind) {
    case JsonKind::Null: return true;
    case JsonKind::Primitive: return a.quoted == b.quoted && a.text() == b.text();
    case JsonKind::Array:
      for (std::uint32_t i = 0; i < a.size; ++i) {
        if (!nodesEqual(a.elements()[i], b.elements()[i])) return false;
      }
      return true;
    case JsonKind::Object:
      for (std::uint32_t i = 0; i < a.size; ++i) {
        const Member& ma = a.members()[i];
        const Member& mb = b.members()[i];
        if (ma.keyText() != mb.keyText() || !nodesEqual(ma.value, mb.value)) return false;
      }
      return true;
  }
  return false;
}

std::uint32_t mergeDuplicateKeys(Member* members, std::uint32_t count) {
  constexpr std::uint32_t kLinearLimit = 24;
  if (count < 2) return count;
  std::uint32_t kept = 1;
  if (count <= kLinearLimit) {
    for (std::uint32_t i = 1; i < count; ++i) {
      const std::string_view key = members[i].keyText();
      // Keys mostly differ in length or first byte: test those before the bytes.
      const auto same = [&](const Member& m) {
        return m.keySize == key.size() && (key.empty() || (m.key[0] == key[0] && m.keyText() == key));
      };
      std::uint32_t j = 0;
      while (j < kept && !same(members[j])) ++j;
      if (j < kept) {
        members[j].value = members[i].value;
      } else {
        if (kept != i) members[kept] = members[i];  // no copy onto itself while no key repeats
        ++kept;
      }
    }
    return kept;
  }
  std::unordered_map<std::string_view, std::uint32_t> seen;
  seen.reserve(count);
  seen.emplace(members[0].keyText(), 0);
  for (std::uint32_t i = 1; i < count; ++i) {
    auto [it, inserted] = seen.emplace(members[i].keyText(), kept);
    if (inserted) {
      members[kept++] = members[i];
    } else {
      members[it->second].value = members[i].value;
    }
  }
  return kept;
}

}  // namespace talvora::platform::json::detail
