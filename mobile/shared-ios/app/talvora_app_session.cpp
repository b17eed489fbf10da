/*
 * Runs the app's requests as coroutines and maps the answers to what the screens show. Two HTTP
 * clients share one engine: the plain one serves sign-in, password reset and legal documents, the
 * authed one draws on the token manager and serves the rest. A typical call checks the thread,
 * awaits one or two requests and hands the records to a mapping function. The turn outbox and the
 * transcript cache are shared by the player controllers, and the token manager can reach both for
 * cleaning.
 */
#include "mobile/shared-ios/app/talvora_app_session.hpp"

#include <utility>

#include "core/auth/authed_http_client.hpp"
#include "core/auth/sign_in.hpp"
#include "core/common/page_key.hpp"
#include "core/network/talvora_http_client.hpp"
#include "mobile/shared-ios/app/catalogue_mapping.hpp"
#include "mobile/shared-ios/app/creator_mapping.hpp"
#include "platform/async/time.hpp"
#include "platform/json/json_element.hpp"
#include "platform/text/whitespace.hpp"

namespace talvora::shared::ios {

namespace {

// The catalogue pages the screens show: the first one only.
constexpr std::int32_t kStoryPageLimit = 20;
// sessions() asks once with this limit and does not go on to further pages.
constexpr std::int32_t kSessionListLimit = 100;
// The creator's home and story list both use this limit and start at 0, so they ask for the same
// stretch of stories.
constexpr std::int32_t kCreatorStoryLimit = 50;
constexpr std::string_view kReportPlatform = "ios";

// Keeps the order, and an empty list gives an empty one: front() stands inside decltype, where it
// names a type and is not run. A function passed by name must not be overloaded, or Map cannot be
// deduced.
template <class Dto, class Map>
auto mapAll(const std::vector<Dto>& records, Map map) {
  std::vector<decltype(map(records.front()))> out;
  out.reserve(records.size());
  for (const auto& record : records) out.push_back(map(record));
  return out;
}

}  // namespace

// The order follows the dependencies: the plain client serves the auth API, the token manager
// needs that API, and the authed client needs the token manager. The engine and the locale
// provider are copied for the first client and moved only into the second, their last use. Later
// initialisers read env_, since env has been moved from.
TalvoraAppSession::TalvoraAppSession(core::common::BuildEnvironment env,
                                     std::shared_ptr<platform::http::HttpEngine> engine,
                                     std::shared_ptr<core::auth::TokenStorage> tokenStorage,
                                     std::shared_ptr<const core::common::LocaleProvider> localeProvider,
                                     core::database::TalvoraDatabase& database,
                                     platform::async::WorkerPool& ioDispatcher,
                                     core::session::OutboxFlushScheduler& flushScheduler)
    : env_(std::move(env)),
      plainClient_(core::network::talvoraHttpClient(engine, env_, localeProvider)),
      authApi_(plainClient_),
      passwordResetApi_(plainClient_),
      legalApi_(plainClient_),
      tokenManager_(std::make_shared<core::auth::TokenManager>(
          authApi_, std::move(tokenStorage), kRefreshMarginSeconds, core::auth::TokenManager::systemClockSeconds,
          // Resolved at logout: both stores are made after the token manager.
          [this]() -> std::vector<std::shared_ptr<core::auth::LocalDataCleaner>> {
            // The list holds shared pointers, so both stores stay alive for as long as the caller
            // keeps it.
            return {outbox_, cache_};
          })),
      authedClient_(core::auth::authedHttpClient(std::move(engine), env_, std::move(localeProvider), tokenManager_)),
      discoveryApi_(authedClient_),
      libraryApi_(authedClient_),
      settingsApi_(authedClient_),
      narrationPreferences_(settingsApi_),
      sessionsApi_(authedClient_),
      sessionsListApi_(authedClient_),
      accountApi_(authedClient_),
      creatorApi_(authedClient_),
      creatorWorldsApi_(authedClient_),
      supportApi_(authedClient_),
      outbox_(std::make_shared<core::session::TurnOutbox>(
          database, sessionsApi_, core::session::TurnOutbox::defaultBackoffMs(), platform::async::delayMillis,
          platform::async::epochMillis, ioDispatcher, flushScheduler)),
      cache_(std::make_shared<core::session::TranscriptCache>(database, kTranscriptSessions,
                                                              platform::async::epochMillis, ioDispatcher)),
      state_(tokenManager_->state()) {}

platform::async::Task<void> TalvoraAppSession::initialize() {
  // The check is part of the coroutine's body, so it tests the thread on which the body starts.
  affinity_.check();
  co_await tokenManager_->initialize();
}

// Not a coroutine: the answer is ready when the call returns. The deadline is on the steady clock,
// so a change of the wall clock does not move it.
bool TalvoraAppSession::restoreBy(std::chrono::steady_clock::time_point deadline) {
  affinity_.check();
  return tokenManager_->restoreBy(deadline);
}

// The texts are taken by value, here and in the other coroutines, because a reference could dangle
// once the caller goes on while the request is suspended.
platform::async::Task<void> TalvoraAppSession::login(std::string email, std::string password) {
  affinity_.check();
  co_await core::auth::loginAndStore(authApi_, *tokenManager_, std::move(email), std::move(password));
}

platform::async::Task<void> TalvoraAppSession::registerAccount(std::string displayName, std::string email,
                                                               std::string password) {
  affinity_.check();
  // The display name comes first in this method but last in the call. All three are strings, so
  // the compiler would not notice a swap.
  co_await core::auth::registerAndStore(authApi_, *tokenManager_, std::move(email), std::move(password),
                                        std::move(displayName));
}

platform::async::Task<core::model::LegalDocDto> TalvoraAppSession::legalDocument(std::string slug) {
  affinity_.check();
  co_return co_await legalApi_.document(std::move(slug));
}

platform::async::Task<void> TalvoraAppSession::requestPasswordReset(std::string email) {
  affinity_.check();
  co_await passwordResetApi_.requestReset(std::move(email));
}

platform::async::Task<void> TalvoraAppSession::resetPassword(std::string token, std::string password) {
  affinity_.check();
  co_await passwordResetApi_.resetPassword(std::move(token), std::move(password));
}

platform::async::Task<void> TalvoraAppSession::logout() {
  affinity_.check();
  // The token manager was given the outbox and the cache as its cleaners in the constructor, so
  // logout goes through it instead of clearing them here.
  co_await tokenManager_->onLogout();
}

platform::async::Task<std::vector<UiStory>> TalvoraAppSession::discover(std::string query) {
  affinity_.check();
  namespace text = platform::text;
  // A blank query shows the feed, whose three lists can repeat a story and so pass through
  // feedStories. A search gives one list, which is mapped as it came. The query is trimmed first:
  // " dragon " searches for "dragon".
  if (text::isBlank(query, text::kUnicodeWhiteSpace)) {
    const auto feed = co_await discoveryApi_.feed(kStoryPageLimit, 0);
    co_return mapAll(feedStories(feed), toUi);
  }
  const auto page = co_await discoveryApi_.search(std::string(text::trim(query, text::kUnicodeWhiteSpace)),
                                                  kStoryPageLimit, 0, std::nullopt);
  co_return mapAll(page.stories, toUi);
}

platform::async::Task<std::vector<UiStory>> TalvoraAppSession::library() {
  affinity_.check();
  // Pages are numbered from 1 here, while the feed and the search start at 0.
  const auto page = co_await libraryApi_.saved(core::common::PageKey::PageNumber{1, kStoryPageLimit});
  co_return mapAll(page.stories, toUi);
}

platform::async::Task<std::vector<UiSession>> TalvoraAppSession::sessions() {
  affinity_.check();
  const auto page = co_await sessionsListApi_.enriched(kSessionListLimit, std::nullopt);
  co_return mapAll(page.sessions, toUiSession);
}

platform::async::Task<UiPlayerRoute> TalvoraAppSession::startStory(UiStory story) {
  affinity_.check();
  // The session must exist before it can be prepared, and the route is returned only after both
  // steps. If either throws, the caller gets no route. The title is the one already on the screen,
  // not one from the answer.
  const auto started = co_await sessionsApi_.startForStory(story.id);
  std::string sessionId = started.effectiveId();
  co_await sessionsApi_.prepareForPlayerNavigation(sessionId, started.status);
  co_return UiPlayerRoute{.sessionId = std::move(sessionId), .title = std::move(story.title)};
}

platform::async::Task<UiPlayerRoute> TalvoraAppSession::openSession(UiSession session) {
  affinity_.check();
  // The session already exists, so only the preparation is needed. The id is moved into the route
  // after the await, since the call still uses it.
  co_await sessionsApi_.prepareForPlayerNavigation(session.id, session.status);
  co_return UiPlayerRoute{.sessionId = std::move(session.id), .title = std::move(session.title)};
}

std::unique_ptr<feature::session::SessionPlayerController> TalvoraAppSession::playerController(std::string sessionId) {
  affinity_.check();
  // The controller gets a bare pointer to the cache and a callback that holds this, so it must be
  // destroyed before the session. Controllers made one after another share the same outbox and
  // cache.
  return std::make_unique<feature::session::SessionPlayerController>(std::move(sessionId), sessionsApi_, *outbox_,
                                                                     cache_.get(), env_.apiBaseUrl,
                                                                     [this] { return voiceAuthorization(); });
}

platform::async::Task<std::optional<std::string>> TalvoraAppSession::voiceAuthorization() {
  // The token is asked for anew at each call instead of being kept, so an expired one is not
  // reused from here. Without a token the result is absent, not a bare "Bearer ".
  auto token = co_await tokenManager_->getValidAccessToken();
  if (!token) co_return std::nullopt;
  co_return "Bearer " + *token;
}

platform::async::Task<feature::session::NarrationPreferences> TalvoraAppSession::narrationPreferences() {
  affinity_.check();
  co_return co_await narrationPreferences_.load();
}

platform::async::Task<void> TalvoraAppSession::saveNarrationPreferences(
    feature::session::NarrationPreferences preferences) {
  affinity_.check();
  co_await narrationPreferences_.save(std::move(preferences));
}

platform::async::Task<std::vector<UiField>> TalvoraAppSession::profile() {
  affinity_.check();
  // The answer is kept in a local, so it outlives the reading of its members below.
  const auto profile = co_await accountApi_.profile();
  co_return profileFields(profile);
}

platform::async::Task<UiCreatorHome> TalvoraAppSession::creatorHome() {
  affinity_.check();
  // The requests run one after the other: if the first throws, the second is not sent. A story
  // added between them can be in the list but not yet in the count.
  const auto dashboard = co_await core::network::dashboard(creatorApi_);
  const auto stories = co_await core::network::stories(creatorApi_, kCreatorStoryLimit, 0);
  co_return toUiCreatorHome(dashboard, stories);
}

platform::async::Task<std::vector<UiCreatorStory>> TalvoraAppSession::creatorStories() {
  affinity_.check();
  const auto page = co_await core::network::stories(creatorApi_, kCreatorStoryLimit, 0);
  co_return mapAll(page.stories, toUiCreatorStory);
}

platform::async::Task<std::vector<UiWorld>> TalvoraAppSession::creatorWorlds() {
  affinity_.check();
  const auto worlds = co_await creatorWorldsApi_.worlds();
  co_return mapAll(worlds.worlds, toUiWorld);
}

platform::async::Task<UiAudience> TalvoraAppSession::creatorAudience() {
  affinity_.check();
  // The statistics supply the counts and the second answer only the rows. Both are needed, so a
  // failure of either fails the whole tab.
  const auto stats = co_await core::network::subscriberStats(creatorApi_);
  const auto list = co_await core::network::subscribers(creatorApi_);
  co_return toUiAudience(stats, list);
}

platform::async::Task<UiEarnings> TalvoraAppSession::creatorEarnings() {
  affinity_.check();
  co_return toUiEarnings(co_await core::network::compensation(creatorApi_));
}

platform::async::Task<std::string> TalvoraAppSession::submitProductReport(
    std::string clientSubmissionId, std::string reportType, std::string summary, std::string description,
    std::string steps, std::string expected, std::string productMode, std::string screen,
    std::optional<core::network::ProductReportScreenshot> screenshot) {
  affinity_.check();
  using platform::json::JsonElement;
  // The screen's name and the API base URL travel together in the context object, apart from the
  // report's own texts.
  platform::json::JsonObject context(
      {{"screen", JsonElement::makeString(screen)}, {"environment", JsonElement::makeString(env_.apiBaseUrl)}});
  // Nearly all the arguments are strings, so their order must be kept by hand. The submission id
  // comes from the caller and is passed on unchanged, so a repeated call can carry the same one.
  const auto answer = co_await supportApi_.submitProductReport(
      std::move(clientSubmissionId), std::move(reportType), std::move(summary), std::move(description),
      std::move(steps), std::move(expected), std::move(productMode), std::string(kReportPlatform), std::move(context),
      std::move(screenshot));
  // The server has already answered here, so an exception about the identifier's kind does not
  // mean that the report was not sent. An empty result means an answer without an identifier.
  co_return reportIdentifier(answer);
}

}  // namespace talvora::shared::ios
