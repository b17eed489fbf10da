#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora::platform::http {

struct HttpHeader {
  std::string name;
  std::string value;
  bool operator==(const HttpHeader&) const = default;
};

// Header fields in the order they were added. Names compare without regard to ASCII case.
class HttpHeaders {
 public:
  HttpHeaders() = default;
  HttpHeaders(std::initializer_list<HttpHeader> headers) : fields_(headers) {}

  // Adds a field after the others, keeping earlier fields of the same name.
  void append(std::string name, std::string value);
  // Replaces every field of that name by one at the place of the first (or at the end).
  void set(std::string_view name, std::string value);
  // Removes every field of that name; returns how many there were.
  std::size_t remove(std::string_view name);

  std::optional<std::string> get(std::string_view name) const;  // the first
  std::vector<std::string> getAll(std::string_view name) const;
  bool contains(std::string_view name) const { return get(name).has_value(); }

  std::size_t size() const noexcept { return fields_.size(); }
  bool empty() const noexcept { return fields_.empty(); }
  auto begin() const noexcept { return fields_.begin(); }
  auto end() const noexcept { return fields_.end(); }

  bool operator==(const HttpHeaders&) const = default;

 private:
  std::vector<HttpHeader> fields_;
};

bool headerNameEquals(std::string_view a, std::string_view b) noexcept;

// A field value without the spaces and tabs around it (the optional white space of the
// field syntax).
std::string_view trimHeaderWhitespace(std::string_view value) noexcept;

}  // namespace talvora::platform::http
