#pragma once
// The account and support screens: sign-in with registration, password reset and the legal
// documents; the bug report; the profile.

#include "mobile/shared-ios/screens/account/bug_report_screen.hpp"
#include "mobile/shared-ios/screens/account/legal_document_screen.hpp"
#include "mobile/shared-ios/screens/account/login_screen.hpp"
#include "mobile/shared-ios/screens/account/profile_screen.hpp"
