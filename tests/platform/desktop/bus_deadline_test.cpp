// The start's look for a running instance against buses that never let it finish: it
// gives up at its deadline.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/application_service.hpp"
#include "platform/desktop/session_bus.hpp"

namespace talvora::platform::desktop {
namespace {

// A bus on a Unix socket of its own that answers EXTERNAL authentication with `refusal`
// (when there is one) and nothing else, ever.
class StalledBus {
 public:
  explicit StalledBus(std::string refusal) : refusal_(std::move(refusal)) {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvora-bus-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    const std::string path = (dir_ / "bus").string();
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    std::strncpy(where.sun_path, path.c_str(), sizeof where.sun_path - 1);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(listener_, 8) != 0) {
      throw std::runtime_error("cannot listen on " + path);
    }
    if (::pipe(stop_) != 0) throw std::runtime_error("pipe failed");
    thread_ = std::thread([this] { serve(); });
  }
  ~StalledBus() {
    ::close(stop_[1]);
    thread_.join();
    ::close(stop_[0]);
    ::close(listener_);
    std::filesystem::remove_all(dir_);
  }

  std::string address() const { return "unix:path=" + (dir_ / "bus").string(); }
  int connections() const { return connections_; }

 private:
  void serve() {
    std::vector<int> clients;
    std::vector<std::string> input;
    for (;;) {
      std::vector<pollfd> fds{{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (int c : clients) fds.push_back({c, POLLIN, 0});
      ::poll(fds.data(), fds.size(), -1);
      if (fds[0].revents) break;
      if (fds[1].revents & POLLIN) {
        clients.push_back(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
        input.emplace_back();
        ++connections_;
      }
      // Only the clients this poll watched: one accepted just now has no entry yet.
      for (std::size_t i = 0; i + 2 < fds.size(); ++i) {
        if (!(fds[i + 2].revents & (POLLIN | POLLHUP))) continue;
        char buffer[512];
        const ssize_t n = ::recv(clients[i], buffer, sizeof buffer, 0);
        if (n <= 0) {
          // Gone: poll skips a negative descriptor, so a hung-up client is not polled again.
          ::close(clients[i]);
          clients[i] = -1;
          continue;
        }
        input[i].append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = input[i].find("\r\n")) != std::string::npos; input[i].erase(0, end + 2)) {
          if (!refusal_.empty() && input[i].find("AUTH EXTERNAL") < end) {
            ::send(clients[i], refusal_.data(), refusal_.size(), MSG_NOSIGNAL);
          }
        }
      }
    }
    for (int c : clients) {
      if (c >= 0) ::close(c);
    }
  }

  const std::string refusal_;
  std::filesystem::path dir_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// A bus that lets a client in at once, answers its Hello only after `helloAfter` and never
// answers anything else: a start that reaches it spends most of its deadline getting in.
class SlowHelloBus {
 public:
  explicit SlowHelloBus(std::chrono::milliseconds helloAfter) : helloAfter_(helloAfter) {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvora-bus-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    std::promise<void> ready;
    thread_ = std::thread([this, &ready] {
      g_main_context_push_thread_default(context_);
      gchar* guid = g_dbus_generate_guid();
      server_ = g_dbus_server_new_sync(address().c_str(), G_DBUS_SERVER_FLAGS_NONE, guid, nullptr, nullptr, nullptr);
      g_free(guid);
      if (server_) {
        g_signal_connect(server_, "new-connection", G_CALLBACK(&SlowHelloBus::onConnection), this);
        g_dbus_server_start(server_);
      }
      ready.set_value();
      g_main_loop_run(loop_);
      if (server_) {
        g_dbus_server_stop(server_);
        g_object_unref(server_);
      }
      for (GDBusConnection* c : connections_) {
        g_dbus_connection_close_sync(c, nullptr, nullptr);
        g_object_unref(c);
      }
      g_main_context_pop_thread_default(context_);
    });
    ready.get_future().wait();
    if (!server_) throw std::runtime_error("cannot serve a bus at " + address());
  }
  ~SlowHelloBus() {
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    std::filesystem::remove_all(dir_);
  }

  std::string address() const { return "unix:path=" + (dir_ / "bus").string(); }
  int hellos() const { return hellos_; }
  int calls() const { return calls_; }

 private:
  struct Reply {
    GDBusConnection* connection;
    GDBusMessage* message;
  };

  static gboolean onConnection(GDBusServer*, GDBusConnection* connection, gpointer data) {
    auto* self = static_cast<SlowHelloBus*>(data);
    self->connections_.push_back(G_DBUS_CONNECTION(g_object_ref(connection)));
    g_dbus_connection_add_filter(connection, &SlowHelloBus::onMessage, self, nullptr);
    return TRUE;
  }

  // On GIO's worker thread: every message in is dropped; a Hello is answered later, from the
  // bus's own context.
  static GDBusMessage* onMessage(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer data) {
    if (!incoming) return message;
    auto* self = static_cast<SlowHelloBus*>(data);
    if (g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      if (g_strcmp0(g_dbus_message_get_member(message), "Hello") == 0) {
        ++self->hellos_;
        GDBusMessage* reply = g_dbus_message_new_method_reply(message);
        g_dbus_message_set_body(reply, g_variant_new("(s)", ":1.1"));
        auto* pending = new Reply{G_DBUS_CONNECTION(g_object_ref(connection)), reply};
        GSource* later = g_timeout_source_new(static_cast<guint>(self->helloAfter_.count()));
        g_source_set_callback(
            later,
            [](gpointer p) -> gboolean {
              auto* r = static_cast<Reply*>(p);
              g_dbus_connection_send_message(r->connection, r->message, G_DBUS_SEND_MESSAGE_FLAGS_PRESERVE_SERIAL,
                                             nullptr, nullptr);
              return G_SOURCE_REMOVE;
            },
            pending,
            [](gpointer p) {
              auto* r = static_cast<Reply*>(p);
              g_object_unref(r->message);
              g_object_unref(r->connection);
              delete r;
            });
        g_source_attach(later, self->context_);
        g_source_unref(later);
      } else {
        ++self->calls_;
      }
    }
    g_object_unref(message);
    return nullptr;
  }

  const std::chrono::milliseconds helloAfter_;
  std::filesystem::path dir_;
  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  GDBusServer* server_ = nullptr;
  std::vector<GDBusConnection*> connections_;  // the bus's thread's
  std::atomic<int> hellos_{0}, calls_{0};
  std::thread thread_;
};

// What the look found; one that does not come back ends the run (its thread cannot be
// stopped).
RunningInstance lookWithin(const std::function<RunningInstance()>& look) {
  std::packaged_task<RunningInstance()> task(look);
  auto result = task.get_future();
  std::thread(std::move(task)).detach();
  if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    std::fprintf(stderr, "the look for a running instance did not come back\n");
    std::_Exit(1);
  }
  return result.get();
}

constexpr auto kShort = std::chrono::milliseconds(300);
const std::string kId = "dev.talvora.test.stalled";

TEST(BusDeadline, ABusThatRefusesExternalAndThenFallsSilentGetsNoAnswer) {
  // GIO tries the mechanism it is offered and waits for the bus's next word.
  StalledBus bus("REJECTED DBUS_COOKIE_SHA1\r\n");
  EXPECT_EQ(lookWithin([&] { return handToRunningInstanceAt(bus.address(), kId, {"talvora://x/library"}, kShort); }),
            RunningInstance::noAnswer);
  EXPECT_EQ(bus.connections(), 1);
}

TEST(BusDeadline, ABusThatTakesTheConnectionAndNeverAnswersGetsNoAnswer) {
  StalledBus bus("");
  EXPECT_EQ(lookWithin([&] { return handToRunningInstanceAt(bus.address(), kId, {}, kShort); }),
            RunningInstance::noAnswer);
  // Of several alternatives, the first that takes the connection holds the look to its end.
  const std::string twoWays = bus.address() + ";tcp:host=127.0.0.1,port=1";
  EXPECT_EQ(lookWithin([&] { return handToRunningInstanceAt(twoWays, kId, {"talvora://x/a"}, kShort); }),
            RunningInstance::noAnswer);
  EXPECT_EQ(bus.connections(), 2);

  bool timedOut = false;
  std::string why;
  EXPECT_EQ(connectBus(bus.address(), &why, kShort, &timedOut), nullptr);
  EXPECT_TRUE(timedOut) << why;
}

TEST(BusDeadline, TheTimeSpentGettingInComesOffTheCallsTime) {
  constexpr auto kDeadline = std::chrono::milliseconds(2000);
  SlowHelloBus bus(std::chrono::milliseconds(1500));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(lookWithin([&] { return handToRunningInstanceAt(bus.address(), kId, {"talvora://x/a"}, kDeadline); }),
            RunningInstance::noAnswer);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(bus.hellos(), 1);
  EXPECT_EQ(bus.calls(), 1);  // it got in and asked, and waited only what was left
  EXPECT_GE(took, kDeadline - std::chrono::milliseconds(50));
  EXPECT_LT(took, kDeadline + std::chrono::milliseconds(500))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

}  // namespace
}  // namespace talvora::platform::desktop
