/*
 * Draws the report form from one BugReportForm value held in remembered state and sends it through
 * the session. Every change to that value, from a keystroke to the outcome of a send, goes through
 * edit(). A press on the submit button checks canSend, raises the sending flag and launches
 * send(), which awaits the session's answer and writes either the received id or the failure back
 * into the form. The submission id stays the same across failed tries and is replaced after a
 * success.
 */
#include "mobile/shared-ios/screens/account/bug_report_screen.hpp"

#include <cstdio>
#include <mutex>
#include <optional>
#include <random>
#include <utility>

#include "mobile/shared-ios/resources/res.hpp"
#include "platform/async/capture.hpp"
#include "platform/media/screenshot_picker.hpp"
#include "platform/text/utf16.hpp"
#include "platform/text/whitespace.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::shared::ios {

using core::network::ProductReportScreenshot;
using resources::Res;
using ui::operator""_dp;
namespace async = platform::async;
namespace text = platform::text;

std::string cutBugReportDescription(std::string_view s) { return text::takeUtf16(s, kBugReportDescriptionLimit); }

std::string clientSubmissionIdOf(std::uint64_t value) {
  // A 64-bit value has at most 16 hexadecimal digits, and the 17th place holds the terminating
  // zero. For example, 255 gives "IOS_ff" and 0 gives "IOS_0".
  char hex[17];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(value));
  return std::string("IOS_") + hex;
}

std::string newClientSubmissionId() {
  // Seeded once from the operating system, so two launches or devices never walk the same
  // sequence.
  static std::mutex mutex;
  static std::mt19937_64 engine = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  // The language guards only the engine's first construction. Each draw changes the engine's
  // state, so callers on different threads must take turns.
  std::lock_guard lock(mutex);
  return clientSubmissionIdOf(engine());
}

std::string_view productModeOf(TalvoraAppRole role) { return role == TalvoraAppRole::CREATOR ? "creator" : "player"; }

std::string screenOf(TalvoraEnvironment environment) {
  // Every environment other than STAGING is reported as live, so a newly added one needs its own
  // case here.
  return environment == TalvoraEnvironment::STAGING ? "ios-staging" : "ios-live";
}

namespace {

// Counted in UTF-16 units after trimming: "  ab " has 2 and is too short, "abc" is enough.
constexpr std::size_t kMinTextUnits = 3;

// One value holds both what the person typed and how the send stands, so a single edit can change
// them together.
struct BugReportForm {
  std::string reportType = "bug";
  std::string summary, description, steps, expected;
  std::optional<ProductReportScreenshot> screenshot;
  bool sending = false;
  std::optional<std::string> receivedId;
  bool failed = false;
  // Made with the form, not at the press, so a retry after a failure goes out under the same id.
  std::string clientSubmissionId = newClientSubmissionId();
  bool operator==(const BugReportForm&) const = default;
};

std::string trimmed(const std::string& s) { return std::string(text::trim(s, text::kUnicodeWhiteSpace)); }

// Steps, expected result and screenshot are optional. The button uses this twice: to draw itself
// enabled, and again when it is pressed.
bool canSend(const BugReportForm& f) {
  return !f.sending && text::utf16Length(trimmed(f.summary)) >= kMinTextUnits &&
         text::utf16Length(trimmed(f.description)) >= kMinTextUnits;
}

using FormState = ui::MutableState<BugReportForm>;

// Runs change on a copy of the current form and hands the result back to the state, so all fields
// touched in one call arrive as one new value.
template <class F>
void edit(FormState form, F change) {
  form.update([&](BugReportForm f) {
    change(f);
    return f;
  });
}

// The form handle and the two strings are taken by value because the coroutine goes on after the
// press handler has returned. The session is only referred to and must outlive the send.
async::Task<void> send(FormState form, AppSession& session, std::string productMode, std::string screen) {
  const BugReportForm f = form.peek();
  // Every argument is named first: two-step await (platform/async/task.hpp).
  std::string summary = trimmed(f.summary), description = trimmed(f.description), steps = trimmed(f.steps),
              expected = trimmed(f.expected);
  auto call = session.submitProductReport(f.clientSubmissionId, f.reportType, std::move(summary),
                                          std::move(description), std::move(steps), std::move(expected),
                                          std::move(productMode), std::move(screen), f.screenshot);
  auto outcome = co_await async::capture(std::move(call));
  // A failure keeps the texts, the screenshot and the id, ready for another try. After a success
  // the emptied summary and description hold canSend at false until new ones are typed. The chosen
  // report type survives both.
  edit(form, [&](BugReportForm& now) {
    if (outcome.succeeded()) {
      now.receivedId = std::move(outcome).value();
      now.summary.clear();
      now.description.clear();
      now.steps.clear();
      now.expected.clear();
      now.screenshot.reset();
      // The next report is a new one and must not go out under the id of the report just received.
      now.clientSubmissionId = newClientSubmissionId();
    } else {
      now.failed = true;
    }
    now.sending = false;
  });
}

}  // namespace

