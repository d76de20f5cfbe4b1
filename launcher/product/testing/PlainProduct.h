// A product without rules of its own for tests of the layers above the product layer: every
// rule answers as BaseProductSpecific does, whatever the product code.
#pragma once

#include <memory>
#include <string>

#include "launcher/product/ProductRegistry.h"

namespace Corvane::Testing {

class PlainProduct final : public BaseProductSpecific {};

// Makes the registry give every new entry a plain product.
inline void UsePlainProducts() {
  ProductRegistry::Instance().SetProductFactory(
      [](const std::string&) { return std::make_unique<PlainProduct>(); });
}

}  // namespace Corvane::Testing
