// The HTTP client over real libcurl through a TLS reverse proxy speaking HTTP/2 (nginx,
// with a private authority made here) in front of the devserver, while the proxy reloads
// its configuration over and over: every exchange ends with its answer.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/async/async.hpp"
#include "platform/http/http.hpp"
#include "tests/integration/loopback.hpp"
#include "tools/devserver/dev_server.hpp"

namespace talvora::integration {
namespace {

namespace fs = std::filesystem;
namespace async = platform::async;
using namespace platform::http;
using tools::devserver::DevReply;
using tools::devserver::DevRequest;
using tools::devserver::DevServer;

// Runs a real nginx as a TLS and HTTP/2 front for a local test server and posts through it while a
// second thread keeps reloading its configuration. The test looks for the programs it needs and
// skips when one is missing; FrontProxy then makes certificates, writes the configuration and
// starts the daemon inside a scratch folder. postMany counts failed posts instead of stopping at
// one. The atomic flag `enough` ties the two loops together: posting goes on until enough reloads
// have succeeded, and only then is the reloading thread told to stop.
std::optional<fs::path> program(const std::string& name) {
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/usr/local/sbin", "/usr/local/bin"}) {
    const fs::path p = fs::path(dir) / name;
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return std::nullopt;
}

// The braces group the whole command, so the redirection silences every part of an && chain and
// not just its last one. The result is the raw status of std::system, which callers compare with 0
// only.
int run(const std::string& command) { return std::system(("{ " + command + "; } >/dev/null 2>&1").c_str()); }

// sin_port stays 0 from the value initialisation, which makes the kernel choose a port at bind;
// getsockname then reads the choice back, in network byte order.
std::uint16_t freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

// The proxy in a folder of its own, with a certificate for localhost from an authority made
// for the test; stopped when it goes.
class FrontProxy {
 public:
  // dir must exist already, because the shell command starts by changing into it. port_ is chosen
  // in the initialiser list, before the body writes it into the configuration.
  FrontProxy(const fs::path& dir, const fs::path& nginx, std::uint16_t backend)
      : dir_(dir), nginx_(nginx), port_(freePort()) {
    const std::string d = dir.string();
    // The steps depend on each other: the self-signed authority comes first, then the server's key
    // and request, then the extension file, then the signing. && stops at the first failure and
    // leaves ok_ false. The subjectAltName must match the host in baseUrl(), since that is the
    // name a verifying client compares.
    ok_ = run("cd '" + d +
              "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 1 -subj '/CN=Talvora "
              "test authority' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign"
              " && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=localhost"
              " && printf 'subjectAltName=DNS:localhost\\nextendedKeyUsage=serverAuth\\n' > ext.cnf"
              " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem"
              " -days 1 -extfile ext.cnf") == 0;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before nginx reads it. Logs, pid file and temp paths all point into dir, which lets nginx
    // run without rights to its system folders. Clients are offered HTTP/2, while the backend is
    // spoken to in HTTP/1.1.
    std::ofstream(dir / "nginx.conf") << "worker_processes 2;\npid " << d << "/nginx.pid;\nerror_log " << d
                                      << "/error.log;\ndaemon on;\n"
                                      << "events { worker_connections 256; }\nhttp {\n  access_log " << d
                                      << "/access.log;\n"
                                      << "  client_body_temp_path " << d << "/body;\n  proxy_temp_path " << d
                                      << "/proxy;\n"
                                      << "  fastcgi_temp_path " << d << "/fcgi;\n  uwsgi_temp_path " << d
                                      << "/uwsgi;\n  scgi_temp_path " << d
                                      << "/scgi;\n  server {\n    listen 127.0.0.1:" << port_
                                      << " ssl http2;\n    ssl_certificate " << d
                                      << "/server.pem;\n    ssl_certificate_key " << d
                                      << "/server.key;\n    ssl_protocols TLSv1.3;\n"
                                      << "    location / { proxy_pass http://127.0.0.1:" << backend
                                      << "; proxy_http_version 1.1; proxy_buffering off; }\n  }\n}\n";
    // An empty signal starts the server. After a certificate failure the start is skipped, and the
    // destructor then has nothing to stop.
    ok_ = ok_ && run(command("")) == 0;
  }
  // Waits at most 100 times 50 ms, five seconds in all. The wait matters because the test deletes
  // the folder right afterwards.
  ~FrontProxy() {
    if (!ok_) return;
    run(command("-s stop"));
    // The signal returns at once; the master removes its pid file as it leaves.
    for (int i = 0; i < 100 && fs::exists(dir_ / "nginx.pid"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  bool ok() const { return ok_; }
  // True means that the signal reached the running master; the new workers may still be starting
  // at that point.
  bool reload() const { return run(command("-s reload")) == 0; }
  std::string baseUrl() const { return "https://localhost:" + std::to_string(port_); }
  fs::path authority() const { return dir_ / "ca.pem"; }
  // The requests the proxy logged with their protocol.
  std::string accessLog() const {
    std::ifstream in(dir_ / "access.log");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  // Start, reload and stop share the same configuration and prefix, because nginx finds the
  // running master through the pid file named there.
  std::string command(const std::string& signal) const {
    return "'" + nginx_.string() + "' -c '" + (dir_ / "nginx.conf").string() + "' -p '" + dir_.string() + "/' " +
           signal;
  }
  fs::path dir_;
  fs::path nginx_;
  std::uint16_t port_;
  bool ok_ = false;
};

// Posts one after another, at least count of them and until enough is set; how many failed.
async::Task<int> postMany(HttpClient& client, int count, const std::atomic<bool>& enough, int& sent,
                          std::string& firstFailure) {
  int failed = 0;
  // The caller's `sent` is the loop counter itself, so it holds the number of posts when the loop
  // ends. With count 1 and enough already true exactly one post goes out; with 600 and enough
  // still false the loop passes 600 and goes on until the flag is set.
  for (sent = 0; sent < count || !enough; ++sent) {
    HttpRequest r;
    r.method = HttpMethod::Post;
    r.url = "/api/v1/echo";
    r.body = "{\"n\":" + std::to_string(sent) + "}";
    try {
      auto response = co_await client.send(std::move(r));
      const std::string body = co_await response.readBody();
      // A wrong answer is thrown inside the try, so it is counted and reported the same way as a
      // transport error.
      if (response.status() != 200 || body != "{\"ok\":true}")
        throw std::runtime_error("status " + std::to_string(response.status()));
    } catch (const std::exception& e) {
      if (failed++ == 0) firstFailure = e.what();
    }
  }
  co_return failed;
}

TEST(FrontProxyReload, EveryPostEndsWithItsAnswerWhileTheProxyReloads) {
  const auto nginx = program("nginx");
  if (!nginx || !program("openssl")) GTEST_SKIP() << "no nginx or openssl";
  const fs::path dir = fs::temp_directory_path() / ("talvora-front-proxy-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  DevServer server;
  server.routes().add("POST", "/api/v1/echo", [](DevRequest&) { return DevReply::json(200, "{\"ok\":true}"); });
  server.start();
  {
    // The inner scope ends the proxy, and with it nginx, before the folder is removed below.
    FrontProxy proxy(dir, *nginx, server.port());
    ASSERT_TRUE(proxy.ok()) << "the proxy did not start";
    ::setenv("CURL_CA_BUNDLE", proxy.authority().c_str(), 1);
    auto engine = std::make_shared<CurlEngine>();
    HttpClientConfig config;
    config.baseUrl = proxy.baseUrl();
    HttpClient client(engine, config);
    // Up before the reloads: the proxy answers.
    const std::atomic<bool> atOnce{true};
    std::string why;
    int sent = 0;
    // A broken setup ends the test here with its reason, while no thread is running yet.
    ASSERT_EQ(runReal(postMany(client, 1, atOnce, sent, why)), 0) << why;

    constexpr int kPosts = 600, kReloads = 40;
    std::atomic<bool> enough{false};
    std::atomic<bool> done{false};
    int reloads = 0;
    // `reloads` is a plain int written by this thread alone and read only after the join. No fatal
    // assertion may stand before that join: returning with a joinable std::thread ends the
    // process.
    std::thread reloading([&] {
      while (!done) {
        // Only successful reloads count. The fortieth sets the flag, but reloading continues until
        // the posts are finished, so the total can pass 40.
        if (proxy.reload() && ++reloads >= kReloads) enough = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    const int failed = runReal(postMany(client, kPosts, enough, sent, why));
    done = true;
    reloading.join();
    ::unsetenv("CURL_CA_BUNDLE");
    const std::string log = proxy.accessLog();
    std::size_t overHttp2 = 0;
    for (std::size_t at = log.find("HTTP/2.0"); at != std::string::npos; at = log.find("HTTP/2.0", at + 1)) ++overHttp2;
    std::printf("%d of %d posts failed over %d reloads; the proxy logged %zu requests over HTTP/2\n", failed, sent,
                reloads, overHttp2);
    EXPECT_EQ(failed, 0) << why;
    EXPECT_GE(reloads, kReloads);
    // At least, not exactly: the log also holds the first single post, which `sent` no longer
    // counts because postMany starts it again from 0.
    EXPECT_GE(overHttp2, static_cast<std::size_t>(sent));
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

}  // namespace
}  // namespace talvora::integration
