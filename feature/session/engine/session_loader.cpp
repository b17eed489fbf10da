/*
 * Brings an open session on screen from the server, or from the stored transcript when that fails.
 * load runs loadSteps under capture: it reads the session, passes the turn head to the outbox,
 * checks the status, saves and shows the page or the story's opening, and then replays parked
 * turns. That order matters, because replayed answers are checked against the page's message ids
 * and added below its entries. An ordinary failure goes to handleLoadFailure, which chooses
 * between an error and the cache. Visible changes go through state_.apply, the engine's own
 * bookkeeping through applyToRecord.
 */
#include "feature/session/engine/session_loader.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <utility>

#include "core/model/scene_contract_exception.hpp"
#include "core/model/scene_validator.hpp"
#include "core/model/turn_intro.hpp"
#include "core/network/api_exception.hpp"
#include "feature/session/engine/answer_application.hpp"
#include "feature/session/engine/blank_text.hpp"
#include "feature/session/engine/session_transitions.hpp"
#include "platform/async/cancellation.hpp"
#include "platform/async/capture.hpp"
#include "platform/async/task_scope.hpp"

namespace talvora::feature::session {
namespace {

using core::model::MessageDto;
using core::model::MessagesPageDto;
using core::model::SceneContractException;
using platform::async::Task;
using platform::json::JsonElement;
using platform::json::JsonObject;

// Matched exactly, so "Active" or an absent status fails the load.
constexpr std::array<std::string_view, 6> kValidStatuses = {"active",  "paused", "ended",
                                                            "blocked", "locked", "completed"};
// For these the server's answer counts as final: the cached transcript is deleted instead of
// shown. A 500, by contrast, falls back to the cache.
constexpr std::array<std::int32_t, 4> kRefusalStatuses = {401, 403, 404, 410};

// An absent object stays absent and does not become a JSON null.
std::optional<JsonElement> element(const std::optional<JsonObject>& object) {
  return object ? std::optional<JsonElement>(*object) : std::nullopt;
}

// Launched next to its sibling, so it owns its transport and id. `out` points into the SessionRead
// of readSession, which has to join the scope before that object goes away.
Task<void> readSnapshotInto(std::shared_ptr<SessionTransport> transport, std::string sessionId, SessionSnapshot* out) {
  auto call = transport->sessionSnapshot(std::move(sessionId));
  *out = co_await std::move(call);
}

Task<void> readMessagesInto(std::shared_ptr<SessionTransport> transport, std::string sessionId, MessagesPageDto* out) {
  auto call = transport->messages(std::move(sessionId));
  *out = co_await std::move(call);
}

}  // namespace

// Takes the first key with a non-empty text: {"message_id": "", "_id": "m7"} gives "m7". Without
// an id an answer cannot be recognised as already shown, so callers treat it as new.
std::optional<std::string> turnMessageId(const core::model::TurnResultDto& result) {
  if (!result.message) return std::nullopt;
  for (const std::string_view key : {"message_id", "_id", "id"}) {
    // A null or empty "message_id" names nothing, so the next member is read.
    auto text = memberText(*result.message, key);
    if (text && !text->empty()) return text;
  }
  return std::nullopt;
}

// What either way of reading yields. After the two separate reads `whole` is false and the members
// below it keep their defaults, which say nothing about the server's checkpoint.
struct SessionLoader::SessionRead {
  SessionSnapshot session;
  MessagesPageDto page;
  bool whole = false;  // read as one player snapshot
  std::optional<std::string> latestAssistantMessageId;
  std::optional<core::model::PlaybackCheckpointDto> checkpoint;
  std::int64_t checkpointRevision = 0;
};

// The store may be null: nothing is saved then, and a failed load has no transcript to fall back
// on.
SessionLoader::SessionLoader(std::string sessionId, std::shared_ptr<SessionTransport> transport,
                             std::shared_ptr<TranscriptStore> store, const TurnResultReducer& reducer,
                             SessionSupplementLoader& supplements, StoryPlaybackCheckpointCoordinator& checkpoint,
                             SessionStateHolder& state)
    : sessionId_(std::move(sessionId)),
      transport_(std::move(transport)),
      store_(std::move(store)),
      reducer_(reducer),
      supplements_(supplements),
      checkpoint_(checkpoint),
      state_(state) {}

bool SessionLoader::showsMessageOf(const core::model::TurnResultDto& result) const {
  const auto id = turnMessageId(result);
  return id && state_.record().shownMessageIds.contains(*id);
}

// Calls must not overlap; the lifecycle coordinator holds its mutex around each one. An ordinary
// failure is never thrown to the caller but comes back as FAILED, after the error or the cached
// page has been applied.
Task<ForegroundReconcileResult> SessionLoader::load(bool online, bool detectUnchanged) {
  state_.apply(loadStarted);
  // A cancellation leaves the state as far as the load got; fatal errors pass too.
  auto steps = loadSteps(online, detectUnchanged);
  platform::async::Outcome<ForegroundReconcileResult> outcome = co_await platform::async::capture(std::move(steps));
  if (outcome.succeeded()) co_return outcome.value();
  co_await handleLoadFailure(outcome.failure());
  co_return ForegroundReconcileResult::FAILED;
}

// An empty snapshot means the transport cannot read the session in one piece and selects the two
// separate reads. An exception from playerSnapshot does not: it ends the read.
Task<SessionLoader::SessionRead> SessionLoader::readSession() {
  SessionRead read;
  auto whole = transport_->playerSnapshot(sessionId_);
  std::optional<CoherentPlayerSnapshot> snapshot = co_await std::move(whole);
  if (snapshot) {
    read.session = std::move(snapshot->session);
    read.page = std::move(snapshot->messages);
    read.whole = true;
    read.latestAssistantMessageId = std::move(snapshot->latestAssistantMessageId);
    read.checkpoint = std::move(snapshot->playbackCheckpoint);
    read.checkpointRevision = snapshot->playbackCheckpointRevision;
    co_return read;
  }
  // Both halves at once; the first failure cancels the other and fails the read.
  auto scope = co_await platform::async::TaskScope::current();
  scope->launch(readSnapshotInto(transport_, sessionId_, &read.session));
  scope->launch(readMessagesInto(transport_, sessionId_, &read.page));
  co_await scope->join();
  co_return read;
}

// Nothing already applied is undone here when a later step throws, so each check stands before the
// changes that depend on it.
Task<ForegroundReconcileResult> SessionLoader::loadSteps(bool online, bool detectUnchanged) {
  SessionRead read = co_await readSession();
  const MessagesPageDto& page = read.page;

  // Judged before the head is synchronised, against the head of the previous load.
  const bool unchanged =
      detectUnchanged && state_.record().turnHeadKnown && page.turnHead == state_.record().lastTurnHead;

  // The outbox gets the head before the record does. If this throws, the record keeps the older
  // head, and the next load is not taken for unchanged on account of a head the outbox never
  // accepted.
  auto sync = transport_->synchronizeTurnHead(sessionId_, page.turnHead);
  co_await std::move(sync);
  state_.applyToRecord(turnHeadRead, page.turnHead);
  state_.applyToRecord(cachedTranscriptMarked, false);

  const std::optional<std::string>& status = read.session.status;
  // Checked before the page is saved or shown, so a page that came with an unknown status does not
  // reach the store.
  if (!status || std::find(kValidStatuses.begin(), kValidStatuses.end(), *status) == kValidStatuses.end()) {
    throw SessionLifecycleContractException(std::string(kMissingStatus));
  }
  state_.apply(sessionStatusRead, *status, read.session.storyOutcome);

  // Serves twice: for the record of shown messages, and to skip replayed answers that the page
  // already contains. Messages without an id are left out, as an empty id would match nothing
  // meaningful.
  std::set<std::string> knownIds;
  for (const MessageDto& m : page.messages) {
    std::string id = m.effectiveId();
    if (!id.empty()) knownIds.insert(std::move(id));
  }

  if (store_) {
    auto save = store_->save(sessionId_, page.messages);
    co_await platform::async::ignoreFailure(std::move(save));  // a failed save changes nothing
  }

  std::vector<TranscriptEntry> entries;
  entries.reserve(page.messages.size());
  // One message that breaks the scene contract throws here and fails the whole load before any
  // entry of the page is shown.
  for (const MessageDto& m : page.messages) entries.push_back(messageToEntry(m));
  const bool hasTranscript = !entries.empty();

  // The latest beat: the last storyteller or scene message.
  const MessageDto* beat = nullptr;
  // Later matches overwrite earlier ones: for assistant, user, assistant, user the beat is the
  // third message, and the player's last words do not displace it.
  for (const MessageDto& m : page.messages) {
    if (m.role == "assistant" || m.messageType == "scene") beat = &m;
  }
  std::optional<StorySceneDto> beatScene;
  if (beat && beat->scene) beatScene = core::model::requireValidScene(*beat->scene);

  // A copy, because openStory may replace it with the intro's message id; the checkpoint is
  // compared with the final value.
  std::optional<std::string> latestAssistantMessageId = read.latestAssistantMessageId;

  // The flag is true exactly when the pageShown branch below is taken.
  state_.applyToRecord(messagesShown, knownIds, !unchanged && hasTranscript);
  // With detectUnchanged, a recorded head "h4" and a page head "h4", the entries on screen stay
  // and only the loading state ends. Two absent heads are equal as well, which is why
  // turnHeadKnown is required too.
  if (unchanged) {
    state_.apply(loadEnded);
  } else if (hasTranscript) {
    const LoadedPage shown{.entries = SharedList<TranscriptEntry>(std::move(entries)),
                           .choiceMeta = beat ? beat->choiceMeta : std::nullopt,
                           .beatScene = std::move(beatScene),
                           .cinematic = beat ? element(beat->cinematic) : std::nullopt};
    state_.apply(pageShown, reducer_, shown);
  } else {
    co_await openStory(latestAssistantMessageId);
  }

  // After the separate reads the default revision 0 would pass for a server value, so the
  // checkpoint is left alone.
  if (read.whole) {
    std::optional<core::model::PlaybackCheckpointDto> checkpoint;
    // A checkpoint of "m5" while the latest message is "m7" is handed over as absent, though its
    // revision still goes along.
    if (read.checkpoint && latestAssistantMessageId &&
        read.checkpoint->assistantMessageId == *latestAssistantMessageId) {
      checkpoint = read.checkpoint;
    }
    checkpoint_.reconcile(latestAssistantMessageId, std::move(checkpoint), read.checkpointRevision);
  }

  bool appliedReplay = false;
  // In any other status the turns stay parked and nothing is sent. The page must be shown by now,
  // since replayed answers are added to it.
  if (*status == "active") appliedReplay = co_await replayParked(knownIds);

  co_await supplements_.loadAfterOpen(hasTranscript);

  state_.apply(offlineMarked, !online);
  // A replay that altered anything makes an otherwise unchanged load count as UPDATED.
  co_return unchanged && !appliedReplay ? ForegroundReconcileResult::UNCHANGED : ForegroundReconcileResult::UPDATED;
}

// Nothing means the rows could not be read, which is different from an empty list: the latter
// states that no turn is parked.
Task<std::optional<std::vector<core::model::TurnRequestDto>>> SessionLoader::readParked() {
  auto read = transport_->parkedTurns(sessionId_);
  platform::async::Outcome<std::vector<core::model::TurnRequestDto>> outcome =
      co_await platform::async::capture(std::move(read));
  if (!outcome.succeeded()) co_return std::nullopt;
  co_return std::move(outcome).value();
}

// Sends what is parked, applies the answers the page lacks, and reads the rows again to learn what
// is left. Ordinary failures of these outbox calls do not fail the load; the first one is shown
// with the parked turns. Returns whether the session's visible state may have changed.
Task<bool> SessionLoader::replayParked(const std::set<std::string>& knownIds) {
  // Read first, so that each replayed turn can be shown with the player's words.
  const std::vector<core::model::TurnRequestDto> sent =
      (co_await readParked()).value_or(std::vector<core::model::TurnRequestDto>{});
  auto replay = transport_->replayPending(sessionId_);
  platform::async::Outcome<std::vector<TurnResult>> outcome = co_await platform::async::capture(std::move(replay));
  const std::vector<TurnResult> none;
  const std::vector<TurnResult>& results = outcome.succeeded() ? outcome.value() : none;
  // One result per row, in the order of the rows.
  const bool paired = results.size() == sent.size();
  // A failure of the replay as a whole takes precedence, then the first refused row; later errors
  // are dropped.
  std::optional<AppError> firstError;
  if (!outcome.succeeded()) firstError = AppError::Network{outcome.failure()};
  bool changed = false;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const auto* success = std::get_if<TurnResult::Success>(&results[i]);
    if (!success) {
      if (!firstError) firstError = std::get<TurnResult::Failure>(results[i]).error;
      continue;
    }
    // Its message is already in the page.
    if (const auto id = turnMessageId(success->value); id && knownIds.contains(*id)) continue;
    // The counts differ when, say, the first read failed: two results against no stored requests.
    // An index then no longer tells which request was answered, so the answer is applied without
    // the player's words.
    if (applyReplayed(success->value, paired ? &sent[i] : nullptr)) changed = true;
  }
  // The interaction shows exactly what is still parked; unreadable, it stays as it was.
  const std::optional<std::vector<core::model::TurnRequestDto>> still = co_await readParked();
  if (still) {
    // Copied before showParked replaces the state. If the last parked row was confirmed,
    // pendingRetry may go from true to false, and that alone counts as a change even though no row
    // is left.
    const SessionUiState before = state_.current();
    showParked(*still, firstError);
    const InteractionState& after = state_.current().interaction;
    if (!still->empty() || after.turnInFlight != before.interaction.turnInFlight ||
        after.pendingRetry != before.interaction.pendingRetry) {
      changed = true;
    }
  }
  co_return changed;
}

