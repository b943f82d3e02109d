/*
 * Builds the registries that map upper-cased names to functions and variables. A variable's
 * constructor splits its ";"-separated names, Add files the variable under each of them, and Find
 * expects a key that is already upper-cased. Global() builds each shared registry once, in a
 * function-local static, and hands out only const access.
 */
#include "engine/expr/exp_registry.h"

#include "engine/base/table_case.h"
#include "engine/expr/exp_text.h"
#include "engine/expr/udf_library.h"

namespace fidora {

// Splits on ";" and drops empty pieces, so "A;;B;" gives A and B; looping while start <= size
// still reads the piece after the last ";", and a trailing ";" leaves an empty piece that is
// skipped.
TxUserDefFieldVar::TxUserDefFieldVar(std::string names, int width, int decimals)
    : width_(width), decimals_(decimals) {
  size_t start = 0;
  while (start <= names.size()) {
    const size_t end = names.find(';', start);
    std::string name =
        names.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!name.empty()) names_.push_back(std::move(name));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // A name list that is empty or all separators still gets one empty name, so FirstName() always
  // has an element.
  if (names_.empty()) names_.emplace_back();
}

void TxFunctionReg::Add(std::shared_ptr<const TxUserDefFunction> function) {
  std::string key = TableUpperCase(function->Name());
  // Assignment rather than insert, so a second function with the same upper-cased name replaces
  // the first.
  functions_[std::move(key)] = std::move(function);
}

std::shared_ptr<const TxUserDefFunction> TxFunctionReg::Find(const std::string& upperName) const {
  const auto it = functions_.find(upperName);
  return it == functions_.end() ? nullptr : it->second;
}

const TxFunctionReg& TxFunctionReg::Global() {
  // The static is initialised once, on first call, with RegisterLibrary filling the registry
  // before any caller sees it.
  static const TxFunctionReg registry = [] {
    TxFunctionReg reg;
    RegisterLibrary(reg);
    return reg;
  }();
  return registry;
}

void TxFieldVarReg::Add(const std::shared_ptr<const TxUserDefFieldVar>& variable) {
  for (const std::string& name : variable->Names()) AddAs(name, variable);
}

void TxFieldVarReg::AddAs(const std::string& name,
                          const std::shared_ptr<const TxUserDefFieldVar>& variable) {
  variables_[TableUpperCase(name)] = variable;
}

std::shared_ptr<const TxUserDefFieldVar> TxFieldVarReg::Find(const std::string& upperName) const {
  const auto it = variables_.find(upperName);
  return it == variables_.end() ? nullptr : it->second;
}

const TxFieldVarReg& TxFieldVarReg::Global() {
  static const TxFieldVarReg registry = [] {
    TxFieldVarReg reg;
    reg.Add(std::make_shared<TxSDVTrue>());
    reg.Add(std::make_shared<TxSDVFalse>());
    reg.Add(std::make_shared<TxSDVPi>());
    return reg;
  }();
  return registry;
}

}  // namespace fidora
