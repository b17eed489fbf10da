/*
 * Keeps handlers by method and path pattern and turns a request into a reply. A dispatch first
 * looks for a scripted reply under the exact method and path, then walks the routes from newest to
 * oldest, fills the path parameters and calls the handler it found. One mutex guards both routes
 * and scripts, and it is released before the handler runs.
 */
#include "tools/devserver/route_table.hpp"

namespace talvora::tools::devserver {

namespace {

// "/a/b" gives {"a", "b"} and "/a/" gives {"a", ""}, so a trailing slash changes the segment count
// and with it the routes that can match.
std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> out;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  for (;;) {
    const auto slash = path.find('/');
    out.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

bool isParameter(const std::string& segment) {
  return segment.size() >= 2 && segment.front() == '{' && segment.back() == '}';
}

}  // namespace

void RouteTable::add(std::string method, std::string pattern, DevHandler handler) {
  std::lock_guard lock(mutex_);
  for (auto& r : routes_) {
    // A replaced route keeps its old place, so adding it again does not raise its precedence over
    // routes added in between.
    if (r.method == method && r.pattern == pattern) {
      r.handler = std::move(handler);
      return;
    }
  }
  auto segments = splitPath(pattern);
  routes_.push_back({std::move(method), std::move(segments), std::move(pattern), std::move(handler)});
}

void RouteTable::clearScripts() {
  std::lock_guard lock(mutex_);
  scripted_.clear();
}

void RouteTable::script(const std::string& method, const std::string& path, std::vector<DevReply> replies) {
  std::lock_guard lock(mutex_);
  auto& queue = scripted_[{method, path}];
  for (auto& reply : replies) queue.push_back(std::move(reply));
}

std::optional<DevReply> RouteTable::dispatch(DevRequest& request) const {
  const auto segments = splitPath(request.path);
  DevHandler handler;
  {
    std::lock_guard lock(mutex_);
    const auto scripted = scripted_.find({request.method, request.path});
    if (scripted != scripted_.end() && !scripted->second.empty()) {
      DevReply reply = std::move(scripted->second.front());
      scripted->second.pop_front();
      return reply;
    }
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
      const Route& r = *it;
      if (r.method != "*" && r.method != request.method) continue;
      if (r.segments.size() != segments.size()) continue;
      std::map<std::string, std::string> params;
      bool match = true;
      for (std::size_t i = 0; i < segments.size() && match; ++i) {
        if (isParameter(r.segments[i])) {
          // The path was split before this decoding, so an encoded slash cannot add a segment.
          params[r.segments[i].substr(1, r.segments[i].size() - 2)] = percentDecode(segments[i]);
        } else {
          match = r.segments[i] == segments[i];
        }
      }
      if (!match) continue;
      request.pathParams = std::move(params);
      handler = r.handler;
      break;
    }
  }
  if (!handler) return std::nullopt;
  // Called outside the lock, so a handler may itself add routes or scripts without a deadlock.
  return handler(request);
}

}  // namespace talvora::tools::devserver
