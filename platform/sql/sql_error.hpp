#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace talvora::platform::sql {

// Every failure of the driver. code() is SQLite's extended result code, or 0 when the
// driver itself refused (misuse, unexpected NULL, wrong row count).
class SqlError : public std::runtime_error {
 public:
  explicit SqlError(const std::string& message, int code = 0) : std::runtime_error(message), code_(code) {}

  int code() const noexcept { return code_; }
  int primaryCode() const noexcept { return code_ & 0xff; }
  bool isConstraintViolation() const noexcept;

 private:
  int code_;
};

// A NULL met a column that the reader holds as non-null.
class UnexpectedNullError : public SqlError {
 public:
  using SqlError::SqlError;
};

// The file was written by a newer schema than this build knows; it was left untouched.
class SchemaVersionError : public SqlError {
 public:
  SchemaVersionError(std::int64_t storedVersion, std::int64_t supportedVersion);

  std::int64_t storedVersion() const noexcept { return stored_; }
  std::int64_t supportedVersion() const noexcept { return supported_; }

 private:
  std::int64_t stored_;
  std::int64_t supported_;
};

}  // namespace talvora::platform::sql
