/*
 * Downloads an encoded picture in three steps: the URL is checked before a request is built, the
 * status before the body is read, and the body against the size limit. Refusals made here are
 * thrown as ImageLoadError, while the client's own exceptions pass through for the caller to
 * handle.
 */
#include "platform/image/http_image_fetcher.hpp"

#include "platform/http/transport_errors.hpp"
#include "platform/image/image_load_error.hpp"
#include "platform/image/image_url.hpp"

namespace talvora::platform::image {

namespace {

http::HttpClientConfig clientConfig(const HttpImageFetcherOptions& options) {
  http::HttpClientConfig config;
  config.timeouts = options.timeouts;
  config.retry = options.retry;
  return config;
}

[[noreturn]] void tooLarge(std::size_t limit) {
  throw ImageLoadError(ImageLoadFailure::Fetch, "image larger than " + std::to_string(limit) + " bytes");
}

}  // namespace

HttpImageFetcher::HttpImageFetcher(std::shared_ptr<http::HttpEngine> engine, HttpImageFetcherOptions options)
    : client_(std::move(engine), clientConfig(options)), maxBodyBytes_(options.maxBodyBytes) {}

async::Task<std::string> HttpImageFetcher::fetch(const std::string& url) {
  if (!isFetchableImageUrl(url))
    throw ImageLoadError(ImageLoadFailure::UnsupportedUrl, "only http and https images are fetched");
  http::HttpRequest request;
  request.method = http::HttpMethod::Get;
  request.url = url;
  http::HttpResponse response = co_await client_.send(std::move(request));
  if (response.status() < 200 || response.status() > 299) {
    throw ImageLoadError(ImageLoadFailure::Fetch, "HTTP " + std::to_string(response.status()) + " for an image");
  }
  // A declared length over the limit is refused before reading any of it.
  try {
    // The body is awaited inside the try, so an oversized one is caught here and rethrown as an
    // ImageLoadError; other failures while reading leave unchanged.
    co_return co_await response.readBody(maxBodyBytes_);
  } catch (const http::BodyTooLargeError&) {
    tooLarge(maxBodyBytes_);
  }
}

}  // namespace talvora::platform::image
