// The chaos soak, outside the default test run: scripts/soak runs it. Its bounds come from
// the environment: TALVORA_SOAK_TURNS (1000), TALVORA_SOAK_KILLS (50),
// TALVORA_SOAK_SECONDS (1200) and TALVORA_SOAK_SEED (37); TALVORA_SOAK_TMPFS=0 fills the
// database by holding it to its size even where a tmpfs may be mounted.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "tests/soak/chaos_soak.hpp"
#include "tests/soak/child_process.hpp"

namespace talvora::soak {
namespace {

std::int64_t setting(const char* name, std::int64_t fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtoll(value, nullptr, 10) : fallback;
}

SoakOptions fromEnvironment() {
  SoakOptions o;
  o.clientExecutable = TALVORA_SOAK_CLIENT;
  o.turns = static_cast<std::size_t>(setting("TALVORA_SOAK_TURNS", 1000));
  o.minimumKills = static_cast<std::size_t>(setting("TALVORA_SOAK_KILLS", 50));
  o.maxSeconds = setting("TALVORA_SOAK_SECONDS", 1200);
  o.seed = static_cast<std::uint32_t>(setting("TALVORA_SOAK_SEED", 37));
  o.tmpfsWhenAllowed = setting("TALVORA_SOAK_TMPFS", 1) != 0;
  return o;
}

void print(const char* name, const SoakReport& report) {
  std::cout << name << ": " << report.figures() << "\n";
  for (const auto& p : report.problems) std::cout << "  " << p << "\n";
}

// The client gets its pipes and nothing else of ours: a listener or connection of the
// backend or the proxy held open in the client would turn their closes into silence.
TEST(ChaosSoak, TheClientInheritsNoDescriptorButItsPipes) {
  const int stray = ::open("/dev/null", O_RDONLY);  // as a socket of Asio's, not closed on exec
  ASSERT_GE(stray, 0);
  const int high = ::dup2(stray, 40);
  ::close(stray);
  ChildProcess child({"/bin/sh", "-c", "if [ -e /proc/$$/fd/40 ]; then echo inherited; else echo clean; fi"});
  EXPECT_EQ(child.readLine(std::chrono::seconds(10)), std::optional<std::string>("clean"));
  child.finish();
  ::close(high);
}

TEST(ChaosSoak, EveryAcceptedTurnIsPlayedOnceOrShownParked) {
  const SoakOptions options = fromEnvironment();
  const SoakReport report = runChaosSoak(options);
  print("soak", report);
  EXPECT_GE(report.turns, options.turns);
  EXPECT_GE(report.kills, options.minimumKills);
  EXPECT_TRUE(report.problems.empty());
}

// The soak itself is checked: a client that loses the row of a turn before its answer
// comes must fail it.
TEST(ChaosSoak, CatchesATurnWhoseRowIsDeletedBeforeItsAnswer) {
  SoakOptions options = fromEnvironment();
  options.turns = std::min<std::size_t>(options.turns, 200);
  options.minimumKills = std::min<std::size_t>(options.minimumKills, 10);
  options.refusalChance = 0.3;
  options.plantLostRow = true;
  const SoakReport report = runChaosSoak(options);
  print("planted", report);
  bool lost = false;
  for (const auto& p : report.problems) lost = lost || p.find("accepted and lost") != std::string::npos;
  EXPECT_TRUE(lost);
}

}  // namespace
}  // namespace talvora::soak
