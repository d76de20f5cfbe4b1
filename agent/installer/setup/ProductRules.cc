#include "agent/installer/setup/ProductRules.h"

#include "agent/installer/text/SymbolTable.h"

namespace Installer {
namespace {

ProductRulesFactory& Factory() {
  static ProductRulesFactory* const factory = new ProductRulesFactory();
  return *factory;
}

std::unique_ptr<IProductRules>& Current() {
  static std::unique_ptr<IProductRules>* const rules = new std::unique_ptr<IProductRules>();
  return *rules;
}

}  // namespace

std::string IProductRules::DisplayName() {
  return GetProductData().Expand("{DisplayProductName}");
}

ProductRulesFactory SetProductRulesFactory(ProductRulesFactory factory) {
  ProductRulesFactory previous = std::move(Factory());
  Factory() = std::move(factory);
  return previous;
}

std::unique_ptr<IProductRules> CreateProductSpecific(const std::string& code) {
  return Factory() ? Factory()(code) : nullptr;
}

IProductRules& GetProductRules() {
  static IProductRules* const defaults = new IProductRules();
  return Current() != nullptr ? *Current() : *defaults;
}

std::unique_ptr<IProductRules> SetProductRules(std::unique_ptr<IProductRules> rules) {
  std::unique_ptr<IProductRules> previous = std::move(Current());
  Current() = std::move(rules);
  return previous;
}

}  // namespace Installer
