/*
 * Checks the parser's results, error messages and limits, and then holds its fast reader to a
 * slower general one. The later tests pass the same text to parseJsonThroughEvents and to
 * parseJsonWithKernel for the kernels this machine supports, and compare tree with tree or message
 * with message through Outcome. Others call detail::readTree directly, because parseJson would
 * hide a text the fast reader declined by falling back to the general reader. The inputs range
 * from hand-picked texts with exact offsets to random edits of seed documents, and escapes and
 * UTF-8 sequences are moved across block boundaries.
 */
#include "platform/json/json_parser.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/json/json_error.hpp"
#include "platform/json/json_writer.hpp"

namespace talvora::platform::json {
namespace {

// Returns the refusal message. A text that parses gives the marker "<parsed>", so an unexpected
// success fails as an ordinary string mismatch that shows what happened.
std::string parseError(std::string_view text, const ParseOptions& options = {}) {
  try {
    parseJson(text, options);
  } catch (const JsonError& e) {
    return e.what();
  }
  return "<parsed>";
}

TEST(JsonParser, AcceptsStandardJsonOnly) {
  for (std::string_view ok : {"{}", "[]", "0", "-0", "\"\"", " \t\r\n[1, 2.5, -0.0, 1e3, 1E+3, 2e-2] ",
                              "{\"a\":{\"b\":[true,false,null]}}", "\"\\u00e9\\ud83d\\ude00\\/\""}) {
    EXPECT_NO_THROW(parseJson(ok)) << ok;
  }
  struct Bad {
    std::string_view text;
    std::string_view message;
  };
  const Bad bad[] = {
      {"", "Invalid JSON at offset 0: unexpected end of input"},
      {"{a:1}", "Invalid JSON at offset 1: unexpected character"},
      {"{'a':1}", "Invalid JSON at offset 1: unexpected character"},
      {"[1,]", "Invalid JSON at offset 3: unexpected character"},
      {"{\"a\":1,}", "Invalid JSON at offset 7: unexpected character"},
      {"// note\n1", "Invalid JSON at offset 0: unexpected character"},
      {"/* note */1", "Invalid JSON at offset 0: unexpected character"},
      {"NaN", "Invalid JSON at offset 0: unexpected character"},
      {"Infinity", "Invalid JSON at offset 0: unexpected character"},
      {"-Infinity", "Invalid JSON at offset 1: unexpected character"},
      {"01", "Invalid JSON at offset 1: unexpected text after the value"},
      {"1 2", "Invalid JSON at offset 2: unexpected text after the value"},
      {"[1 2]", "Invalid JSON at offset 3: unexpected character"},
      {"\"open", "Invalid JSON at offset 5: unexpected end of input"},
      {"\"bad \\x escape\"", "Invalid JSON at offset 6: unexpected character"},
      {"\"\\ud800\"", "Invalid JSON at offset 7: unexpected character"},
      {"\"\\udc00\"", "Invalid JSON at offset 7: invalid surrogate escape"},
      {"\"\\ud800\\u0041\"", "Invalid JSON at offset 9: invalid surrogate escape"},
      {"\"\\u12g4\"", "Invalid JSON at offset 5: invalid \\u escape"},
      {"\"raw \x01 control\"", "Invalid JSON at offset 5: unexpected character"},
      {"\"\xff\"", "Invalid JSON at offset 1: unexpected character"},
      {"\"\xc0\xaf\"", "Invalid JSON at offset 1: unexpected character"},
  };
  for (const auto& b : bad) EXPECT_EQ(parseError(b.text), b.message) << b.text;
}

TEST(JsonParser, KeepsLiteralsQuotingAndMemberOrder) {
  // Written without white space so that the writer's output can be compared with it byte for byte
  // at the end.
  const std::string text = R"({"price":3.50,"big":1e3,"quoted":"5","plain":5,"neg":-0,"z":true,"a":null})";
  const JsonElement tree = parseJson(text);
  ASSERT_TRUE(tree.isObject());
  EXPECT_EQ(tree.find("price")->primitiveText(), "3.50");
  EXPECT_EQ(tree.find("big")->primitiveText(), "1e3");
  EXPECT_TRUE(tree.find("quoted")->isString());
  EXPECT_FALSE(tree.find("plain")->isString());
  // Both read as 5 when taken as text; only the quoting keeps them apart.
  EXPECT_NE(*tree.find("quoted"), *tree.find("plain"));
  std::string keys;
  // The trailing comma after each key keeps the joined list unambiguous and makes the order part
  // of the check.
  for (const auto& m : tree.members()) keys += std::string(m.key) + ",";
  EXPECT_EQ(keys, "price,big,quoted,plain,neg,z,a,");
  EXPECT_EQ(writeJson(tree), text);
}

TEST(JsonParser, LaterDuplicateKeyReplacesValueInPlace) {
  EXPECT_EQ(writeJson(parseJson(R"({"a":1,"b":2,"a":3})")), R"({"a":3,"b":2})");
  // Large objects take another path.
  std::string big = "{";
  // Leaves a comma after k39 so that the repeated k7 can be appended as member 41.
  for (int i = 0; i < 40; ++i) big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  big += "\"k7\":\"again\"}";
  const JsonElement tree = parseJson(big);
  // Still 40: the repeated key replaces the value of the earlier k7 and adds no member, and k0
  // remains first.
  EXPECT_EQ(tree.size(), 40u);
  EXPECT_EQ(tree.find("k7")->stringContent(), "again");
  EXPECT_EQ((*tree.members().begin()).key, "k0");
  // The same key written with an escape is the same key.
  EXPECT_EQ(writeJson(parseJson(R"({"ab":1,"c":2,"a\u0062":3,"\u0063":4})")), R"({"ab":3,"c":4})");
}

TEST(JsonParser, ReadsLargeDocumentsAsTheGeneralReaderDoes) {
  std::string wide = "[";
  // Every object here ends in a comma, so the empty object appended next is needed to close the
  // array validly; it also brings the size to 100001.
  for (int i = 0; i < 100000; ++i) wide += R"({"id":)" + std::to_string(i) + R"(,"name":"n\u00e9","tags":["a","b"]},)";
  wide += "{}]";
  const JsonElement tree = parseJson(wide);
  EXPECT_EQ(tree, detail::parseJsonThroughEvents(wide));
  EXPECT_EQ(tree.size(), 100001u);
  EXPECT_EQ(tree[99999].find("name")->stringContent(), "n\xC3\xA9");
  // A small document read after it on the same thread.
  EXPECT_EQ(writeJson(parseJson(R"({"a":[1,{"b":2}]})")), R"({"a":[1,{"b":2}]})");
}

TEST(JsonParser, JoinsStringsThatArriveInPieces) {
  // Escaped text longer than the parser's buffer comes in several parts.
  std::string content(20000, 'x');
  // A newline at every seventh position takes two characters once escaped, so the escaped text is
  // longer than the 20000 characters it stands for.
  for (std::size_t i = 0; i < content.size(); i += 7) content[i] = '\n';
  std::string escaped;
  for (char c : content) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
  const JsonElement tree = parseJson("{\"" + escaped + "\":\"" + escaped + "\"}");
  // A fatal check, because the first member is dereferenced right after it.
  ASSERT_EQ(tree.size(), 1u);
  const auto member = *tree.members().begin();
  // The same long text serves as key and value, so joining is checked in both places.
  EXPECT_EQ(member.key, content);
  EXPECT_EQ(member.value.stringContent(), content);
}

TEST(JsonParser, LimitsDepthAndSize) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_NO_THROW(parseJson(nested(256)));
  // The brackets at offsets 0 to 255 open the 256 allowed levels; the one at offset 256 opens
  // level 257 and is the one reported.
  EXPECT_EQ(parseError(nested(257)), "Invalid JSON at offset 256: nested deeper than 256 levels");
  // Far beyond the limit: refused without exhausting the stack.
  EXPECT_NE(parseError(std::string(1000000, '[')).find("nested deeper than 256 levels"), std::string::npos);
  EXPECT_EQ(parseError(nested(3), {.maxDepth = 2}), "Invalid JSON at offset 2: nested deeper than 2 levels");