// The player's words go in first so that the answer stands below them. When applyAnswer refuses
// the answer, the echo is taken out again by its key, or it would stay as a question without a
// reply.
bool SessionLoader::applyReplayed(const core::model::TurnResultDto& result,
                                  const core::model::TurnRequestDto* request) {
  std::optional<std::string> echoKey;
  if (request) {
    echoKey = state_.nextKey();
    state_.apply(storedEchoAppended, *echoKey, *request);
  }
  if (applyAnswer(state_, reducer_, checkpoint_, result)) return true;
  if (echoKey) state_.apply(entryRemoved, *echoKey);
  return false;
}

// Takes one fresh key per parked turn, so keys[i] belongs to parked[i]. It is called with an empty
// list too, so that the interaction stops showing turns that have gone through.
void SessionLoader::showParked(const std::vector<core::model::TurnRequestDto>& parked,
                               const std::optional<AppError>& error) {
  std::vector<std::string> keys;
  keys.reserve(parked.size());
  for (std::size_t i = 0; i < parked.size(); ++i) keys.push_back(state_.nextKey());
  state_.apply(parkedShown, keys, parked, error);
}

// Used when the page has no messages. The reference is written only if there is an intro, and it
// stays valid because loadSteps awaits this call directly. Without an intro the story still opens,
// with neither entry nor scene.
Task<void> SessionLoader::openStory(std::optional<std::string>& latestAssistantMessageId) {
  auto call = transport_->introPayload(sessionId_);
  const std::optional<core::model::IntroDto> intro = co_await std::move(call);
  std::optional<StorySceneDto> scene;
  std::optional<JsonElement> cinematic;
  if (intro) {
    // The intro's head replaces the one of the empty page, in the outbox first and then in the
    // record, so that the player's first turn is sent against the opening.
    auto sync = transport_->synchronizeTurnHead(sessionId_, intro->turnHead);
    co_await std::move(sync);
    state_.applyToRecord(turnHeadRead, intro->turnHead);
    latestAssistantMessageId = unlessBlank(intro->assistantMessageId);
    scene = core::model::requireValidScene(core::model::requireOpeningScene(*intro));
    cinematic = element(intro->cinematic);
  }
  StoryOpening opening{.entry = std::nullopt, .scene = std::move(scene), .cinematic = std::move(cinematic)};
  if (opening.scene) {
    opening.entry =
        TranscriptEntry::Scene{state_.nextKey(), *opening.scene, std::nullopt, reducer_.portraits(opening.cinematic)};
  }
  state_.apply(storyOpened, reducer_, opening);
}

