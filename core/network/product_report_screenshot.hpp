#pragma once
// A screenshot attached to a product report; its only wire form is the report's
// "screenshot" member.

#include <string>

namespace talvora::core::network {

struct ProductReportScreenshot {
  std::string mimeType;    // the picker sends "image/jpeg"
  std::string dataBase64;  // the image bytes
  std::string filename;    // the picker sends "screenshot.jpg"

  bool operator==(const ProductReportScreenshot&) const = default;
};

}  // namespace talvora::core::network
