#pragma once
// The GStreamer engine against two devservers on loopback ports: the API's origin (with a
// redirect to the other, and an answer that is no media) and a foreign one. The loop runs on
// the real clock: GStreamer plays in real time.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "platform/http/curl_engine.hpp"
#include "platform/http/http_client.hpp"
#include "platform/media/gst_media_engine.hpp"
#include "tools/devserver/dev_server.hpp"

namespace talvora::platform::media::testing {

class GstMediaDevServer : public ::testing::Test {
 protected:
  void SetUp() override {
    api.start();
    foreign.start();
    api.routes().add("GET", "/media/moved/{name}", [this](tools::devserver::DevRequest&) {
      auto reply = tools::devserver::DevReply::text(302, "", "");
      reply.headers.emplace_back("Location", foreign.baseUrl() + "/media/voice/moved.wav");
      return reply;
    });
    api.routes().add("GET", "/media/netpath/{name}", [this](tools::devserver::DevRequest&) {
      auto reply = tools::devserver::DevReply::text(302, "", "");
      // "//host:port/...": another host, reached with this scheme.
      reply.headers.emplace_back("Location", foreign.baseUrl().substr(5) + "/media/voice/netpath.wav");
      return reply;
    });
    api.routes().add("GET", "/media/garbage/{name}", [](tools::devserver::DevRequest&) {
      return tools::devserver::DevReply::text(200, "audio/wav", std::string(4096, 'x'));
    });
    http = std::make_shared<http::HttpClient>(std::make_shared<http::CurlEngine>(), http::HttpClientConfig{});
  }

  // libraryDirectory: where GStreamer is opened from (empty: where the system has it).
  std::shared_ptr<GstMediaEngine> makeEngine(async::Executor ex, std::string libraryDirectory = {}) {
    return std::make_shared<GstMediaEngine>(ex, http,
                                            GstMediaEngineOptions{.apiBaseUrl = api.baseUrl(),
                                                                  .audioSink = "fakesink sync=true",
                                                                  .libraryDirectory = std::move(libraryDirectory)});
  }

  // Runs the loop on the real clock until done() or the limit, waking for each handler: the
  // held work keeps an idle context waiting instead of returning at once.
  template <class Pred>
  bool pump(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto work = boost::asio::make_work_guard(io);
    const auto end = std::chrono::steady_clock::now() + limit;
    io.restart();
    while (!done() && std::chrono::steady_clock::now() < end) io.run_one_for(std::chrono::milliseconds(10));
    return done();
  }

  struct Line {
    std::string url;
    std::optional<std::string> authorization;
  };

  // Plays the lines at once, each on an engine of its own, to their ends (or failures); the
  // number of end reports of each within a while after the last.
  std::vector<int> playLines(const std::vector<Line>& lines, const std::string& libraryDirectory = {}) {
    std::vector<std::shared_ptr<GstMediaEngine>> engines;
    std::vector<std::shared_ptr<MediaItem>> items;
    std::vector<std::shared_ptr<MediaPlayer>> players;
    std::vector<int> ended(lines.size(), 0);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      auto engine = makeEngine(io.get_executor(), libraryDirectory);
      auto item = engine->makeItem(lines[i].url, lines[i].authorization);
      auto player = engine->makePlayer(item);
      engine->addEndObserver(item, [&ended, i] { ++ended[i]; });
      player->setVolume(1.0f);
      player->playImmediatelyAtRate(1.0f);
      engines.push_back(std::move(engine));
      items.push_back(std::move(item));
      players.push_back(std::move(player));
    }
    pump([&] { return std::find(ended.begin(), ended.end(), 0) == ended.end(); });
    pump([] { return false; }, std::chrono::milliseconds(300));
    return ended;
  }

  int playLine(const std::string& url, std::optional<std::string> authorization, std::string libraryDirectory = {}) {
    return playLines({{url, std::move(authorization)}}, libraryDirectory).front();
  }

  // Plays the item at rate to its end, then from the start again at 1; whether each play
  // ended it once.
  bool endsAgainAfterAReplay(MediaEngine& engine, const std::shared_ptr<MediaItem>& item, float rate = 1.0f) {
    auto player = engine.makePlayer(item);
    int ended = 0;
    const auto token = engine.addEndObserver(item, [&] { ++ended; });
    player->playImmediatelyAtRate(rate);
    const bool first = pump([&] { return ended == 1; });
    player->seekToZero();
    player->playImmediatelyAtRate(1.0f);
    const bool second = first && pump([&] { return ended == 2; });
    engine.removeEndObserver(token);
    return second;
  }

  std::optional<std::string> authorizationSeenFor(tools::devserver::DevServer& server, const std::string& path) {
    for (const auto& r : server.captured()) {
      if (r.path == path) return r.header("Authorization").value_or("<none>");
    }
    return std::nullopt;
  }

  boost::asio::io_context io;
  tools::devserver::DevServer api;
  tools::devserver::DevServer foreign;
  std::shared_ptr<http::HttpClient> http;
};

}  // namespace talvora::platform::media::testing