// The order of the tests decides: a "passive_continue" message is one whatever its role, a user
// message of type "scene" remains the player's, and an unknown role ends as a system entry. Each
// entry takes a new key. An invalid scene throws SceneContractException, which fails a live load
// and discards a cached one.
TranscriptEntry SessionLoader::messageToEntry(const MessageDto& m) {
  if (m.messageType == "passive_continue") return TranscriptEntry::PassiveContinue{state_.nextKey()};
  if (m.role == "user" || m.messageType == "user_input") return TranscriptEntry::User{state_.nextKey(), m.content};
  if (m.role == "system") return TranscriptEntry::System{state_.nextKey(), m.content};
  if (m.role == "assistant" || m.messageType == "scene") {
    const StorySceneDto& scene = core::model::requireValidScene(core::model::requireStoredScene(m));
    return TranscriptEntry::Scene{state_.nextKey(), scene, m.encounter, reducer_.portraits(element(m.cinematic))};
  }
  return TranscriptEntry::System{state_.nextKey(), m.content};
}

// No store, a failed read and an empty transcript all look the same to the caller: there is
// nothing to fall back on.
Task<std::vector<MessageDto>> SessionLoader::readCache() {
  if (!store_) co_return std::vector<MessageDto>{};
  auto call = store_->cached(sessionId_);
  platform::async::Outcome<std::vector<MessageDto>> outcome = co_await platform::async::capture(std::move(call));
  if (!outcome.succeeded()) co_return std::vector<MessageDto>{};
  co_return std::move(outcome).value();
}

