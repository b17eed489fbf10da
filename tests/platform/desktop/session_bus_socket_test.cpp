// The socket client of the session bus: its addresses, its bytes as GIO reads them, and a
// bus of the test's own on a socket pair that answers well, badly or not at all.

#include "platform/desktop/session_bus_socket.hpp"

#include <gtest/gtest.h>

#include <gio/gio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace talvora::platform::desktop {
namespace {

using Kind = BusSocketAddress::Kind;

// Checks the session bus's socket client in layers: addresses and strings, the framing of single
// messages, the exchange that turns received bytes into a result, and whole calls over a socket.
// GIO is the yardstick: it builds most of the bus's answers and reads back what the client sent.
// In runAgainst the whole answer is queued on one end of a socket pair before the client starts on
// the other, so the bus needs no thread. Serials tie it together: Hello is the client's message 1
// and the call its message 2, and the prepared replies refer to those numbers.
TEST(BusAddress, AlternativesInOrderWithTheirValuesUnescaped) {
  struct Case {
    const char* address;
    std::vector<BusSocketAddress> alternatives;
  };
  // Keys such as guid are dropped, empty alternatives between semicolons are skipped, and other
  // transports keep just their name. Values are unescaped after the splitting: %2c and %3b become
  // a comma and a semicolon inside the path instead of ending it, and hex digits may be of either
  // case.
  const Case cases[] = {
      {"unix:path=/tmp/dbus-Xy1,guid=0123456789abcdef", {{Kind::path, "/tmp/dbus-Xy1"}}},
      {"unix:abstract=/tmp/dbus-Q", {{Kind::abstract, "/tmp/dbus-Q"}}},
      {"unix:guid=ab,abstract=x", {{Kind::abstract, "x"}}},
      {"unix:path=/run/user/1000/bus;unix:abstract=b;", {{Kind::path, "/run/user/1000/bus"}, {Kind::abstract, "b"}}},
      {"unix:path=/tmp/a%20b%2c%3b%3D%25;;tcp:host=x", {{Kind::path, "/tmp/a b,;=%"}, {Kind::other, "tcp"}}},
      {"unix:path=/tmp/%e2%82%ac\\*", {{Kind::path, "/tmp/\xe2\x82\xac\\*"}}},
      {"tcp:host=localhost,port=1234", {{Kind::other, "tcp"}}},
      {"unixexec:path=/usr/bin/bus,argv0=x", {{Kind::other, "unixexec"}}},
      {"launchd:env=BUS", {{Kind::other, "launchd"}}},
      {"nonce-tcp:", {{Kind::other, "nonce-tcp"}}},
      // Unix forms only a server uses, or that make no sense, are left to the full client.
      {"unix:tmpdir=/tmp", {{Kind::other, "unix"}}},
      {"unix:runtime=yes", {{Kind::other, "unix"}}},
      {"unix:path=/a,abstract=b", {{Kind::other, "unix"}}},
      {"unix:path=/a,mode=x", {{Kind::other, "unix"}}},
      {"unix:", {{Kind::other, "unix"}}},
  };
  for (const auto& c : cases) {
    const auto parsed = parseBusAddress(c.address);
    ASSERT_TRUE(parsed) << c.address;
    EXPECT_EQ(*parsed, c.alternatives) << c.address;
  }
  // One bad alternative spoils the whole address: "unix:path=/a;tcp" gives nothing, although its
  // first half is fine. Also refused are repeated keys, empty key-value pairs, cut-off escapes,
  // and a space or a non-ASCII byte that is not escaped.
  for (const char* garbage : {"", ";", ";;", "unix", ":path=/x", "unix:path", "unix:=x", "unix:path=/a b",
                              "unix:path=%zz", "unix:path=%4", "unix:path=/a%", "unix:path=/a,path=/b", "unix:path=/a,",
                              "unix:,path=/a", "unix:path=/a;tcp", "unix:path=\xc3\xa9"})
    EXPECT_FALSE(parseBusAddress(garbage)) << garbage;

  // Holds the separators, the percent sign itself, a two-byte UTF-8 character and a control
  // character; each must survive escaping and parsing unchanged.
  const std::string odd = "/tmp/my bus,;=%\xc3\xa9~\x01";
  const auto back = parseBusAddress("unix:path=" + escapeBusAddressValue(odd));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (std::vector<BusSocketAddress>{{Kind::path, odd}}));
  EXPECT_EQ(escapeBusAddressValue("/run/user/1000/bus"), "/run/user/1000/bus");
}

