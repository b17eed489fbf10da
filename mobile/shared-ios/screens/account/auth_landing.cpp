/*
 * Draws the signed-out landing: a full-window picture darkened at its edges, the name and tagline
 * at the top, and at the bottom either two buttons or a form for signing in, registering or
 * recovering a password. The functions hold no form state; values come in as arguments, and edits,
 * mode changes and submits go out through callbacks, so the caller must feed each change back in.
 * AuthLanding chooses between LandingActions and AuthPanel by the mode. landingPicture and
 * authLandingTexts also serve the work done ahead of the first frame, so they have to agree with
 * what AuthLanding draws.
 */
#include "mobile/shared-ios/screens/account/auth_landing.hpp"

#include <initializer_list>
#include <utility>

#include "mobile/shared-ios/resources/background_density.hpp"
#include "mobile/shared-ios/resources/res.hpp"
#include "platform/text/case.hpp"
#include "platform/ui/ui.hpp"

namespace talvora::shared::ios {

using resources::Res;
using ui::operator""_dp;

namespace {

// Keeps the texts and the panel from stretching across a wide window; narrower windows are filled.
constexpr ui::Dp kMaxContentWidth{480};
// The most of the window's height that the open panel may take: in a window 800 dp high it grows
// to 480 dp and scrolls beyond that.
constexpr float kPanelHeightShare = 0.6f;

// The landing's outline: the tagline heads the screen (1), the open panel's title its one
// section (2).
ui::Modifier headingSemantics(int level) {
  return ui::Modifier().semantics([level](ui::SemanticsConfiguration& s) { ui::heading(s, level); });
}

// A button's content: one plain text of the key. The lambda must outlive the call it is
// given to (content is passed by reference), so it is returned whole.
auto label(const ui::StringResource& key) {
  // Holds key by reference, so key must outlive the lambda too. The resource accessors return
  // references, which suits this; a temporary resource passed in would dangle.
  return [&key] { ui::Text(ui::stringResource(key)); };
}

// Marked as a live region so that a screen reader announces the message when it appears or
// changes, without the person moving to it. No colour leaves the text in its default one.
void MessageLine(const std::string& message, std::optional<ui::Color> color) {
  ui::Text(message, {.modifier = ui::Modifier().semantics([](ui::SemanticsConfiguration& s) { ui::liveRegion(s); }),
                     .color = color});
}

}  // namespace

// The one place that ties a role to its picture. prepareFirstFrame asks here too, so what is
// loaded ahead is what the landing shows.
const ui::ImageResource& landingPicture(TalvoraAppRole role) {
  return role == TalvoraAppRole::CREATOR ? Res::drawable::talvora_bg() : Res::drawable::talvora_player_bg();
}

// Runs outside any composition, on the window's fonts thread, so it takes the type scale as an
// argument and reads strings by an explicit locale instead of through stringResource. A text or
// style changed in the landing has to be changed here as well, or its fonts and glyphs are no
// longer made ready ahead.
std::vector<ui::TextLayoutInput> authLandingTexts(const ui::Typography& type) {
  const std::string device = ui::deviceLocaleTag();
  const ui::LayoutDirection direction = ui::layoutDirectionOf(device);
  // A text takes the theme's body style with its own over it, as Text does.
  auto text = [&](std::string words, const ui::TextStyle& style) {
    ui::TextLayoutInput in;
    in.text = std::move(words);
    // The order matters: style is laid over the body style, so whatever style sets wins and the
    // body fills in the rest.
    in.style = type.bodyLarge.merge(style);
    in.direction = direction;
    return in;
  };
  // One text per style: the fonts are what matter, and the glyphs each style shows.
  auto words = [](std::initializer_list<std::string> parts) {
    std::string joined;
    // The space goes before every part but the first: "A" and "B" give "A", then "A B".
    for (const std::string& part : parts) joined += (joined.empty() ? "" : " ") + part;
    return joined;
  };
  // Upper-cased like the name in AuthLanding, since capitals are other glyphs than the small
  // letters. Both taglines are included because the role is not known here.
  return {
      text(words({platform::text::toUpperUnicode(ui::getString(Res::string::app_name(), device)),
                  ui::getString(Res::string::action_sign_in(), device),
                  ui::getString(Res::string::action_register(), device)}),
           type.labelLarge),
      text(words({ui::getString(Res::string::auth_reader_tagline(), device),
                  ui::getString(Res::string::auth_creator_tagline(), device)}),
           type.headlineLarge),
      text(ui::getString(Res::string::login_restoring(), device), type.bodySmall),
  };
}

// While the mode is Closed, neither error nor notice is visible, as both are handed to the panel
// alone. In the same way restoring affects the two landing buttons but not a panel that is already
// open.
void AuthLanding(TalvoraAppRole role, IosAuthMode mode, bool restoring, bool busy, const std::string& email,
                 const std::string& displayName, const std::string& password, const std::string& confirmPassword,
                 const std::string& resetToken, bool resetRequested, bool passwordVisible,
                 const std::optional<std::string>& error, const std::optional<std::string>& notice,
                 std::function<void(IosAuthMode)> onModeChange, std::function<void(const std::string&)> onEmailChange,
                 std::function<void(const std::string&)> onDisplayNameChange,
                 std::function<void(const std::string&)> onPasswordChange,
                 std::function<void(const std::string&)> onConfirmPasswordChange,
                 std::function<void(const std::string&)> onResetTokenChange,
                 std::function<void()> onTogglePasswordVisible, std::function<void()> onSubmit,
                 std::function<void()> onOpenTerms, std::function<void()> onOpenPrivacy, Loc loc) {
  const bool creator = role == TalvoraAppRole::CREATOR;
  const ui::ImageResource& picture = landingPicture(role);
  const ui::StringResource& tagline =
      creator ? Res::string::auth_creator_tagline() : Res::string::auth_reader_tagline();
  using Sides = ui::WindowInsetsSides;
  ui::BoxWithConstraints(
      ui::Modifier().fillMaxSize(),
      [&](const ui::BoxWithConstraintsScope& box) {
        // The picture's density depends on the size of the box, which is why the landing is
        // composed inside the constraints. prepareFirstFrame does the same sum from the window's
        // size; change both together.
        const float density =
            resources::backgroundDensity({box.maxWidth.value, box.maxHeight.value}, ui::LocalDensity.current().density);
        ui::Image(ui::imageResource(picture, density), std::nullopt,
                  {.modifier = ui::Modifier().fillMaxSize(), .contentScale = ui::ContentScale::Crop});
        const ui::Color black = ui::Color::black();
        // Lies over the picture and under the texts, to keep white text readable on a bright
        // image. In a window 800 dp high the top shade fades out by 192 dp, the picture is clear
        // down to 496 dp, and the bottom shade grows from there to the edge.
        ui::Box(ui::Modifier().fillMaxSize().background(ui::Brush::verticalGradient({
            {0.0f, black.copy(0.68f)},
            {0.24f, ui::Color::transparent()},
            {0.62f, ui::Color::transparent()},
            {1.0f, black.copy(0.78f)},
        })));
        // The order of the modifiers counts. The width is capped before it is filled, so the
        // column takes the whole window up to 480 dp, and the padding comes last, inside that cap,
        // leaving at most 440 dp for the texts.
        ui::Column({.modifier = ui::Modifier()
                                    .align(ui::Alignment::TopCenter())
                                    .safeDrawingPadding({Sides::Top | Sides::Left | Sides::Right})
                                    .widthIn(ui::kUnspecifiedDp, kMaxContentWidth)
                                    .fillMaxWidth()
                                    .padding(20_dp),
                    .verticalArrangement = ui::Arrangement::spacedBy(6_dp),
                    .horizontalAlignment = ui::HorizontalAlignment::CenterHorizontally()},
                   [&] {
                     const auto& type = ui::theme::typography();
                     ui::Text(platform::text::toUpperUnicode(ui::stringResource(Res::string::app_name())),
                              {.color = ui::Color::white().copy(0.88f), .style = type.labelLarge});
                     ui::Text(ui::stringResource(tagline), {.modifier = headingSemantics(1),
                                                            .color = ui::Color::white(),
                                                            .textAlign = ui::TextAlign::Center,
                                                            .style = type.headlineLarge});
                   });
        // Here the padding is outside the 480 dp cap, which the actions and the panel set for
        // themselves. imePadding lifts them above the on-screen keyboard while a field is being
        // edited.
        ui::Box(ui::Modifier()
                    .align(ui::Alignment::BottomCenter())
                    .safeDrawingPadding({Sides::Left | Sides::Right | Sides::Bottom})
                    .imePadding()
                    .padding(20_dp, 16_dp),
                [&] {
                  // One or the other is composed, never both: choosing a mode replaces the buttons
                  // by the panel, and the panel's close button brings them back.
                  if (mode == IosAuthMode::Closed) {
                    LandingActions(restoring, onModeChange);
                  } else {
                    AuthPanel(mode, busy, email, displayName, password, confirmPassword, resetToken, resetRequested,
                              passwordVisible, error, notice, onModeChange, onEmailChange, onDisplayNameChange,
                              onPasswordChange, onConfirmPasswordChange, onResetTokenChange, onTogglePasswordVisible,
                              onSubmit, onOpenTerms, onOpenPrivacy,
                              ui::Modifier()
                                  .widthIn(ui::kUnspecifiedDp, kMaxContentWidth)
                                  .fillMaxWidth()
                                  .heightIn(ui::kUnspecifiedDp, box.maxHeight * kPanelHeightShare));
                  }
                });
      },
      loc);
}

// The buttons stay in place, disabled, while the login is being restored, so no form can be opened
// from here before it is known whether one is needed.
void LandingActions(bool restoring, std::function<void(IosAuthMode)> onModeChange, Loc loc) {
  ui::Surface(
      {.modifier = ui::Modifier().widthIn(ui::kUnspecifiedDp, kMaxContentWidth).fillMaxWidth(),
       .shape = ui::theme::shapes().large,
       .color = ui::theme::colorScheme().surface.copy(0.94f)},
      [&] {
        ui::Column(
            {.modifier = ui::Modifier().padding(8_dp), .verticalArrangement = ui::Arrangement::spacedBy(4_dp)}, [&] {
              if (restoring) {
                ui::Text(ui::stringResource(Res::string::login_restoring()),
                         {.modifier = ui::Modifier().align(ui::HorizontalAlignment::CenterHorizontally()),
                          .style = ui::theme::typography().bodySmall});
              }
              ui::Row(
                  {.modifier = ui::Modifier().fillMaxWidth(), .horizontalArrangement = ui::Arrangement::spacedBy(8_dp)},
                  [&] {
                    // Equal weights give both buttons the same width whatever their words. In a
                    // window 390 dp wide without side insets, the surface is 350 dp, its content
                    // 334 dp, and each button (334 - 8) / 2 = 163 dp. The press handler copies
                    // onModeChange because it runs after this call has returned.
                    ui::OutlinedButton([onModeChange] { onModeChange(IosAuthMode::Login); },
                                       {.modifier = ui::Modifier().weight(1), .enabled = !restoring},
                                       label(Res::string::action_sign_in()));
                    ui::OutlinedButton([onModeChange] { onModeChange(IosAuthMode::Register); },
                                       {.modifier = ui::Modifier().weight(1), .enabled = !restoring},
                                       label(Res::string::action_register()));
                  });
            });
      },
      loc);
}

// One form for three modes. The flags worked out first decide which fields, texts and links are
// composed; busy locks the text fields, the close button and the mode links, so the form cannot
// change while a request is under way.
void AuthPanel(IosAuthMode mode, bool busy, const std::string& email, const std::string& displayName,
               const std::string& password, const std::string& confirmPassword, const std::string& resetToken,
               bool resetRequested, bool passwordVisible, const std::optional<std::string>& error,
               const std::optional<std::string>& notice, std::function<void(IosAuthMode)> onModeChange,
               std::function<void(const std::string&)> onEmailChange,
               std::function<void(const std::string&)> onDisplayNameChange,
               std::function<void(const std::string&)> onPasswordChange,
               std::function<void(const std::string&)> onConfirmPasswordChange,
               std::function<void(const std::string&)> onResetTokenChange,
               std::function<void()> onTogglePasswordVisible, std::function<void()> onSubmit,
               std::function<void()> onOpenTerms, std::function<void()> onOpenPrivacy, ui::Modifier modifier, Loc loc) {
  const bool registerPanel = mode == IosAuthMode::Register;
  const bool recoverPanel = mode == IosAuthMode::Recover;
  // Recovery has two steps. Until a reset is requested the form asks for the email alone; after
  // that it asks for the token and a new password instead. In the other modes resetRequested has
  // no effect on the fields.
  const bool resetStep = recoverPanel && resetRequested;
  // Drives the submit button's enabled state and nothing else; the fields themselves show no
  // complaint about what is missing.
  const bool submitAllowed =
      authSubmitAllowed(mode, busy, email, displayName, password, confirmPassword, resetToken, resetRequested);
  // The last case is meant for Login: AuthLanding does not open the panel in Closed mode.
  const ui::StringResource& title = registerPanel  ? Res::string::auth_register_title()
                                    : recoverPanel ? Res::string::auth_recover_title()
                                                   : Res::string::auth_welcome_back();
  // A pointer, since recovery has no subtitle and a reference could not say so.
  const ui::StringResource* subtitle = registerPanel                ? &Res::string::auth_register_subtitle()
                                       : mode == IosAuthMode::Login ? &Res::string::login_prompt()
                                                                    : nullptr;
  const auto& cs = ui::theme::colorScheme();
  const auto& type = ui::theme::typography();
  // Sets the width, the enabled state, the label and the single line for each field, overwriting
  // whatever params holds for them. Callers use params for the rest: placeholder, trailing button
  // and the password flags.
  auto field = [&](const std::string& value, std::function<void(const std::string&)> onChange,
                   const ui::StringResource& key, ui::OutlinedTextFieldParams params) {
    params.modifier = ui::Modifier().fillMaxWidth();
    params.enabled = !busy;
    params.label = ui::stringResource(key);
    params.singleLine = true;
    ui::OutlinedTextField(value, std::move(onChange), std::move(params));
  };
  ui::Surface(
      {.modifier = std::move(modifier), .shape = ui::theme::shapes().large, .color = cs.surface.copy(0.96f)},
      [&] {
        auto& scroll = ui::rememberScrollState();
        // The caller's modifier limits the panel's height, so a long form such as registration
        // scrolls inside it. The padding follows the scroll and therefore moves with the content.
        ui::Column(
            {.modifier = ui::Modifier().fillMaxWidth().verticalScroll(scroll).padding(16_dp),
             .verticalArrangement = ui::Arrangement::spacedBy(8_dp)},
            [&] {
              ui::Row({.modifier = ui::Modifier().fillMaxWidth(),
                       .verticalAlignment = ui::VerticalAlignment::CenterVertically()},
                      [&] {
                        // The weight gives the title what the close button leaves over, so a long
                        // title wraps instead of pushing the button out.
                        ui::Column(ui::Modifier().weight(1), [&] {
                          ui::Text(ui::stringResource(title),
                                   {.modifier = headingSemantics(2), .style = type.headlineSmall});
                          if (subtitle) {
                            ui::Text(ui::stringResource(*subtitle),
                                     {.color = cs.onSurfaceVariant, .style = type.bodySmall});
                          }
                        });
                        ui::TextButton([onModeChange] { onModeChange(IosAuthMode::Closed); }, {.enabled = !busy},
                                       label(Res::string::auth_close()));
                      });
              if (registerPanel) {
                field(displayName, onDisplayNameChange, Res::string::auth_display_name(),
                      {.placeholder = ui::stringResource(Res::string::auth_display_name_placeholder())});
              }
              // The token takes the email's place, so exactly one of the two is shown in any mode.
              if (resetStep) {
                field(resetToken, onResetTokenChange, Res::string::auth_recover_token(), {});
              } else {
                field(email, onEmailChange, Res::string::login_email(), {});
              }
              // Left out in the first recovery step, where there is no password to give yet. The
              // same value and callback serve sign-in, registration and the new password; the
              // label alone tells them apart.
              if (mode == IosAuthMode::Login || registerPanel || resetStep) {
                field(password, onPasswordChange,
                      recoverPanel ? Res::string::auth_recover_new_password() : Res::string::login_password(),
                      {.trailing =
                           [&] { ui::TextButton(onTogglePasswordVisible, label(Res::string::auth_show_password())); },
                       .password = true,
                       .passwordRevealed = passwordVisible});
              }
              if (registerPanel) {
                // Has no reveal button of its own: it follows passwordVisible, so the button in
                // the password field shows or hides both. Registration alone asks for the password
                // twice; a reset asks once.
                field(confirmPassword, onConfirmPasswordChange, Res::string::auth_confirm_password(),
                      {.password = true, .passwordRevealed = passwordVisible});
                ui::Text(ui::stringResource(Res::string::auth_legal_notice()),
                         {.color = cs.onSurfaceVariant, .style = type.bodySmall});
                ui::Row({.horizontalArrangement = ui::Arrangement::spacedBy(8_dp)}, [&] {
                  ui::TextButton(onOpenTerms, label(Res::string::auth_terms()));
                  ui::TextButton(onOpenPrivacy, label(Res::string::auth_privacy()));
                });
              }
              // Both may be shown together, the notice first.
              if (notice) MessageLine(*notice, std::nullopt);
              if (error) MessageLine(*error, cs.error);
              // Read from the top, each case rules out the one before, so resetRequested is looked
              // at in recovery alone. A busy sign-in shows action_signing_in and a busy
              // registration action_creating_account, while recovery keeps its label when busy.
              const ui::StringResource& submitLabel =
                  mode == IosAuthMode::Login ? (busy ? Res::string::action_signing_in() : Res::string::action_sign_in())
                  : registerPanel
                      ? (busy ? Res::string::action_creating_account() : Res::string::action_create_account())
                  : resetRequested ? Res::string::auth_recover_set()
                                   : Res::string::auth_recover_send();
              ui::Button(onSubmit, {.modifier = ui::Modifier().fillMaxWidth(), .enabled = submitAllowed},
                         label(submitLabel));
              auto link = [&](IosAuthMode to, const ui::StringResource& key) {
                // Copies the callback and the target: both must still be there at the press, long
                // after link has returned.
                ui::TextButton([onModeChange, to] { onModeChange(to); }, {.enabled = !busy}, label(key));
              };
              // Sign-in is the hub: it leads to registration and to recovery, and each of those
              // leads back to it, so going from one to the other passes through sign-in.
              if (mode == IosAuthMode::Login) {
                link(IosAuthMode::Register, Res::string::auth_switch_to_register());
                link(IosAuthMode::Recover, Res::string::auth_forgot_password());
              } else if (registerPanel) {
                link(IosAuthMode::Login, Res::string::auth_switch_to_login());
              } else if (recoverPanel) {
                link(IosAuthMode::Login, Res::string::auth_back_to_login());
              }
            });
      },
      loc);
}

}  // namespace talvora::shared::ios
