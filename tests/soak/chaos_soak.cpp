/*
 * Plays a long run of turns against a development backend through a fault-injecting proxy, while a
 * separate client process is killed, starved of disk space and met with refusals, then checks that
 * no accepted turn was lost or played twice. The client is driven by text lines: a command goes
 * in, event lines come back until the answer, and the answer is parsed into flags. Those flags are
 * checked against the client's own database file, read directly by SQL. The texts sent, the texts
 * accepted and the refusal codes build up during the turns, and the final judgement compares them
 * with the backend's transcript. Faults and scripted replies must be off before the last restarts,
 * so that the closing comparison sees a settled state.
 */
#include "tests/soak/chaos_soak.hpp"

#include <sqlite3.h>
#include <sys/mount.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "core/database/database_location.hpp"
#include "tests/integration/fault_proxy.hpp"
#include "tests/platform/sql/sqlite_files.hpp"
#include "tests/soak/child_process.hpp"
#include "tools/devserver/dev_server.hpp"

namespace talvora::soak {

namespace {

using integration::FaultPlan;
using namespace std::chrono_literals;

// The SQL in rows() and the path below spell this id out again, so the three change together.
constexpr const char* kSession = "sess-harbour";
constexpr const char* kTurnPath = "/api/v1/sessions/sess-harbour/messages";
constexpr auto kAnswerLimit = 90s;  // a parked turn's back-off and a load's retried reads fit well inside

// What the client reports after a command: "<verb> [0|1] pending=.. inflight=.. error=.. loadFailed=..".
struct Flags {
  // Set by a bare "1" after the verb; an answer without that digit leaves it false.
  bool ok = false;
  bool pending = false;
  bool inflight = false;
  bool loadFailed = false;
  // "-" means no error; callers compare with it before they record a refusal and dismiss it.
  std::string error = "-";
};

// Unknown tokens are skipped and missing ones keep their defaults. "sent 0 pending=1 inflight=0
// error=- loadFailed=0" gives pending true, the other flags false and the error "-".
Flags parseFlags(const std::string& line) {
  Flags f;
  std::istringstream in(line);
  std::string token;
  in >> token;  // the verb
  while (in >> token) {
    if (token == "1") f.ok = true;
    if (token == "pending=1") f.pending = true;
    if (token == "inflight=1") f.inflight = true;
    // Offline: the load fell back on the device's copy; the player loads again.
    if (token == "loadFailed=1" || token == "offline=1") f.loadFailed = true;
    // A token ends at white space, so an error code must be a single word to arrive whole.
    if (token.rfind("error=", 0) == 0) f.error = token.substr(6);
  }
  return f;
}

// Every row the query gives, each column as text; read behind the client's back.
std::vector<std::vector<std::string>> query(const std::filesystem::path& file, const char* sql) {
  // A file that does not open gives no rows. A statement that does not compile gives one row with
  // one column, the error message: checkIntegrity() then reports it as its verdict, and rows()
  // drops it for its column count.
  std::vector<std::vector<std::string>> out;
  sqlite3* db = nullptr;
  // Without the create flag a missing file is an error, not a new empty database. Write access
  // lets SQLite roll back a journal that a killed client left behind.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    // The client may be running and hold a lock; wait up to five seconds for it.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        auto& row = out.emplace_back();
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
          // SQL NULL comes back as a null pointer and is stored as an empty string.
          const auto* text = sqlite3_column_text(statement, i);
          row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
      }
    } else {
      out.push_back({sqlite3_errmsg(db)});
    }
    sqlite3_finalize(statement);
  }
  // Outside the success branch because SQLite can hand out a handle even when opening fails, and
  // that handle must be closed too.
  sqlite3_close(db);
  return out;
}

// One outbox row of the client's database. The content comes out of the JSON payload and stays
// empty when that cannot be parsed.
struct Row {
  std::string content;
  std::string state;
  std::string lastError;
};

// What happens to the child or the backend during one turn, and when.
struct Action {
  enum class Kind { None, Kill, RestartBackend } kind = Kind::None;
  // The report line it waits for ("" for at once after the command), then a pause.
  std::string after;
  // Slept once the awaited line has been seen, before the kill or restart, so that the blow lands
  // at varying points of the exchange.
  std::chrono::microseconds pause{0};
};