// A failure to clear is swallowed so that the load's own error still gets shown.
void SessionLoader::clearCache() {
  if (!store_) return;
  platform::async::ignoreFailure([this] { store_->clear(sessionId_); });
}

// Sorts the failure by rethrowing it. A 404 deletes the cache and shows the refusal; a 500 shows
// the cached page together with the API error; a lost connection shows the cached page without an
// error. If nothing is cached, the error stands alone.
Task<void> SessionLoader::handleLoadFailure(std::exception_ptr failure) {
  std::optional<AppError> apiError;
  bool refused = false;
  bool lifecycleContract = false;
  try {
    std::rethrow_exception(failure);
  } catch (const SceneContractException&) {
    // A broken scene from the server is reported at once, and the cache is neither read nor
    // cleared.
    const AppError error = AppError::Unknown{failure};
    state_.apply(loadFailed, error, false);
    co_return;
  } catch (const core::network::ApiException& e) {
    apiError = AppError(e.toAppError());
    refused = std::find(kRefusalStatuses.begin(), kRefusalStatuses.end(), e.httpStatus()) != kRefusalStatuses.end();
  } catch (const SessionLifecycleContractException&) {
    lifecycleContract = true;
  } catch (...) {}

  if (refused) {
    state_.applyToRecord(cachedTranscriptMarked, false);
    clearCache();
    state_.apply(loadFailed, *apiError, true);
    co_return;
  }

  const std::vector<MessageDto> cached = co_await readCache();
  if (cached.empty()) {
    state_.applyToRecord(cachedTranscriptMarked, false);
    // An API error keeps its own form and a bad status becomes Unknown; whatever else failed is
    // presented as a network error.
    const AppError error = apiError            ? *apiError
                           : lifecycleContract ? AppError(AppError::Unknown{failure})
                                               : AppError(AppError::Network{failure});
    state_.apply(loadFailed, error, false);
    co_return;
  }

  std::vector<TranscriptEntry> entries;
  entries.reserve(cached.size());
  std::exception_ptr broken;
  try {
    // Converted completely before anything is applied: one bad message discards the whole cached
    // transcript, so no partial page appears.
    for (const MessageDto& m : cached) entries.push_back(messageToEntry(m));
  } catch (const SceneContractException&) {
    broken = std::current_exception();
  }
  if (broken) {
    clearCache();
    state_.applyToRecord(cachedTranscriptMarked, false);
    // The cached scene's error is shown here in place of the one that failed the load.
    const AppError error = AppError::Unknown{broken};
    state_.apply(loadFailed, error, false);
    co_return;
  }

  // Stays set until a later load has read the session or ends without a usable cache.
  state_.applyToRecord(cachedTranscriptMarked, true);
  std::set<std::string> cachedIds;
  for (const MessageDto& m : cached) {
    std::string id = m.effectiveId();
    if (!id.empty()) cachedIds.insert(std::move(id));
  }
  state_.applyToRecord(messagesShown, cachedIds, true);
  state_.apply(cachedPageShown, reducer_, SharedList<TranscriptEntry>(std::move(entries)), apiError);
}

}  // namespace talvora::feature::session
