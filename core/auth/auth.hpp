#pragma once
// Sign-in of the app: the login state and the token manager that keeps, refreshes and
// forgets the token pair, its keychain storage, and the client that adds the Bearer
// credential to every authenticated request.

#include "core/auth/auth_state.hpp"
#include "core/auth/authed_http_client.hpp"
#include "core/auth/ios_token_storage.hpp"
#include "core/auth/sign_in.hpp"
#include "core/auth/token_manager.hpp"
#include "core/auth/token_storage.hpp"