// One soak from start to report. Turns are identified by their text, so each text sent has to be
// different; the turn's number sees to that.
class Soak {
 public:
  // The two generators get different seeds so that their sequences differ. The mount has to come
  // before the first client starts, or the database would be created underneath it and hidden.
  explicit Soak(const SoakOptions& options) : options_(options), random_(options.seed), plans_(options.seed + 1) {
    // The app's files on a small file system of their own, when one may be mounted here,
    // so that a full disk is a real one; otherwise the client fills its database itself.
    if (options_.fullDiskEvery > 0 && options_.tmpfsWhenAllowed &&
        ::mount("tmpfs", appSupport_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=32m") == 0) {
      // Decides from here on how the disk is filled and emptied, and whether the destructor has
      // something to unmount.
      smallDisk_ = true;
    }
    report_.fullDiskOnTmpfs = smallDisk_;
  }
  // The client goes first, since it has files open on the mount. The temporary directory is a
  // member and is removed after this body, when the mount has been detached from it.
  ~Soak() {
    client_.reset();
    if (smallDisk_) ::umount2(appSupport_.path().c_str(), MNT_DETACH);
  }
  Soak(const Soak&) = delete;
  Soak& operator=(const Soak&) = delete;

  SoakReport run() {
    const auto started = std::chrono::steady_clock::now();
    server_.start();
    {
      std::lock_guard lock(server_.world().mutex);
      // The world may come with turns already played; serverTranscript() subtracts them to count
      // the soak's own.
      seededTurns_ = server_.world().session(kSession)->turns;
    }
    proxy_ = std::make_unique<integration::FaultProxy>(server_.port());
    // The planner runs on the proxy's thread, which is why the flag it reads is atomic and
    // randomPlan() has a generator to itself.
    proxy_->setPlanner([this] { return faults_ ? randomPlan() : FaultPlan::pass(); });
    startClient();
    loadAndSettle();

    const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started); };
    // The turns get 85 percent of the time, the closing restarts and checks the rest: of 100
    // seconds, 85. The limit is tested between turns, so one that has begun runs to its end.
    const double budget = static_cast<double>(options_.maxSeconds) * 0.85;
    for (std::size_t i = 0; i < options_.turns && elapsed().count() < budget && !hung_; ++i) {
      const std::size_t every = options_.fullDiskEvery;
      // Puts the episodes in the middle of each stretch: with fullDiskEvery at 10 they fall on
      // turns 5, 15, 25 and so on.
      if (every > 0 && i % every == every / 2 && client_) {
        fullDiskEpisode(i);
      } else {
        playTurn(i);
      }
      report_.turns = i + 1;
    }
    if (report_.turns < options_.turns && !hung_) {
      problem("the time ran out after " + std::to_string(report_.turns) + " turns");
    }

    // From here new connections pass unharmed and no scripted reply is left over, so the loads
    // below meet a backend that answers normally.
    faults_ = false;
    server_.routes().clearScripts();
    std::vector<std::string> shown;
    Flags last;
    // What the second pass loads and dumps replaces the first's and is what gets judged. After a
    // hang there is no client to stop, and the first pass starts a new one.
    for (int restart = 0; restart < 2; ++restart) {
      stopClient();
      checkIntegrity("clean restart");
      startClient();
      last = load();
      shown = dump();
    }
    stopClient();
    checkIntegrity("end");
    // The client has been stopped by now, so the outbox rows read here can no longer change.
    judge(shown, last);

