// The tree's fast reader, compiled once per string kernel: included by
// json_tree_reader.cpp inside each kernel's namespace, beside that kernel's copyString and
// copyStringLoop.
// (No include guard: it is meant to be included more than once.)

// The strings that do not end plainly within the kernel's first block (see copyString).
Copied copyStringRest(const char* p, const char* end, char* out, bool checkUtf8) noexcept {
  const char* raw = p;
  std::uint64_t high = 0;
  p = copyStringLoop(p, end, out, high);
  if (p != nullptr && checkUtf8 && high != 0 && !isUtf8(raw, p - 1)) p = nullptr;
  return {p, out};
}

// Made once with the UTF-8 check and once without, so that neither carries the other's
// test through its loops.
template <bool kCheckUtf8>
bool read(Arena& arena, std::string_view text, std::size_t maxDepth, Node& root) {
  std::vector<Member>& slotStore = tScratch.slots;
  std::vector<Frame>& frameStore = tScratch.frames;
  if (slotStore.size() < 64) slotStore.resize(64);
  if (frameStore.size() < 16) frameStore.resize(16);
  std::size_t slotCap = slotStore.size();
  // The depth at which a container needs more than a plain push: the limit, or the end of
  // the frames, which then grow.
  std::size_t depthStop = std::min(maxDepth, frameStore.size());
  // Locals throughout: the text is written through char pointers, which may alias anything
  // held in memory.
  Member* slots = slotStore.data();
  Frame* frames = frameStore.data();
  std::size_t top = 0;
  std::size_t depth = 0;
  // The innermost open container: an object?, its keys' bits, whether two may repeat.
  bool inObject = false;
  bool maybeRepeated = false;
  std::uint64_t keyBits = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  // Text and nodes share one block: the text grows from its start, the node arrays from its
  // end. Content never outgrows its source, so the text still to come needs at most what is
  // left of the source, plus a slack for the kernels' wide stores; node arrays that would
  // cut into that go to a chunk of their own.
  constexpr std::size_t kSlack = 64;
  const auto [block, blockEnd] = arena.takeRest(text.size() + kSlack);
  char* out = block;
  auto nodeFloor = reinterpret_cast<std::uintptr_t>(blockEnd);
  struct GiveBack {
    std::vector<Member>& slots;
    ~GiveBack() {
      if (slots.size() > kKeptSlots) std::vector<Member>().swap(slots);
    }
  } giveBack{slotStore};

  // White space is looked for only where the expected character is not found: compact text,
  // the common case, pays no test for it.
value:
  if (p == end) return false;
  if (top == slotCap) slotCap = grow(slotStore, slots);
  switch (*p) {
    case ' ':
    case '\n':
    case '\r':
    case '\t':
      p = skipJsonSpace(p, end);
      goto value;
    case '{':
    case '[': {
      const bool object = *p == '{';
      if (depth >= depthStop) {
        if (depth >= maxDepth) return false;
        depthStop = std::min(maxDepth, grow(frameStore, frames));
      }
      ++p;
      p = skipJsonSpace(p, end);
      if (p != end && *p == (object ? '}' : ']')) {
        ++p;
        slots[top++].value = Node{nullptr, 0, object ? JsonKind::Object : JsonKind::Array, false};
        goto next;
      }
      // The enclosing container's state waits in the frame; the new one's is kept in
      // registers.
      frames[depth++] = Frame{static_cast<std::uint32_t>(top++), inObject, maybeRepeated, keyBits};
      inObject = object;
      maybeRepeated = false;
      keyBits = 0;
      if (object) goto key;
      goto value;
    }
    case '"': {
      char* content = out;
      p = copyString(p + 1, end, out, kCheckUtf8);
      if (p == nullptr) return false;
      slots[top++].value = Node{content, static_cast<std::uint32_t>(out - content), JsonKind::Primitive, true};
      goto next;
    }
    case 't':
      if (!isWord(p, end, "true")) return false;
      p += 4;
      slots[top++].value = Node{"true", 4, JsonKind::Primitive, false};
      goto next;
    case 'f':
      if (end - p < 5 || std::memcmp(p, "false", 5) != 0) return false;
      p += 5;
      slots[top++].value = Node{"false", 5, JsonKind::Primitive, false};
      goto next;
    case 'n':
      if (!isWord(p, end, "null")) return false;
      p += 4;
      slots[top++].value = Node{};
      goto next;
    default: {
      const char* last = scanNumber(p, end);
      if (last == nullptr) return false;
      const auto size = static_cast<std::size_t>(last - p);
      // Most literals are short: one fixed-size copy (the text block has the slack).
      if (size <= 16 && end - p >= 16) {
        std::memcpy(out, p, 16);
      } else {
        std::memcpy(out, p, size);
      }
      slots[top++].value = Node{out, static_cast<std::uint32_t>(size), JsonKind::Primitive, false};
      out += size;
      p = last;
      goto next;
    }
  }

next:
  if (depth == 0) {
    p = skipJsonSpace(p, end);
    if (p != end) return false;
    root = slots[0].value;
    return true;
  }
  if (p == end) return false;
  if (*p == ',') {
    ++p;
    if (inObject) goto key;
    goto value;
  }
  {
    if (*p != (inObject ? '}' : ']')) {
      if (!isJsonSpace(*p)) return false;
      p = skipJsonSpace(p, end);
      goto next;
    }
    ++p;
    const Frame frame = frames[--depth];
    const std::size_t first = frame.slot + 1;
    const std::size_t n = top - first;
    if (inObject) {
      auto* members =
          static_cast<Member*>(nodeSpace(arena, nodeFloor, block, out + (end - p) + kSlack, n * sizeof(Member)));
      copySlots(members, &slots[first], n);
      const auto count =
          maybeRepeated ? mergeDuplicateKeys(members, static_cast<std::uint32_t>(n)) : static_cast<std::uint32_t>(n);
      slots[frame.slot].value = Node{members, count, JsonKind::Object, false};
    } else {
      auto* elements =
          static_cast<Node*>(nodeSpace(arena, nodeFloor, block, out + (end - p) + kSlack, n * sizeof(Node)));
      for (std::size_t i = 0; i < n; ++i) elements[i] = slots[first + i].value;
      slots[frame.slot].value = Node{elements, static_cast<std::uint32_t>(n), JsonKind::Array, false};
    }
    top = frame.slot + 1;
    inObject = frame.object;
    maybeRepeated = frame.maybeRepeated;
    keyBits = frame.keyBits;
    goto next;
  }

key:
  if (p == end) return false;
  if (*p != '"') {
    if (!isJsonSpace(*p)) return false;
    p = skipJsonSpace(p, end);
    goto key;
  }
  if (top == slotCap) slotCap = grow(slotStore, slots);
  {
    char* key = out;
    const char* raw = p + 1;
    p = copyString(raw, end, out, kCheckUtf8);
    if (p == nullptr) return false;
    const auto size = static_cast<std::uint32_t>(out - key);
    slots[top].key = key;
    slots[top].keySize = size;
    // Keys are told apart by a bit of their hash; an escaped key (its content shorter than
    // its source) always goes to the merge, which compares contents.
    const std::uint64_t bits = keyBitsOf(raw, size);
    maybeRepeated |= (keyBits & bits) == bits || p - 1 - raw != size;
    keyBits |= bits;
  }
  if (p == end || *p != ':') {
    p = skipJsonSpace(p, end);
    if (p == end || *p != ':') return false;
  }
  ++p;
  goto value;
}
