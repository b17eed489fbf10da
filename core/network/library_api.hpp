#pragma once
// The saved-stories endpoint group: a page of the signed-in reader's saved stories.

#include <memory>
#include <utility>

#include "core/common/page_key.hpp"
#include "core/model/catalogue_records.hpp"
#include "platform/async/task.hpp"
#include "platform/http/http_client.hpp"

namespace talvora::core::network {

class LibraryApi final {
 public:
  explicit LibraryApi(std::shared_ptr<platform::http::HttpClient> client) : client_(std::move(client)) {}

  platform::async::Task<model::SavedStoriesPageDto> saved(common::PageKey page) const;

 private:
  std::shared_ptr<platform::http::HttpClient> client_;
};

}  // namespace talvora::core::network
