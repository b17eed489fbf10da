#pragma once
// The HTTP layer of the app: requests and answers with streamed bodies, a client with the
// plug-ins every backend call goes through (default request, time-outs, retry of reads,
// masked logging, send interceptors), and the engines under it (libcurl, and a scripted
// fake for tests in testing/).

#include "platform/http/content_type.hpp"
#include "platform/http/curl_engine.hpp"
#include "platform/http/http_client.hpp"
#include "platform/http/http_engine.hpp"
#include "platform/http/http_headers.hpp"
#include "platform/http/http_logging.hpp"
#include "platform/http/http_method.hpp"
#include "platform/http/http_request.hpp"
#include "platform/http/http_response.hpp"
#include "platform/http/line_reader.hpp"
#include "platform/http/retry_policy.hpp"
#include "platform/http/transport_errors.hpp"
#include "platform/http/url.hpp"
