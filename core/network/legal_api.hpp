#pragma once
// Legal documents by slug. Built on the plain client: the documents are public, and no
// credentials go out with them even while someone is signed in.

#include <memory>
#include <string>
#include <utility>

#include "core/model/legal_doc_dto.hpp"
#include "platform/async/task.hpp"
#include "platform/http/http_client.hpp"

namespace talvora::core::network {

class LegalApi final {
 public:
  explicit LegalApi(std::shared_ptr<platform::http::HttpClient> plainClient) : client_(std::move(plainClient)) {}

  platform::async::Task<model::LegalDocDto> document(std::string slug) const;

 private:
  std::shared_ptr<platform::http::HttpClient> client_;
};

}  // namespace talvora::core::network
