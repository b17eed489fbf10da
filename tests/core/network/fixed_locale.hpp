/*
 * Gives tests a language tag they can swap at run time and a count of how often it was read, both
 * guarded by one mutex.
 */
#pragma once

#include <mutex>
#include <string>

#include "core/common/locale_provider.hpp"

namespace talvora::core::network::testing {

// A locale provider whose tag a test changes between requests.
class FixedLocale final : public common::LocaleProvider {
 public:
  explicit FixedLocale(std::string tag) : tag_(std::move(tag)) {}
  std::string languageTag() const override {
    std::lock_guard lock(mutex_);
    ++asked_;
    return tag_;
  }
  void set(std::string tag) {
    std::lock_guard lock(mutex_);
    tag_ = std::move(tag);
  }
  int asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  mutable std::mutex mutex_;
  std::string tag_;
  // Mutable because the const languageTag() counts each read.
  mutable int asked_ = 0;
};

}  // namespace talvora::core::network::testing
