/*
 * Implements message storage for the base exception, Abort raising EAbort, and a class-name lookup
 * for any std::exception.
 */
#include "platform/core/Exceptions.h"

#include <typeinfo>

Exception::Exception(std::string message) : message_(std::move(message)) {}
Exception::~Exception() = default;

void Abort() { throw EAbort("Operation aborted"); }

std::string ExceptionClassName(const std::exception& e) {
  if (auto* own = dynamic_cast<const Exception*>(&e)) return own->ClassName();
  return typeid(e).name();
}