  // [1,2] is five bytes: a limit of 4 refuses it and a limit of 5 accepts it, so maxBytes is
  // inclusive. This message has no offset because it concerns the whole text.
  EXPECT_EQ(parseError("[1,2]", {.maxBytes = 4}), "Invalid JSON: the text is longer than 4 bytes");
  EXPECT_NO_THROW(parseJson("[1,2]", {.maxBytes = 5}));
}

// What the reader accepts, the general reader accepts as the same tree; what it refuses,
// the general reader refuses with the same message. Over seeds and every text a few
// byte edits away from them.
// What a reader makes of a text: the tree, or the message it refused it with.
using Outcome = std::pair<std::optional<JsonElement>, std::string>;

// Exactly one half is filled: a tree with an empty message, or no tree with the message. Only
// JsonError is turned into an outcome; another exception escapes and fails the test.
template <class Read>
Outcome outcomeOf(Read read) {
  try {
    return {read(), ""};
  } catch (const JsonError& e) {
    return {std::nullopt, e.what()};
  }
}

const detail::JsonKernel kKernels[] = {detail::JsonKernel::kScalar, detail::JsonKernel::kAvx2};

// Every kernel this machine runs reads the text as the general reader does.
void expectSameAsGeneralReader(const std::string& text, std::size_t* accepted = nullptr) {
  // The general reader runs once per text and its outcome is the reference for each kernel.
  const Outcome theirs = outcomeOf([&] { return detail::parseJsonThroughEvents(text); });
  for (const detail::JsonKernel kernel : kKernels) {
    // Instructions the processor lacks would end the whole test program, so support has to be
    // checked before the kernel is called.
    if (!detail::jsonKernelSupported(kernel)) continue;
    const Outcome ours = outcomeOf([&] { return detail::parseJsonWithKernel(text, kernel); });
    // Messages come first: when only one reader refuses, the mismatch shows its reason. The trees
    // are compared only once the messages agree.
    ASSERT_EQ(ours.second, theirs.second) << text;
    ASSERT_EQ(ours.first, theirs.first) << text;
  }
  // Sits outside the loop so that a text counts once, however many kernels ran.
  if (accepted != nullptr && theirs.first) ++*accepted;
}

// Escapes at every position within the blocks strings are read in (8 and 32 bytes), runs
// of them, and texts cut right after a backslash or inside an escape.
TEST(JsonParser, ReadsEscapesAtEveryBlockPositionAsTheGeneralReaderDoes) {
  // The last two are malformed on purpose, a backslash before a control byte and a bare control
  // byte; for them the readers must agree on the refusal and its offset.
  const std::string escapes[] = {"\\\"", "\\\\", "\\n", "\\\\\\\"", "\\u00e9", "\\\\\\\\", "\\\x01", "\x01"};
  // Padding runs from 0 to 69, past two full 32-byte blocks, so an escape starts at each position
  // of a block and also straddles its end.
  for (std::size_t pad = 0; pad < 70; ++pad) {
    for (const std::string& escape : escapes) {
      // The second escape follows zero to six characters after the first, so one block may hold
      // both or they may fall in different ones.
      const std::string body = std::string(pad, 'a') + escape + std::string(pad % 7, 'b') + escape + "\xC3\xA9 tail";
      std::vector<std::string> texts = {"[\"" + body + "\",1]", "\"" + body + "\"",
                                        "{\"" + body + "\":\"" + body + "\"}"};
      // A copy, not a reference: the push_back calls below may move the vector's storage while the
      // text is still being cut.
      const std::string whole = texts.back();
      for (std::size_t cut = 2; cut < whole.size(); cut += 3) texts.push_back(whole.substr(0, cut));
      // A fatal assertion inside the helper returns from the helper alone; the wrapper carries the
      // stop out to this test.
      for (const std::string& text : texts) ASSERT_NO_FATAL_FAILURE(expectSameAsGeneralReader(text));
    }
  }
}

// The fast reader itself takes white space wherever JSON allows it (a text it declined
// would still parse, only through the general reader).
TEST(JsonParser, FastReaderTakesWhiteSpaceBetweenAnyTokens) {
  const std::vector<std::string_view> tokens = {"{", R"("a")", ":", "[", "1",      ",",      R"("s")", ",",    "{", "}",
                                                ",", "[",      "]", ",", "{",      R"("b")", ":",      "null", "}", "]",
                                                ",", R"("c")", ":", "{", R"("d")", ":",      "-2.5e1", "}",    "}"};
  std::string compact;
  for (const auto token : tokens) compact += token;
  for (const std::string_view space : {" ", "\n\t", " \r\n  "}) {
    std::string spaced(space);
    // Adds the space after each token, and the string started with it, so white space also stands
    // before the first token and after the last.
    for (const auto token : tokens) (spaced += token) += space;
    for (const detail::JsonKernel kernel : kKernels) {
      if (!detail::jsonKernelSupported(kernel)) continue;
      detail::Document spacedDoc, compactDoc;
      // The final false says that the UTF-8 of the text has not been checked yet, so the reader
      // must check it. The true return shows that the fast reader did the work itself.
      ASSERT_TRUE(detail::readTree(spacedDoc, spaced, 256, kernel, false)) << spaced;
      ASSERT_TRUE(detail::readTree(compactDoc, compact, 256, kernel, false));
      EXPECT_TRUE(detail::nodesEqual(spacedDoc.root, compactDoc.root)) << spaced;
    }
  }
}

// The fast reader checks the UTF-8 of every string as it reads it, wherever a sequence
// falls among the blocks strings are read in, and in keys as in values.
TEST(JsonParser, FastReaderRefusesInvalidUtf8InStrings) {
  // In order: a continuation byte alone, a lead byte without its continuation, an overlong form,
  // an encoded surrogate, a code point above U+10FFFF, and a three-byte sequence cut short.
  const std::string invalid[] = {"\xA9", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE9\x9B"};
  for (std::size_t pad = 0; pad < 70; ++pad) {
    const std::string before(pad, 'a');
    // Puts the bytes once in a value and once in a key. The z after them means a cut sequence is
    // followed by an ordinary character, not by the closing quote.
    const auto texts = [&](const std::string& bytes) {
      const std::string body = before + bytes + "z";
      return std::vector<std::string>{"[\"" + body + "\",1]", "{\"" + body + "\":1}"};
    };
    for (const detail::JsonKernel kernel : kKernels) {
      if (!detail::jsonKernelSupported(kernel)) continue;
      // Valid sequences at the same positions must be taken, which shows that the refusals below
      // come from the bytes and not from their place.
      for (const std::string& text : texts("\xC3\xA9\xE9\x9B\xA8\xF0\x9F\x91\x8D")) {
        detail::Document doc;
        ASSERT_TRUE(detail::readTree(doc, text, 256, kernel, false)) << text;
      }
      for (const std::string& bytes : invalid) {
        for (const std::string& text : texts(bytes)) {
          detail::Document checked, vouched;
          ASSERT_FALSE(detail::readTree(checked, text, 256, kernel, false)) << text;
          // With the last argument true the reader takes the caller's word for the UTF-8 and
          // accepts the very bytes it refused above, so true belongs only with text that was
          // already checked.
          ASSERT_TRUE(detail::readTree(vouched, text, 256, kernel, true)) << text;
        }
      }
    }
  }
  // Byte 10 is the lone lead byte itself, not the quote after it where the sequence breaks off.
  EXPECT_EQ(parseError("[\"ok\",\"caf\xC3\"]"), "Invalid JSON at offset 10: unexpected character");
}

TEST(JsonParser, ReadsEveryTextAsTheGeneralReaderDoes) {
  const std::string seeds[] = {
      R"( {"a":[1,-0,2.50,1e3,1E+3,-2e-2,0.0e0,12345678901234567890123],"b":{"c":true,"d":false,"e":null},)"
      R"("s":"plain","t":"esc \" \\ \/ \b\f\n\r\t \u00e9 \ud83d\ude00 \u0000","a":"again"} )",
      "[\"caf\xC3\xA9 \xE9\x9B\xA8 \xF0\x9F\x91\x8D\",[],{},[[]],{\"\":\"\"},\"\\u20AC\"]",
      "\"top\"",
      "-12.5e+7",
      "true",
      "[1e12345678,1e123456789]",
      R"({"k":1,"\u006b":2,"k\"":3,"kk":{"k":[]},"K":"k"})",
  };
  const char alphabet[] = {'"', '\\', '{', '}', '[', ']', ',',  ':',    '0',    '1',    '-',    '+',    '.',   'e',
                           'E', 'n',  't', 'u', 'd', ' ', '\n', '\x01', '\x7F', '\xC3', '\xA9', '\xED', '\xA0'};
  std::uint32_t random = 2024;
  const auto next = [&random](std::uint32_t n) {
    random = random * 1664525u + 1013904223u;
    return (random >> 8) % n;
  };
  std::size_t accepted = 0;
  for (const std::string& seed : seeds) {
    for (int round = 0; round < 3000; ++round) {
      std::string text = seed;
      // Round 0 makes no edits, so the seed is compared as it stands; later rounds make one to
      // three.
      for (int edits = round == 0 ? 0 : 1 + static_cast<int>(next(3)); edits > 0; --edits) {
        // Even the shortest seed, true, has four characters and loses at most two before the last
        // pick, so next is never asked for a remainder by zero.
        const std::size_t at = next(static_cast<std::uint32_t>(text.size()));
        switch (next(3)) {
          case 0: text[at] = alphabet[next(sizeof alphabet)]; break;
          case 1: text.insert(at, 1, alphabet[next(sizeof alphabet)]); break;
          default: text.erase(at, 1); break;
        }
      }
      ASSERT_NO_FATAL_FAILURE(expectSameAsGeneralReader(text, &accepted));
    }
  }
  // There are 7 seeds with 3000 rounds, 21000 texts in all. If nearly all were refused, the test
  // would compare messages and hardly any trees.
  EXPECT_GT(accepted, 1000u);  // the edits leave enough texts whole to compare trees
}

TEST(JsonParser, SubtreesOutliveTheirParent) {
  JsonElement inner;
  {
    const JsonElement tree = parseJson(R"({"outer":{"inner":["kept",1.50]}})");
    // Assigned to an element declared outside the block, so the parsed root is destroyed before
    // inner is written; the subtree must keep alive whatever its text and nodes rest on.
    inner = *tree.find("outer")->find("inner");
  }
  EXPECT_EQ(writeJson(inner), R"(["kept",1.50])");
}

}  // namespace
}  // namespace talvora::platform::json
