/*
 * Draws the signed-out screen and connects its form to the session. One remembered form state is
 * shared by the callbacks and the drawing code: a callback replaces the form, and the screen shows
 * what it then holds. A submit validates the form, marks it busy, sends a request copied from it
 * in a coroutine and finally folds the result back in through afterAction. The callbacks are built
 * once, so whatever can change between compositions reaches them through updated states instead of
 * plain captures.
 */
#include "mobile/shared-ios/screens/account/login_screen.hpp"

#include <utility>

#include "mobile/shared-ios/resources/res.hpp"
#include "mobile/shared-ios/screens/account/auth_landing.hpp"
#include "mobile/shared-ios/screens/account/legal_document_screen.hpp"
#include "mobile/shared-ios/screens/account/login_form.hpp"
#include "platform/async/capture.hpp"
#include "platform/ui/resources/resources.hpp"
#include "platform/ui/runtime/composer.hpp"
#include "platform/ui/runtime/effects.hpp"
#include "platform/ui/runtime/remember.hpp"
#include "platform/ui/runtime/state.hpp"

namespace talvora::shared::ios {

using resources::Res;
namespace async = platform::async;

namespace {

// Takes the request by value, so the coroutine owns the strings and can move them into the one
// call it makes. Failures are not handled here; they travel to the caller, which captures them.
async::Task<void> run(AppSession& session, LoginAction action, LoginRequest r) {
  switch (action) {
    case LoginAction::Login: co_await session.login(std::move(r.email), std::move(r.password)); break;
    case LoginAction::Register:
      co_await session.registerAccount(std::move(r.displayName), std::move(r.email), std::move(r.password));
      break;
    case LoginAction::RequestReset: co_await session.requestPasswordReset(std::move(r.email)); break;
    case LoginAction::Reset: co_await session.resetPassword(std::move(r.resetToken), std::move(r.password)); break;
  }
}

// The screen's callbacks, made once: each reads the latest restoring flag, session and
// texts through their updated states.
struct LoginCallbacks {
  std::function<void(IosAuthMode)> modeChange;
  std::function<void(const std::string&)> email, displayName, password, confirmPassword, resetToken;
  std::function<void()> togglePasswordVisible, submit, openTerms, openPrivacy, closeLegal;
};

using FormState = ui::MutableState<LoginForm>;

// Builds the edit callback for one text field, with the member pointer choosing which string is
// replaced. Typing also removes the last error, since that error spoke of the earlier input; a
// notice stays.
std::function<void(const std::string&)> fieldEditor(FormState form, std::string LoginForm::*field) {
  return [form, field](const std::string& value) mutable {
    form.update([&](LoginForm f) {
      f.*field = value;
      f.error.reset();
      return f;
    });
  };
}

// Opens a document when given a slug and closes it when given nullopt. Only legalDocument changes,
// so what was typed is still there on return.
std::function<void()> legalOpener(FormState form, std::optional<std::string> slug) {
  return [form, slug = std::move(slug)]() mutable {
    form.update([&](LoginForm f) {
      f.legalDocument = slug;
      return f;
    });
  };
}

// The form handle is copied into each callback, and all the copies must stand for the same state,
// the one LoginScreen reads.
LoginCallbacks makeCallbacks(FormState form, ui::CoroutineScope scope, ui::State<bool> restoring,
                             ui::State<AppSession*> session, ui::State<LoginTexts> texts) {
  LoginCallbacks c;
  c.modeChange = [form](IosAuthMode mode) mutable { form.update([&](LoginForm f) { return changeMode(f, mode); }); };
  c.email = fieldEditor(form, &LoginForm::email);
  c.displayName = fieldEditor(form, &LoginForm::displayName);
  c.password = fieldEditor(form, &LoginForm::password);
  c.confirmPassword = fieldEditor(form, &LoginForm::confirmPassword);
  c.resetToken = fieldEditor(form, &LoginForm::resetToken);
  c.togglePasswordVisible = [form]() mutable {
    form.update([](LoginForm f) {
      f.passwordVisible = !f.passwordVisible;
      return f;
    });
  };
  c.submit = [form, scope, restoring, session, texts]() mutable {
    const LoginSubmit outcome = validateSubmit(form.peek());
    // A failed check only writes its message and ends here: the form does not turn busy and
    // nothing is sent.
    if (const auto* check = std::get_if<LoginCheck>(&outcome)) {
      const LoginTexts& t = texts.peek();
      form.update([&](LoginForm f) {
        f.error = *check == LoginCheck::PasswordTooShort ? t.tooShort : t.mismatch;
        return f;
      });
      return;
    }
    const auto* action = std::get_if<LoginAction>(&outcome);
    // No action means a blank field or a closed panel, and is passed over silently. The busy test
    // stops a second submit from starting while the first is still running.
    if (!action || form.peek().busy || restoring.peek()) return;
    // Busy is set before the launch, so a second tap already finds it set. It is afterAction that
    // clears it.
    form.update([](LoginForm f) {
      f.busy = true;
      f.error.reset();
      return f;
    });
    // The request and the session are fixed at this moment: edits made while the action runs do
    // not alter what is sent, and a session swapped in later is not used for it.
    scope.launch([form, action = *action, request = requestOf(form.peek()), target = session.peek(),
                  texts]() mutable -> async::Task<void> {
      // The failure is captured as a value instead of escaping the coroutine, because afterAction
      // has to run in both cases; without it the form would stay busy. The texts are read after
      // the wait, so a message comes in the language current by then.
      auto outcome = co_await async::capture(run(*target, action, std::move(request)));
      form.update([&](LoginForm f) { return afterAction(std::move(f), action, outcome.failure(), texts.peek()); });
    });
  };
  c.openTerms = legalOpener(form, "terms");
  c.openPrivacy = legalOpener(form, "privacy");
  c.closeLegal = legalOpener(form, std::nullopt);
  return c;
}

}  // namespace

void LoginScreen(TalvoraAppRole role, bool restoring, AppSession& session, std::source_location loc) {
  ui::Composer& composer = ui::currentComposer();
  // The group is keyed by the caller's source location and must be closed on every path, so both
  // branches below run on to endGroup.
  composer.startGroup(ui::keyOf(loc));
  auto& form = ui::remember([] { return ui::mutableStateOf(LoginForm{}); });
  auto& scope = ui::rememberCoroutineScope();
  auto restoringNow = ui::rememberUpdatedState(restoring);
  auto sessionNow = ui::rememberUpdatedState(&session);
  auto texts = ui::rememberUpdatedState(LoginTexts{
      ui::stringResource(Res::string::error_generic()),
      ui::stringResource(Res::string::auth_error_password_too_short()),
      ui::stringResource(Res::string::auth_error_password_mismatch()),
      ui::stringResource(Res::string::auth_recover_sent()),
      ui::stringResource(Res::string::auth_recover_failed()),
      ui::stringResource(Res::string::auth_recover_success()),
  });
  // Remembered without a key, so the callbacks of the first composition are kept. Capturing
  // restoring or the session directly would freeze their first values.
  auto& on = ui::remember([&] { return makeCallbacks(form, scope, restoringNow, sessionNow, texts); });

  const LoginForm& f = form.value();
  // An open document takes the place of the landing altogether. The form lives in remembered state
  // above this branch, so closing the document brings back the same panel and input.
  if (f.legalDocument) {
    const std::string title =
        ui::stringResource(*f.legalDocument == "privacy" ? Res::string::auth_privacy() : Res::string::auth_terms());
    IosLegalDocumentScreen(*f.legalDocument, title, session, on.closeLegal);
  } else {
    AuthLanding(role, f.mode, restoring, f.busy, f.email, f.displayName, f.password, f.confirmPassword, f.resetToken,
                f.resetRequested, f.passwordVisible, f.error, f.notice, on.modeChange, on.email, on.displayName,
                on.password, on.confirmPassword, on.resetToken, on.togglePasswordVisible, on.submit, on.openTerms,
                on.openPrivacy);
  }
  composer.endGroup();
}

}  // namespace talvora::shared::ios