// The group opened here must be closed by endGroup on every path, so an early return in between
// would leave it open.
void BugReportScreen(TalvoraAppRole role, TalvoraEnvironment environment, AppSession& session,
                     std::function<void()> onClose, std::source_location loc) {
  ui::Composer& composer = ui::currentComposer();
  composer.startGroup(ui::keyOf(loc));
  auto& form = ui::remember([] { return ui::mutableStateOf(BugReportForm{}); });
  auto& scope = ui::rememberCoroutineScope();
  auto& scroll = ui::rememberScrollState();
  const BugReportForm& f = form.value();
  const auto& type = ui::theme::typography();
  auto str = [](const ui::StringResource& key) { return ui::stringResource(key); };
  // Serves all four text fields: the member pointer picks the string to show and the same string
  // to write back.
  auto textField = [&](std::string BugReportForm::*field, const ui::StringResource& key, int minLines,
                       std::optional<std::string> supporting = std::nullopt) {
    const bool description = field == &BugReportForm::description;
    ui::OutlinedTextField(
        f.*field,
        [form, field, description](const std::string& value) {
          // Cutting here as well as passing maxLength keeps the stored description within the
          // limit, whatever the text field hands over.
          edit(form, [&](BugReportForm& now) { now.*field = description ? cutBugReportDescription(value) : value; });
        },
        {.modifier = ui::Modifier().fillMaxWidth(),
         .label = str(key),
         .supportingText = std::move(supporting),
         .minLines = minLines,
         .maxLength = description ? static_cast<int>(kBugReportDescriptionLimit) : ui::kTextFieldMaxLength});
  };
  ui::Column(
      {.modifier = ui::Modifier().fillMaxSize().onBack(onClose).verticalScroll(scroll).padding(16_dp),
       .verticalArrangement = ui::Arrangement::spacedBy(12_dp)},
      [&] {
        ui::Row({.modifier = ui::Modifier().fillMaxWidth(), .horizontalArrangement = ui::Arrangement::SpaceBetween()},
                [&] {
                  ui::Text(str(Res::string::bug_report_title()),
                           {.modifier = ui::Modifier().weight(1, false), .style = type.headlineSmall});
                  ui::TextButton(std::move(onClose), [&] { ui::Text(str(Res::string::action_back())); });
                });
        ui::Text(str(Res::string::bug_report_privacy()), {.style = type.bodySmall});
        ui::Row({.horizontalArrangement = ui::Arrangement::spacedBy(8_dp)}, [&] {
          // The first of each pair is the fixed word sent with the report, the second its
          // translated label. Inside the loop, type hides the typography of the same name.
          for (const auto& type : {std::pair{"bug", &Res::string::bug_report_type_bug()},
                                   std::pair{"improvement", &Res::string::bug_report_type_improvement()}}) {
            // Named, not structured bindings: the lambdas below capture them.
            const char* value = type.first;
            const auto* key = type.second;
            ui::key(std::string(value), [&] {
              ui::FilterChip(
                  f.reportType == value,
                  [form, v = std::string(value)] { edit(form, [&](BugReportForm& now) { now.reportType = v; }); },
                  str(*key));
            });
          }
        });
        textField(&BugReportForm::summary, Res::string::bug_report_summary(), 1);
        // The counter measures the text as typed, while canSend measures it trimmed: three spaces
        // show "3 / 12000" and still do not allow a send.
        textField(
            &BugReportForm::description, Res::string::bug_report_description(), 4,
            std::to_string(text::utf16Length(f.description)) + " / " + std::to_string(kBugReportDescriptionLimit));
        textField(&BugReportForm::steps, Res::string::bug_report_steps(), 3);
        textField(&BugReportForm::expected, Res::string::bug_report_expected(), 2);
        platform::media::PlatformProductReportScreenshotPicker<ProductReportScreenshot>(
            f.screenshot, str(Res::string::bug_report_screenshot_choose()),
            str(Res::string::bug_report_screenshot_change()), str(Res::string::bug_report_screenshot_remove()),
            str(Res::string::bug_report_screenshot_attached()), str(Res::string::bug_report_screenshot_failed()),
            [form](std::optional<ProductReportScreenshot> shot) {
              // An empty optional from the picker clears the attachment.
              edit(form, [&](BugReportForm& now) { now.screenshot = std::move(shot); });
            });
        // The enabled flag below comes from the form as last drawn, so a second quick press can
        // still get here. It then finds sending already true in the current form and returns.
        ui::Button(
            [form, scope, target = &session, mode = std::string(productModeOf(role)),
             screen = screenOf(environment)]() mutable {
              // One press, one send: the flag is set before the send starts.
              if (!canSend(form.peek())) return;
              edit(form, [](BugReportForm& now) {
                now.sending = true;
                // Takes the old error text away while the new try runs.
                now.failed = false;
              });
              // mode and screen are copied, not moved, because the same handler may be pressed
              // again after a failure.
              scope.launch(send(form, *target, mode, screen));
            },
            {.modifier = ui::Modifier().fillMaxWidth(), .enabled = canSend(f)},
            [&] { ui::Text(str(Res::string::bug_report_submit())); });
        if (f.receivedId) ui::Text(ui::stringResource(Res::string::bug_report_received(), *f.receivedId));
        if (f.failed) {
          ui::Text(str(Res::string::bug_report_failed()), {.color = ui::theme::colorScheme().error});
        }
      },
      loc);
  composer.endGroup();
}

}  // namespace talvora::shared::ios