    const auto counts = proxy_->counts();
    report_.connections = counts.connections;
    report_.refusedConnections = counts.refused;
    report_.cutConnections = counts.cut;
    report_.slowedConnections = counts.slowed;
    report_.seconds = elapsed().count();
    return report_;
  }

 private:
  // Keeps the first 60 problems and drops later ones, so the count in figures() stops at 60.
  void problem(std::string what) {
    if (report_.problems.size() < 60) report_.problems.push_back(std::move(what));
  }

  // A number from 0 to n - 1. n must be at least 1, since 0 - 1 wraps round to the largest value.
  // Uses the main thread's generator, so the proxy's thread must not call it.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  // On the proxy's thread. The client keeps its connections for many exchanges, so most
  // are cut somewhere in their first 40000 answer bytes: at a random point of a random
  // exchange, head or body, plain or streamed. Some are slowed as well.
  FaultPlan randomPlan() {
    const auto roll = [this](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(plans_); };
    // Of 100 connections about 6 are refused. The next two rolls apply to the other 94: about 61
    // are cut and about 19 slowed, and one connection can be both.
    if (roll(100) < 6) return FaultPlan::refuse();
    FaultPlan plan = FaultPlan::pass();
    if (roll(100) < 65) plan = FaultPlan::cut(roll(40000), roll(2) == 1);
    if (roll(100) < 20) {
      // Pieces of 16 to 255 bytes, 1 to 3 milliseconds apart.
      plan.pieceBytes = 16 + roll(240);
      plan.pieceDelayMillis = 1 + static_cast<std::int64_t>(roll(3));
    }
    return plan;
  }

  std::filesystem::path databaseFile() const { return core::database::databaseFile(appSupport_.path()); }

  void startClient() {
    // The client is given the proxy's address, not the server's, so a backend restart leaves its
    // address as it was.
    std::vector<std::string> argv{options_.clientExecutable, appSupport_.path().string(), proxy_->baseUrl(), kSession};
    if (options_.plantLostRow) argv.emplace_back("--plant-lost-row");
    client_ = std::make_unique<ChildProcess>(argv);
    if (!awaitLine("ready")) problem("the client did not start");
  }

  void stopClient() {
    if (!client_) return;
    client_->writeLine("quit");
    if (client_->finish() != 0) problem("the client did not end cleanly");
    client_.reset();
  }

  // The order matters: the file is checked and its rows are read between the kill and the new
  // start, because the new client's load may send parked turns again and change those rows.
  void killClient() {
    if (!client_) return;  // it hung, and the turns have ended
    client_->kill();
    client_.reset();
    ++report_.kills;
    checkIntegrity("kill " + std::to_string(report_.kills));
    // A row on the file is a turn the client accepted, whatever becomes of it.
    for (const auto& [id, row] : rows()) {
      // Rows with unreadable content, or with a text the soak did not send, are left out.
      if (sent_.contains(row.content)) accepted_.insert(row.content);
    }
    startClient();
    loadAndSettle();
  }

  // The first line that starts with prefix; events before it are passed to onEvent.
  std::optional<std::string> awaitLine(const std::string& prefix,
                                       const std::function<bool(const std::string&)>& onEvent = {}) {
    // Gives nothing in three cases: the client ended, it stayed silent past the limit, or onEvent
    // returned true to stop the wait. The answer itself is not passed to onEvent, because the
    // prefix is tested first.
    while (client_) {
      const auto line = client_->readLine(kAnswerLimit);
      if (trace_) std::cerr << "< " << line.value_or("(nothing)") << "\n";
      if (!line) {
        if (client_->closed()) {
          problem("the client ended unasked");
          return std::nullopt;
        }
        // Its later lines would answer commands it has not reached: nothing it says is
        // judged after this, and no more turns are played.
        problem("the client hung waiting for \"" + prefix + "\" after " + std::to_string(report_.turns) + " turns");
        client_->kill();
        client_.reset();
        hung_ = true;
        return std::nullopt;
      }
      // Recorded as a problem, but reading goes on: the answer may still follow.
      if (line->rfind("crashed", 0) == 0) problem("the client failed: " + *line);
      if (line->rfind(prefix, 0) == 0) return line;
      if (onEvent && onEvent(*line)) return std::nullopt;
    }
    return std::nullopt;
  }

  // Nothing when there is no client, the line cannot be written or no answer comes. Callers then
  // leave the flags they hold as they are.
  std::optional<Flags> command(const std::string& line, const std::string& answer) {
    if (trace_) std::cerr << "> " << line << "\n";
    if (!client_ || !client_->writeLine(line)) return std::nullopt;
    const auto reply = awaitLine(answer);
    if (!reply) return std::nullopt;
    return parseFlags(*reply);
  }

  // Without an answer this returns default flags, which look like "nothing parked"; callers test
  // client_ before they rely on them. After twenty failed tries loadFailed is still set, and
  // callers skip the check of what is shown.
  Flags load() {
    Flags f;
    for (int attempt = 0; attempt < 20; ++attempt) {
      const auto loaded = command("load", "loaded");
      if (!loaded) return f;
      f = *loaded;
      if (!f.loadFailed) return f;
    }
    problem("the session did not load in twenty tries");
    return f;
  }

  // A parked turn is retried until it goes through, as a player would; some are left to a
  // load of the same controller instead, which sends them again too.
  void settle(Flags f) {
    // Gives up after twenty attempts. A turn still parked then is no problem in itself: judge()
    // accepts it as long as the player is shown it.
    for (int attempt = 0; f.pending && attempt < 20; ++attempt) {
      if (std::uniform_real_distribution<double>(0, 1)(random_) < options_.loadInsteadOfRetry) {
        ++report_.loadsWhileParked;
        const Flags loaded = load();
        if (!client_) return;
        if (!loaded.loadFailed) checkShownParked(loaded, "a load while a turn was parked");
        f = loaded;
        continue;
      }
      ++report_.retries;
      const auto retried = command("retry", "retried");
      if (!retried) return;
      f = *retried;
      checkShownParked(f, "a retry");
      // Neither played nor parked but with an error: the turn was refused. Its code is kept for
      // judge() and the message dismissed, as a player would do.
      if (!f.ok && !f.pending && f.error != "-") {
        refusals_.push_back(f.error);
        command("dismiss", "dismissed");
      }
    }
  }

  void loadAndSettle() {
    const Flags f = load();
    if (client_ && !f.loadFailed) checkShownParked(f, "a load");
    settle(f);
  }

  // The player is shown a turn waiting for Retry exactly when the device holds one.
  void checkShownParked(const Flags& f, const std::string& after) {
    std::size_t parked = 0;
    // Rows marked FAILED are refused for good and do not count; a row in any other state does. One
    // FAILED row and one other make one parked turn, so pending must be true.
    for (const auto& [id, row] : rows()) parked += row.state == "FAILED" ? 0 : 1;
    if (f.pending == (parked > 0)) return;
    problem("after " + after + " the player is shown " + (f.pending ? "a turn waiting for Retry" : "nothing to retry") +
            " while the device holds " + std::to_string(parked) + " parked turns");
  }

  Action chooseAction(std::size_t turn) {
    const std::size_t left = std::max<std::size_t>(1, options_.turns - turn);
    // Kills still missing from the required minimum, spread over the turns that are left.
    const std::size_t owed = options_.minimumKills > report_.kills ? options_.minimumKills - report_.kills : 0;
    // With 15 kills owed and 100 turns left the chance is 15 * 1.5 / 100 = 0.225. With 3 owed and
    // 4 left it is 1.125, above any roll, so the kill is certain. It does not fall below 0.08.
    const double killChance = std::max(0.08, static_cast<double>(owed) * 1.5 / static_cast<double>(left));
    const double roll = std::uniform_real_distribution<double>(0, 1)(random_);
    // Runs parallel to the pauses below, by index. "inflight 1" stands twice to get both a short
    // pause, up to 15 ms, and a long one, up to 60 ms.
    static const char* const kMoments[] = {"", "inflight 1", "streaming", "inflight 1"};
    const std::int64_t pauses[] = {2000, 15000, 10000, 60000};  // microseconds, at most
    if (roll < killChance) {
      const std::size_t m = pick(4);
      return {Action::Kind::Kill, kMoments[m],
              std::chrono::microseconds(std::uniform_int_distribution<std::int64_t>(0, pauses[m])(random_))};
    }
    // A band of 0.03 just above the kill chance; it vanishes when kills take up the whole range.
    if (roll < killChance + 0.03) {
      return {Action::Kind::RestartBackend, pick(2) == 0 ? "streaming" : "inflight 1",
              std::chrono::microseconds(std::uniform_int_distribution<std::int64_t>(0, 20000)(random_))};
    }
    return {};
  }

  void scriptRefusals() {
    struct Refusal {
      int status;
      const char* code;
      bool retry;
    };
    static const Refusal kRefusals[] = {{429, "RATE_LIMITED", false},
                                        {409, "SESSION_BUSY", true},
                                        {500, "INTERNAL", false},
                                        {503, "UNAVAILABLE", false}};
    const Refusal& r = kRefusals[pick(4)];
    // One to five copies of the same refusal.
    const std::size_t times = 1 + pick(5);
    std::vector<tools::devserver::DevReply> replies;
    for (std::size_t i = 0; i < times; ++i) {
      replies.push_back(tools::devserver::DevReply::json(
          r.status, std::string(R"({"success":false,"error":{"code":")") + r.code +
                        R"(","message":"Not now","retry":)" + (r.retry ? "true" : "false") + "}}"));
    }
    // Counts replies when they are scripted, whether or not a request ever fetches them.
    report_.scriptedRefusals += times;
    server_.routes().script("POST", kTurnPath, std::move(replies));
  }

  // The backend's answer of an earlier turn, served once to the next turn: the last answer
  // again (its message and head), an older one, or the last one's scene under a new message
  // id with the head left where the turn found it. Recent ones only: their messages are in
  // the page the player was shown.
  bool scriptEarlierAnswer() {
    // Each answer is copied while the lock is held, so the list can be used after the lock is
    // released.
    std::vector<std::pair<std::int64_t, boost::json::object>> answers;
    std::string head;
    {
      std::lock_guard lock(server_.world().mutex);
      const auto* s = server_.world().session(kSession);
      head = s->turnHead;
      for (const auto& [id, turn] : s->confirmed) {
        const auto* h = turn.result.if_contains("turn_head");
        if (!h || !h->is_string()) continue;
        const std::string text(h->as_string());
        // The number after the last dash gives the order: a head ending in "-12" sorts as 12.
        // Heads without a dash are passed over.
        const auto dash = text.rfind('-');
        if (dash == std::string::npos) continue;
        answers.emplace_back(std::strtoll(text.c_str() + dash + 1, nullptr, 10), turn.result);
      }
    }
    // Newest first, compared as numbers; as text, "9" would rank above "12".
    std::sort(answers.begin(), answers.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // The newest answer found must belong to the current head. Otherwise nothing is scripted and
    // the turn runs as usual.
    if (answers.empty() || answers.front().second.at("turn_head").as_string() != head) return false;
    boost::json::object data;
    switch (pick(3)) {
      case 0: data = answers.front().second; break;
      // One to three places behind the newest, held to the end of the list: with two answers it is
      // index 1, and with a single one index 0, the last answer again.
      case 1: data = answers[std::min<std::size_t>(answers.size() - 1, 1 + pick(3))].second; break;
      default:
        data = answers.front().second;
        // The running count makes each invented message id different; it goes up only after this.
        data["message"].as_object()["message_id"] = "u-unmoved-" + std::to_string(report_.earlierAnswers);
        break;
    }
    ++report_.earlierAnswers;
    const std::string body = boost::json::serialize(boost::json::object{{"success", true}, {"data", data}});
    server_.routes().script("POST", kTurnPath, {tools::devserver::DevReply::json(200, body)});
    return true;
  }

  void scriptUnavailable(std::size_t times) {
    std::vector<tools::devserver::DevReply> replies;
    for (std::size_t i = 0; i < times; ++i) {
      replies.push_back(tools::devserver::DevReply::json(
          503, R"({"success":false,"error":{"code":"UNAVAILABLE","message":"Not now","retry":false}})"));
    }
    report_.scriptedRefusals += times;
    server_.routes().script("POST", kTurnPath, std::move(replies));
  }

  // A sent turn's outcome for the judge: played, parked, or refused and dismissed.
  void noteSent(const std::string& text, const Flags& f, bool wasParked) {
    // With a turn parked beforehand the flags may speak of that older turn, so they do not prove
    // that this text was accepted, and judge() must not demand it.
    if (!wasParked && (f.ok || f.pending)) accepted_.insert(text);
    if (!f.ok && !f.pending && f.error != "-") {
      refusals_.push_back(f.error);
      command("dismiss", "dismissed");
    }
  }

  void fillDisk() {
    if (!smallDisk_) {
      command("full", "full");
      return;
    }
    std::ofstream filler(appSupport_.path() / "filler", std::ios::binary | std::ios::app);
    // The chunk is halved from 16384 bytes down to 1, so that smaller writes take up what a larger
    // one could not.
    const std::string chunk(16 * 1024, 'x');
    // Down to the file system's last block.
    for (std::size_t bytes = chunk.size(); bytes > 0; bytes /= 2) {
      // The flush pushes each chunk out to the file system, so that a full disk shows up here and
      // not later in the stream's buffer.
      while (filler.write(chunk.data(), static_cast<std::streamsize>(bytes)) && filler.flush()) {}
      // A failed write leaves the stream in an error state that would reject the next, smaller
      // size as well.
      filler.clear();
    }
  }

  // May be called when there is already room: removing a filler that does not exist is not an
  // error.
  void makeRoom() {
    if (!smallDisk_) {
      command("room", "room");
      return;
    }
    std::error_code ec;
    std::filesystem::remove(appSupport_.path() / "filler", ec);
  }

  // The database runs out of room with a turn parked: its retry cannot update its row, a
  // new turn cannot be stored, a load runs; then the room comes back and the player
  // settles as ever.
  void fullDiskEpisode(std::size_t i) {
    ++report_.fullDiskEpisodes;
    fullDiskSteps(i);
    makeRoom();  // also when a step ended it early
  }

  void fullDiskSteps(std::size_t i) {
    const std::string parkedText = "Soak turn " + std::to_string(i) + ".";
    scriptUnavailable(5);  // every attempt of the live turn
    sent_.insert(parkedText);
    auto f = command("send " + parkedText, "sent");
    if (!f) return;
    noteSent(parkedText, *f, false);
    checkShownParked(*f, "a turn parked by refusals");
    if (f->pending) ++report_.parkedTurns;

    fillDisk();
    scriptUnavailable(1);
    ++report_.retries;
    if (auto r = command("retry", "retried")) {
      checkShownParked(*r, "a retry on a full disk");
      // The newer flags replace the send's, because whether a turn is still parked decides how the
      // next send is counted.
      f = r;
    }
    // If the retry did not fetch its refusal, the next send would get it and blur what the full
    // disk caused.
    server_.routes().clearScripts();

    const std::string fullText = "Soak turn " + std::to_string(i) + " on a full disk.";
    sent_.insert(fullText);
    if (auto g = command("send " + fullText, "sent")) {
      // Counted only if nothing was parked before; otherwise the older turn could explain the
      // result.
      if (!f->pending && !g->ok && !g->pending) ++report_.refusedOnFullDisk;
      checkShownParked(*g, "a send on a full disk");
      noteSent(fullText, *g, f->pending);
      f = g;
    }

    ++report_.loadsWhileParked;
    const Flags loaded = load();
    if (!client_) return;
    if (!loaded.loadFailed) checkShownParked(loaded, "a load on a full disk");

    // With nothing parked, a turn the full disk cannot store is rolled back, not kept.
    makeRoom();
    // Settled while there is room, so that the second filling starts, if the retries go through,
    // with an empty outbox.
    loadAndSettle();
    if (!client_) return;
    fillDisk();
    const std::string lastText = "Soak turn " + std::to_string(i) + " again on a full disk.";
    sent_.insert(lastText);
    if (auto h = command("send " + lastText, "sent")) {
      if (!h->ok && !h->pending) ++report_.refusedOnFullDisk;
      checkShownParked(*h, "a send on a full disk with nothing parked");
      noteSent(lastText, *h, false);
    }
    makeRoom();
    loadAndSettle();
  }

  void restartBackend() {
    server_.stop();
    server_.start();
    // The server may listen on another port after the restart, so the proxy is told the new one.
    proxy_->setUpstream(server_.port());
    ++report_.backendRestarts;
  }

  void playTurn(std::size_t i) {
    std::string text = "Soak turn " + std::to_string(i) + ".";
    // One turn in three carries a suffix from "#pause=1" to "#pause=4", as in "Soak turn 7.
    // #pause=3".
    if (pick(3) == 0) text += " #pause=" + std::to_string(1 + pick(4));
    bool earlier = false;
    const double roll = std::uniform_real_distribution<double>(0, 1)(random_);
    // One roll picks at most one script. With chances of 0.2 and 0.1, a roll below 0.2 scripts
    // refusals, one from 0.2 to 0.3 an earlier answer, and the rest nothing.
    if (roll < options_.refusalChance) {
      scriptRefusals();
    } else if (roll < options_.refusalChance + options_.earlierAnswerChance) {
      earlier = scriptEarlierAnswer();
    }
    Action action = chooseAction(i);
    // Noted before the line is written, because killClient() recognises accepted turns by looking
    // them up here.
    sent_.insert(text);
    if (trace_) std::cerr << "> send " << text << "\n";
    if (!client_ || !client_->writeLine("send " + text)) return;

    bool acted = false;
    // For a kill this only marks the moment and sleeps. The kill itself waits until awaitLine()
    // has returned, since killClient() replaces the client that awaitLine() is reading from.
    const auto act = [&] {
      acted = true;
      std::this_thread::sleep_for(action.pause);
      if (action.kind == Action::Kind::RestartBackend) restartBackend();
    };
    if (action.kind == Action::Kind::Kill && action.after.empty()) {
      std::this_thread::sleep_for(action.pause);
      ++report_.killsAtCommand;
      // A turn's earlier answer is for its live sends only, not for the load's replay.
      if (earlier) server_.routes().clearScripts();
      killClient();
      return;
    }
    const auto sent = awaitLine("sent", [&](const std::string& line) {
      // The action fires once, at the first line equal to the awaited one; a second "inflight 1"
      // in the same turn is ignored.
      if (acted || action.kind == Action::Kind::None || line != action.after) return false;
      act();
      // True ends the wait, as a client about to be killed owes no answer. After a backend restart
      // the wait for "sent" goes on.
      return action.kind == Action::Kind::Kill;
    });
    if (earlier) server_.routes().clearScripts();
    if (action.kind == Action::Kind::Kill) {
      // Mid-turn, or after the answer when the moment never came.
      ++(!acted                        ? report_.killsAfterAnswer
         : action.after == "streaming" ? report_.killsMidStream
                                       : report_.killsInFlight);
      killClient();
      return;
    }
    if (!sent) return;
    const Flags f = parseFlags(*sent);
    if (f.ok || f.pending) accepted_.insert(text);
    checkShownParked(f, "a send");
    if (f.pending) {
      ++report_.parkedTurns;
      settle(f);
    } else if (!f.ok && f.error != "-") {
      refusals_.push_back(f.error);
      command("dismiss", "dismissed");
    }
  }

  // SQLite answers a sound database with the single row "ok" and a damaged one with a row for each
  // fault, joined here. An empty verdict, as when the file does not open, counts as a problem too.
  void checkIntegrity(const std::string& when) {
    if (!std::filesystem::exists(databaseFile())) return;
    std::string verdict;
    for (const auto& row : query(databaseFile(), "PRAGMA integrity_check")) verdict += row.empty() ? "" : row[0];
    if (verdict != "ok") problem("integrity check after " + when + ": " + verdict);
  }

  // The session's outbox rows by request id.
  std::map<std::string, Row> rows() const {
    std::map<std::string, Row> out;
    if (!std::filesystem::exists(databaseFile())) return out;
    for (const auto& r : query(databaseFile(),
                               "SELECT request_id, payload_json, state, COALESCE(last_error_code, '') "
                               "FROM turn_outbox WHERE session_id = 'sess-harbour'")) {
      // Drops the one-column error row that query() gives when the statement does not compile, for
      // instance before the table exists.
      if (r.size() != 4) continue;
      Row row;
      // With an error code the parser does not throw. A bad payload leaves the content empty, but
      // the row is kept and still counts as parked.
      boost::system::error_code ec;
      const auto payload = boost::json::parse(r[1], ec);
      if (!ec && payload.is_object()) {
        if (const auto* content = payload.as_object().if_contains("content"); content && content->is_string()) {
          row.content = std::string(content->as_string());
        }
      }
      row.state = r[2];
      row.lastError = r[3];
      out[r[0]] = row;
    }
    return out;
  }

  // Collects the "entry " lines that come before "dumped", without that prefix: "entry U Soak turn
  // 3." becomes "U Soak turn 3.".
  std::vector<std::string> dump() {
    std::vector<std::string> entries;
    if (!client_ || !client_->writeLine("dump")) return entries;
    awaitLine("dumped", [&](const std::string& line) {
      if (line.rfind("entry ", 0) == 0) entries.push_back(line.substr(6));
      return false;
    });
    return entries;
  }

  // The backend's transcript in the dump's terms, and how often each text was played.
  std::vector<std::string> serverTranscript(std::map<std::string, std::size_t>& told) {
    std::vector<std::string> out;
    std::lock_guard lock(server_.world().mutex);
    const auto* s = server_.world().session(kSession);
    for (const auto& m : s->messages) {
      const auto* content = m.if_contains("content");
      const std::string text = content && content->is_string() ? std::string(content->as_string()) : "";
      // A message with a scene becomes "S " and the text of its first block, a user's message "U "
      // and its content. Other messages are left out.
      if (const auto* scene = m.if_contains("scene"); scene && scene->is_object()) {
        const auto& blocks = scene->as_object().at("blocks").as_array();
        out.push_back(
            "S " + (blocks.empty() ? std::string() : std::string(blocks.front().as_object().at("text").as_string())));
      } else if (m.at("role").as_string() == "user") {
        out.push_back("U " + text);
        ++told[text];
      }
    }
    report_.appliedTurns = static_cast<std::size_t>(s->turns - seededTurns_);
    // Each request id may be played once. If a repeated request were played again, the turn
    // counter would run ahead, say 41 turns for 40 ids.
    if (report_.appliedTurns != s->confirmed.size()) {
      problem("the backend played " + std::to_string(report_.appliedTurns) + " turns for " +
              std::to_string(s->confirmed.size()) + " request ids");
    }
    return out;
  }

  // Takes the shown entries by value because the parked echoes are removed from the end before the
  // comparison.
  void judge(std::vector<std::string> shown, const Flags& last) {
    std::map<std::string, std::size_t> told;
    const std::vector<std::string> server = serverTranscript(told);
    const auto parkedRows = rows();
    std::set<std::string> parked;
    for (const auto& [id, row] : parkedRows) {
      if (row.state == "FAILED") {
        problem("turn \"" + row.content + "\" was refused for good: " + row.lastError);
      } else {
        parked.insert(row.content);
      }
    }
    for (const auto& code : refusals_) {
      // Other refusal codes are an acceptable outcome of the faults and scripts.
      if (code == "SESSION_TURN_STALE") problem("a turn was refused stale after the client's own replay");
    }
    for (const auto& text : sent_) {
      // A text that was sent but not played passes here; only the accepted ones below must be
      // accounted for.
      if (told[text] > 1) problem("turn \"" + text + "\" was played " + std::to_string(told[text]) + " times");
    }
    for (const auto& text : accepted_) {
      if (told[text] == 1) continue;
      if (!parked.contains(text)) {
        // An accepted turn that was not played must still have its row in the outbox, and the
        // player must both see its text and be offered the retry.
        problem("turn \"" + text + "\" was accepted and lost: not played and not parked");
      } else if (!last.pending || std::find(shown.begin(), shown.end(), "U " + text) == shown.end()) {
        problem("turn \"" + text + "\" is parked but not shown for the player's retry");
      } else {
        ++report_.parkedAtEnd;
      }
    }
    // The parked turns' echoes are the player's own, not yet the backend's.
    while (!shown.empty() && shown.back().rfind("U ", 0) == 0 && parked.contains(shown.back().substr(2))) {
      shown.pop_back();
    }
    // The client may show just the latest part of the session, so its entries are matched with the
    // end of the backend's: 30 shown against 50 are compared with the last 30. The size test comes
    // first because the subtraction would otherwise step before the beginning.
    if (shown.size() > server.size() || !std::equal(shown.begin(), shown.end(), server.end() - shown.size())) {
      std::size_t at = 0;
      const auto tail = server.end() - std::min(shown.size(), server.size());
      while (at < shown.size() && tail + at < server.end() && shown[at] == *(tail + at)) ++at;
      problem("the transcript shown (" + std::to_string(shown.size()) + " entries) differs from the backend's at " +
              std::to_string(at) + ": \"" + (at < shown.size() ? shown[at] : "") + "\"");
    }
  }

  const SoakOptions options_;
  const bool trace_ = std::getenv("TALVORA_SOAK_TRACE") != nullptr;  // every line to and from the client
  // For the main thread: actions, scripts and pauses.
  std::mt19937 random_;
  std::mt19937 plans_;  // the proxy thread's own
  std::atomic<bool> faults_{true};
  tools::devserver::DevServer server_;
  // Declared after the generator, the flag and the server, so it is destroyed before them; its
  // planner uses the first two.
  std::unique_ptr<integration::FaultProxy> proxy_;
  talvora::testing::TempDir appSupport_;
  std::unique_ptr<ChildProcess> client_;
  bool smallDisk_ = false;
  bool hung_ = false;
  std::int32_t seededTurns_ = 0;
  std::set<std::string> sent_;
  // Texts that must end up either played or parked and shown; filled from the client's answers and
  // from the rows found after a kill.
  std::set<std::string> accepted_;
  std::vector<std::string> refusals_;
  SoakReport report_;
};

}  // namespace

// The seconds are cut to a whole number, so 59.9 prints as 59.
std::string SoakReport::figures() const {
  std::ostringstream out;
  out << turns << " turns in " << static_cast<long>(seconds) << " s; " << kills << " kills (" << killsAtCommand
      << " at the command, " << killsInFlight << " in flight, " << killsMidStream << " mid-stream, " << killsAfterAnswer
      << " after the answer), " << backendRestarts << " backend restarts, " << scriptedRefusals
      << " scripted refusals, " << earlierAnswers << " earlier answers, " << fullDiskEpisodes << " full-disk episodes ("
      << (fullDiskOnTmpfs ? "on a tmpfs, " : "by a page limit, ") << refusedOnFullDisk << " turns not stored); "
      << connections << " connections (" << refusedConnections << " refused, " << cutConnections << " cut, "
      << slowedConnections << " slowed); " << parkedTurns << " turns parked, " << retries << " retries, "
      << loadsWhileParked << " loads while parked; " << appliedTurns << " turns played, " << parkedAtEnd
      << " parked at the end; " << problems.size() << " problems";
  return out.str();
}

SoakReport runChaosSoak(const SoakOptions& options) { return Soak(options).run(); }

}  // namespace talvora::soak