TEST(BusAddress, BusStringsAreUtf8WithoutNul) {
  EXPECT_TRUE(isBusString("talvora://x/stories/\xc3\xa9"));
  EXPECT_TRUE(isBusString(""));
  // The length is given because a plain literal would end at the NUL and leave just "a".
  EXPECT_FALSE(isBusString(std::string("a\0b", 3)));
  EXPECT_FALSE(isBusString("\xff"));
  EXPECT_FALSE(isBusString("\xed\xa0\x80"));  // a surrogate
}

// Takes over the caller's reference to the message and releases it, so a message can be turned
// into bytes only once.
std::string blobOf(GDBusMessage* message, GDBusMessageByteOrder order = G_DBUS_MESSAGE_BYTE_ORDER_LITTLE_ENDIAN) {
  g_dbus_message_set_byte_order(message, order);
  gsize size = 0;
  GError* failure = nullptr;
  guchar* data = g_dbus_message_to_blob(message, &size, G_DBUS_CAPABILITY_FLAGS_NONE, &failure);
  EXPECT_NE(data, nullptr) << (failure ? failure->message : "");
  if (failure) g_error_free(failure);
  // Built from the size, since a message contains NUL bytes.
  std::string blob(reinterpret_cast<const char*>(data), size);
  g_free(data);
  g_object_unref(message);
  return blob;
}

// The first number is the bus's own serial, the second the serial of the client's message being
// answered: 1 for Hello, 2 for the call. A freshly made body is taken over by the message.
std::string reply(std::uint32_t serial, std::uint32_t replySerial, GVariant* body = nullptr,
                  GDBusMessageByteOrder order = G_DBUS_MESSAGE_BYTE_ORDER_LITTLE_ENDIAN) {
  GDBusMessage* m = g_dbus_message_new();
  g_dbus_message_set_message_type(m, G_DBUS_MESSAGE_TYPE_METHOD_RETURN);
  g_dbus_message_set_serial(m, serial);
  g_dbus_message_set_reply_serial(m, replySerial);
  if (body) g_dbus_message_set_body(m, body);
  return blobOf(m, order);
}

std::string errorReply(std::uint32_t serial, std::uint32_t replySerial, const char* name) {
  GDBusMessage* m = g_dbus_message_new();
  g_dbus_message_set_message_type(m, G_DBUS_MESSAGE_TYPE_ERROR);
  g_dbus_message_set_serial(m, serial);
  g_dbus_message_set_reply_serial(m, replySerial);
  g_dbus_message_set_error_name(m, name);
  g_dbus_message_set_body(m, g_variant_new("(s)", "nobody owns the name"));
  return blobOf(m);
}

// A message that the client has to skip on its way to the answer. Its variants, dictionary and
// byte array make the reader walk nested types to do so.
std::string nameAcquired(std::uint32_t serial, GDBusMessageByteOrder order = G_DBUS_MESSAGE_BYTE_ORDER_LITTLE_ENDIAN) {
  GDBusMessage* m = g_dbus_message_new_signal("/org/freedesktop/DBus", "org.freedesktop.DBus", "NameAcquired");
  g_dbus_message_set_serial(m, serial);
  // A body with a variant and a dictionary, to be passed over.
  g_dbus_message_set_body(m, g_variant_new_parsed("(':1.7', <[(1, <'x'>)]>, {'k': <@ay [1, 2]>})"));
  // D-Bus defines no header field with code 100, and a reader has to pass over fields it does not
  // know.
  g_dbus_message_set_header(m, static_cast<GDBusMessageHeaderField>(100), g_variant_new_parsed("<{'a': [1]}>"));
  return blobOf(m, order);
}

const std::string kOk = "OK 0123456789abcdef0123456789abcdef\r\n";

// The signal carries serial 2, the same number as the client's call. That must not make it the
// answer: only a reply serial of 2 does.
std::string helloAnswer(GDBusMessageByteOrder order = G_DBUS_MESSAGE_BYTE_ORDER_LITTLE_ENDIAN) {
  return reply(1, 1, g_variant_new("(s)", ":1.7"), order) + nameAcquired(2, order);
}

