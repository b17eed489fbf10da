#pragma once
// The chaos soak: the player's side (soak_client) in a child process plays turn after turn
// against the stand-in backend behind a fault proxy that refuses, cuts and slows
// exchanges, while the soak scripts refusals, restarts the backend mid-stream and kills
// the child at chosen moments, restarting it on the same database file. At the end, with
// the faults off and two clean restarts, it judges what the backend applied and what the
// player is shown.

#include <cstdint>
#include <string>
#include <vector>

namespace talvora::soak {

struct SoakOptions {
  std::string clientExecutable;
  std::size_t turns = 1000;
  std::size_t minimumKills = 50;
  std::int64_t maxSeconds = 1200;
  std::uint32_t seed = 37;
  double refusalChance = 0.1;         // of a turn beginning with scripted refusals (1 to 5 of them)
  bool plantLostRow = false;          // the client deletes each turn's row before its answer
  double earlierAnswerChance = 0.04;  // of a turn answered first with an earlier turn's answer
  std::size_t fullDiskEvery = 40;     // turns between two episodes of a full database (0: none)
  double loadInsteadOfRetry = 0.35;   // chance that a parked turn is left to a load, not Retry
  bool tmpfsWhenAllowed = true;       // false: the database is held to its size instead
};

struct SoakReport {
  std::size_t turns = 0;
  std::size_t kills = 0;
  // When they came: right after the command, with the turn in flight (its row being
  // written, sent or confirmed), while the scene streamed, or after the answer.
  std::size_t killsAtCommand = 0, killsInFlight = 0, killsMidStream = 0, killsAfterAnswer = 0;
  std::size_t backendRestarts = 0;
  std::size_t scriptedRefusals = 0;
  std::size_t parkedTurns = 0;
  std::size_t retries = 0;
  std::size_t loadsWhileParked = 0;
  std::size_t earlierAnswers = 0;  // scripted: the last answer again, an older one, or the head unmoved
  std::size_t fullDiskEpisodes = 0;
  bool fullDiskOnTmpfs = false;       // else the database was held to its size
  std::size_t refusedOnFullDisk = 0;  // turns that could not be stored and were rolled back
  std::size_t connections = 0;
  std::size_t refusedConnections = 0;
  std::size_t cutConnections = 0;
  std::size_t slowedConnections = 0;
  std::size_t appliedTurns = 0;
  std::size_t parkedAtEnd = 0;
  double seconds = 0;
  // Each a sentence: what went wrong, for which turn.
  std::vector<std::string> problems;

  std::string figures() const;
};

SoakReport runChaosSoak(const SoakOptions& options);

}  // namespace talvora::soak