// The signature has to describe the body: an array of strings, then a dictionary. Whoever changes
// one must change the other, as the Activate call further down does.
BusMethodCall openCall(const std::vector<std::string>& urls) {
  return {.destination = "dev.talvora.test",
          .path = "/dev/talvora/test",
          .interface = "org.freedesktop.Application",
          .member = "Open",
          .signature = "asa{sv}",
          .body = marshalStringsAndEmptyDictionary(urls)};
}

struct Exchanged {
  BusCallResult result;
  std::string sent;  // by the client
};

// The client against a bus that has said `answer` (and hung up when `hangUp`).
Exchanged runAgainst(const std::string& answer, bool hangUp = false,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(30),
                     const BusMethodCall& call = openCall({"talvora://x/library"})) {
  // The client gets pair[0]; pair[1] plays the bus.
  int pair[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  // Sent before the client runs, on the same thread, so the answer has to fit into the socket's
  // buffer; otherwise this send would block for good.
  EXPECT_EQ(::send(pair[1], answer.data(), answer.size(), 0), static_cast<ssize_t>(answer.size()));
  // Closes only the bus's sending direction: the client reads the answer and then the end of the
  // stream, while what it writes still arrives and can be examined.
  if (hangUp) ::shutdown(pair[1], SHUT_WR);
  // The deadline is a point in time, not a duration. The default of 30 ms keeps the cases that are
  // meant to run out short.
  Exchanged run{callOverBusSocket(pair[0], call, std::chrono::steady_clock::now() + timeout), {}};
  ::close(pair[0]);
  char buffer[4096];
  // The client is done by now, so all it wrote is already in the buffer and there is nothing to
  // wait for.
  for (ssize_t n; (n = ::recv(pair[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) run.sent.append(buffer, n);
  ::close(pair[1]);
  return run;
}

// The messages of a byte stream, as GIO reads them.
std::vector<GDBusMessage*> messagesIn(std::string_view bytes) {
  // The caller owns the messages and has to unref each.
  std::vector<GDBusMessage*> messages;
  // The fixed part of a D-Bus message is 16 bytes long, and GIO needs it to tell how long the
  // whole is.
  while (bytes.size() >= 16) {
    const auto* data = reinterpret_cast<const guchar*>(bytes.data());
    const gssize size = g_dbus_message_bytes_needed(const_cast<guchar*>(data), 16, nullptr);
    // Stops at a broken or incomplete message; the bytes left over then fail the expectation at
    // the end.
    if (size <= 0 || static_cast<std::size_t>(size) > bytes.size()) break;
    GError* failure = nullptr;
    GDBusMessage* m =
        g_dbus_message_new_from_blob(const_cast<guchar*>(data), size, G_DBUS_CAPABILITY_FLAGS_NONE, &failure);
    EXPECT_NE(m, nullptr) << (failure ? failure->message : "");
    if (failure) g_error_free(failure);
    if (!m) break;
    messages.push_back(m);
    bytes.remove_prefix(size);
  }
  EXPECT_TRUE(bytes.empty()) << bytes.size() << " bytes left over";
  return messages;
}

TEST(BusSocketClient, AuthenticatesSaysHelloAndMakesTheCallGioReads) {
  const std::vector<std::string> urls = {"talvora://x/stories/a?b=1#c", "talvora://x/\xc3\xa9", ""};
  const Exchanged run = runAgainst(kOk + helloAnswer() + reply(3, 2), false, std::chrono::seconds(5), openCall(urls));
  EXPECT_EQ(run.result, BusCallResult::returned);

  // D-Bus authentication opens with a NUL byte. The length, 1 + 14 = 15, is spelled out because
  // the literal would otherwise count as empty.
  const std::string auth = std::string("\0AUTH EXTERNAL ", 15);
  ASSERT_EQ(run.sent.substr(0, auth.size()), auth);
  const std::size_t lineEnd = run.sent.find("\r\n");
  std::string uid;
  const std::string hex = run.sent.substr(auth.size(), lineEnd - auth.size());
  // EXTERNAL sends the user id as the hex codes of its decimal digits: 1000 travels as 31303030.
  // Two hex digits make one character again.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    uid += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  EXPECT_EQ(uid, std::to_string(::geteuid()));
  // BEGIN follows the AUTH line directly, with no other command between them. These 9 bytes are
  // the line end, the word and its own line end; the messages start right behind.
  ASSERT_EQ(run.sent.substr(lineEnd, 9), "\r\nBEGIN\r\n");

  const auto messages = messagesIn(std::string_view(run.sent).substr(lineEnd + 9));
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_STREQ(g_dbus_message_get_member(messages[0]), "Hello");
  EXPECT_STREQ(g_dbus_message_get_destination(messages[0]), "org.freedesktop.DBus");
  EXPECT_EQ(g_dbus_message_get_serial(messages[0]), 1u);

  GDBusMessage* call = messages[1];
  EXPECT_EQ(g_dbus_message_get_message_type(call), G_DBUS_MESSAGE_TYPE_METHOD_CALL);
  EXPECT_EQ(g_dbus_message_get_serial(call), 2u);
  // Tells the bus not to launch a service when nobody owns the name.
  EXPECT_EQ(g_dbus_message_get_flags(call), G_DBUS_MESSAGE_FLAGS_NO_AUTO_START);
  EXPECT_STREQ(g_dbus_message_get_destination(call), "dev.talvora.test");
  EXPECT_STREQ(g_dbus_message_get_path(call), "/dev/talvora/test");
  EXPECT_STREQ(g_dbus_message_get_interface(call), "org.freedesktop.Application");
  EXPECT_STREQ(g_dbus_message_get_member(call), "Open");
  EXPECT_STREQ(g_dbus_message_get_signature(call), "asa{sv}");
  gchar* body = g_variant_print(g_dbus_message_get_body(call), FALSE);
  // The empty URL stays in the list as an element of its own, and the dictionary keeps its type
  // although it is empty.
  EXPECT_STREQ(body, "(['talvora://x/stories/a?b=1#c', 'talvora://x/\xc3\xa9', ''], {})");
  g_free(body);
  for (auto* m : messages) g_object_unref(m);

  // Activate's body as GIO reads it.
  BusMethodCall activate = openCall({});
  activate.member = "Activate";
  activate.signature = "a{sv}";
  activate.body = marshalEmptyDictionary();
  const Exchanged activated = runAgainst(kOk + helloAnswer() + reply(3, 2), false, std::chrono::seconds(5), activate);
  EXPECT_EQ(activated.result, BusCallResult::returned);
  // The 7 skips "BEGIN" and its line end, so that the first message starts the view.
  const auto sent = messagesIn(std::string_view(activated.sent).substr(activated.sent.find("BEGIN\r\n") + 7));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_STREQ(g_dbus_message_get_member(sent[1]), "Activate");
  body = g_variant_print(g_dbus_message_get_body(sent[1]), FALSE);
  // The trailing comma is how GVariant prints a tuple of one element.
  EXPECT_STREQ(body, "({},)");
  g_free(body);
  for (auto* m : sent) g_object_unref(m);
}

TEST(BusSocketClient, TheAnswerDecidesWhatComesOfTheCall) {
  const auto big = G_DBUS_MESSAGE_BYTE_ORDER_BIG_ENDIAN;
  std::string truncated = kOk + helloAnswer() + reply(3, 2, g_variant_new("(s)", "a long enough answer"));
  // The header still promises the full length, so the message lacks its last 5 bytes. That is a
  // failure once the bus hangs up and a wait as long as it does not.
  truncated.resize(truncated.size() - 5);
  struct Case {
    const char* what;
    std::string answer;
    bool hangUp;
    BusCallResult result;
  };
  // An error reply counts as error only when it answers the call; the same kind of reply to Hello
  // is failed. REJECTED and ERROR give unauthenticated. A bus that stays but says nothing useful
  // gives timedOut, one that hangs up too early failed. In the bare OK case the bus hangs up as
  // well, but the answer is already there and counts.
  const Case cases[] = {
      {"a return", kOk + helloAnswer() + reply(3, 2), false, BusCallResult::returned},
      {"a return, big-endian", kOk + helloAnswer(big) + reply(3, 2, nullptr, big), false, BusCallResult::returned},
      {"a bare OK", "OK\r\n" + helloAnswer() + reply(3, 2), true, BusCallResult::returned},
      {"no owner", kOk + helloAnswer() + errorReply(3, 2, "org.freedesktop.DBus.Error.ServiceUnknown"), false,
       BusCallResult::error},
      {"Hello refused", kOk + errorReply(1, 1, "org.freedesktop.DBus.Error.AccessDenied"), false,
       BusCallResult::failed},
      {"EXTERNAL refused", "REJECTED DBUS_COOKIE_SHA1\r\n", false, BusCallResult::unauthenticated},
      {"an auth error", "ERROR\r\n", false, BusCallResult::unauthenticated},
      {"an unknown auth answer", "DATA\r\n", false, BusCallResult::failed},
      {"messages without OK", helloAnswer() + reply(3, 2), false, BusCallResult::failed},
      {"an endless auth line", std::string(5000, 'O'), false, BusCallResult::failed},
      {"silence", "", false, BusCallResult::timedOut},
      {"silence after OK", kOk, false, BusCallResult::timedOut},
      {"an answer to another call", kOk + helloAnswer() + reply(3, 9), false, BusCallResult::timedOut},
      {"hung up before the answer", kOk + helloAnswer(), true, BusCallResult::failed},
      {"hung up during auth", "OK 01", true, BusCallResult::failed},
      {"truncated and hung up", truncated, true, BusCallResult::failed},
      {"truncated", truncated, false, BusCallResult::timedOut},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runAgainst(c.answer, c.hangUp).result, c.result) << c.what;
  }
}

// The reply, spoilt at `at` with `bytes`.
std::string spoilt(std::string message, std::size_t at, std::string_view bytes) {
  // Overwrites as many bytes as it is given, so the length and all later offsets stay as they
  // were.
  message.replace(at, bytes.size(), bytes);
  return message;
}

// A signal with one header field of code 100 and the value `field` ("signature, value").
std::string signalWithField(const std::string& field) {
  // The code, 100, then the field's signature and value as the caller laid them out.
  std::string fields = "\x64" + field;
  // Little-endian, a signal, no flags, version 1, an empty body, serial 5. It names no path,
  // interface or member, which the frame reader does not ask for.
  std::string m("l\x04\x00\x01\0\0\0\0\x05\0\0\0", 12);
  // The length of the fields in little-endian order, without the padding that follows.
  for (int i = 0; i < 4; ++i) m += static_cast<char>((fields.size() >> (8 * i)) & 0xFF);
  m += fields;
  // The header is padded to a multiple of 8. With 20 nested variants the fields take 1 + 60 + 4 =
  // 65 bytes, so 16 + 65 = 81 grows to 88.
  m.resize((m.size() + 7) / 8 * 8, '\0');
  return m;
}

// Each level is the signature "v" in three bytes (length, letter, NUL), and its value is the next
// level; the innermost holds a single byte, 7. Nothing in it needs alignment, so depth 2 is simply
// 3 + 3 + 4 = 10 bytes.
std::string nestedVariants(int depth) {
  std::string v;
  for (int i = 0; i < depth; ++i) v += std::string("\x01v\0", 3);
  return v + std::string("\x01y\0\x07", 4);
}

TEST(BusSocketClient, AMalformedOrOversizedAnswerIsAFailureNotAWait) {
  const std::string good = reply(3, 2, g_variant_new("(s)", "x"));
  ASSERT_EQ(readBusMessageFrame(good).status, BusMessageFrame::Status::complete);
  ASSERT_EQ(readBusMessageFrame(good).length, good.size());
  ASSERT_EQ(readBusMessageFrame(good).replySerial, 2u);
  // Fields of this reply, from 16: the signature (8 'g'), padding at 23, the reply serial (5 'u').
  ASSERT_EQ(good.substr(16, 4), std::string("\x08\x01g\0", 4));
  ASSERT_EQ(good.substr(23, 5), std::string("\0\x05\x01u\0", 5));
  std::string noReplySerial = good;
  // Byte 24 is the code of the reply serial field; its type and value stay valid, so the only
  // thing wrong is that a reply no longer says what it answers.
  noReplySerial[24] = 10;                                                             // an unknown field of type u
  const std::string oversized = spoilt(good, 4, std::string("\x00\x00\x20\x00", 4));  // a 2 MiB body
  // Cuts the fields to 4 bytes, while the first field alone takes 7: its code, three bytes of
  // signature and three of value.
  const std::string fieldsCutShort = spoilt(good, 12, std::string("\x04\x00\x00\x00", 4));
  // Twenty levels are still accepted and the 70 below are not, so it is the depth that is refused
  // and not the nesting.
  EXPECT_EQ(readBusMessageFrame(signalWithField(nestedVariants(20))).status, BusMessageFrame::Status::complete);
  // Each case spoils one thing in a reply that is otherwise good, or nests too deep. In the
  // unknown type case the field code is unknown too: even a field to be skipped needs a type the
  // reader can measure. Bytes that include a NUL come with a length, as a literal would end there.
  const struct {
    const char* what;
    std::string message;
  } cases[] = {
      {"byte order", spoilt(good, 0, "x")},
      {"version", spoilt(good, 3, "\x02")},
      {"type 0", spoilt(good, 1, std::string(1, '\0'))},
      {"serial 0", spoilt(good, 8, std::string(4, '\0'))},
      {"reply serial 0", spoilt(good, 28, std::string(4, '\0'))},
      {"reply serial of type s", spoilt(good, 26, "s")},
      {"no reply serial", noReplySerial},
      {"field code 0", spoilt(good, 24, std::string(1, '\0'))},
      {"signature of two types", spoilt(good, 25, "\x02")},
      {"unknown type code", spoilt(good, 24, "\x0a\x01Z")},
      {"padding not NUL", spoilt(good, 23, "\x01")},
      {"oversized", oversized},
      {"fields cut short", fieldsCutShort},
      {"variants nested too deep", signalWithField(nestedVariants(70))},
      {"a huge fields array", spoilt(good, 12, std::string("\x00\x00\x00\x10", 4))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readBusMessageFrame(c.message).status, BusMessageFrame::Status::malformed) << c.what;
    // Not a wait for more bytes: the client gives up at once, though the bus stays.
    EXPECT_EQ(runAgainst(kOk + helloAnswer() + c.message, false, std::chrono::seconds(10)).result,
              BusCallResult::failed)
        << c.what;
  }
  // The first 16 bytes say how long a message is; an oversized one is refused before its body.
  EXPECT_EQ(readBusMessageFrame(oversized.substr(0, 16)).status, BusMessageFrame::Status::malformed);
  // With the limit raised to 4 MiB the same header is merely unfinished, which shows that the size
  // alone was refused above.
  EXPECT_EQ(readBusMessageFrame(oversized, 4u << 20).status, BusMessageFrame::Status::incomplete);

  // Every prefix of a good stream waits for more; the stream handed over in single bytes
  // gives the answer once it is all there.
  const std::string stream = kOk + helloAnswer() + errorReply(4, 2, "org.freedesktop.DBus.Error.NameHasNoOwner");
  const auto feed = [](BusExchange& exchange, std::string_view bytes) {
    exchange.sent(exchange.output().size());  // as if the socket took it all
    return exchange.receive(bytes);
  };
  // The cuts run from nothing to all but the last byte. The empty receive after each shows that a
  // call without new bytes does not bring about a result.
  for (std::size_t cut = 0; cut < stream.size(); ++cut) {
    BusExchange exchange(openCall({"u"}), 1000);
    EXPECT_FALSE(feed(exchange, std::string_view(stream).substr(0, cut))) << cut;
    EXPECT_FALSE(feed(exchange, {})) << cut;
  }
  BusExchange exchange(openCall({"u"}), 1000);
  // Leaves out the last byte, which the next line delivers; only then may the error reply be
  // reported.
  for (std::size_t i = 0; i + 1 < stream.size(); ++i) ASSERT_FALSE(feed(exchange, stream.substr(i, 1))) << i;
  EXPECT_EQ(feed(exchange, stream.substr(stream.size() - 1)), BusCallResult::error);
}

TEST(BusSocketClient, UnreachableAlternativesArePassedOver) {
  const BusMethodCall call = openCall({"u"});
  const auto ms = std::chrono::milliseconds(500);
  EXPECT_EQ(callOverBusSockets({}, call, ms), BusCallResult::failed);
  // A path that does not exist, an abstract name nobody listens on, a path of 200 characters,
  // longer than a Unix socket address holds, an empty path, and a transport the client does not
  // speak. With none left to try, the result is failed, not timedOut.
  EXPECT_EQ(callOverBusSockets({{Kind::path, "/nonexistent/talvora/bus"},
                                {Kind::abstract, "/talvora/no/such/bus"},
                                {Kind::path, std::string(200, 'p')},
                                {Kind::path, ""},
                                {Kind::other, "tcp"}},
                               call, ms),
            BusCallResult::failed);
}

}  // namespace
}  // namespace talvora::platform::desktop
