// NSException.h: NSException is the C++ exception type declared with the runtime; this
// header adds the report that category operations give for an exception they catch.
#pragma once

#include <Foundation/NSObject.h>

#include <exception>
#include <type_traits>

namespace ps {

// Writes, through NSLog, the report of an exception caught inside an operation:
//   "<full name> Line:<line> \nSorry, Exception raised. \n\t name:<name> \n\t reason:<reason>"
// fullName is the operation's name in the platform's notation ("-[NSString(Additions)
// lines]"); an exception that is not an NSException reports the name
// NSGenericException and its what() text as the reason.
CF_CLASS_EXPORT void reportOperationException(const char *fullName, int line, const std::exception *e);

// Runs the body of a category operation: an exception raised inside is reported (the
// operation's full name comes from the registrar, by the C++ function behind it) and the
// operation answers `neutral` instead. Nothing escapes:
//   return ps::guardOperation(&Additions::lines, __LINE__, (NSArray *)nil, [&] { ... });
template <class R, class F>
R guardOperation(const void *op, int line, R neutral, F &&body) noexcept {
  try {
    return body();
  } catch (const std::exception &e) {
    reportOperationException(operationName(op), line, &e);
  } catch (...) {
    reportOperationException(operationName(op), line, nullptr);
  }
  return neutral;
}
template <class Op, class R, class F>
  requires std::is_function_v<Op>
R guardOperation(Op *op, int line, R neutral, F &&body) noexcept {
  return guardOperation(reinterpret_cast<const void *>(op), line, neutral, static_cast<F &&>(body));
}

// The same for operations that answer nothing.
template <class F>
void guardOperationVoid(const void *op, int line, F &&body) noexcept {
  try {
    body();
  } catch (const std::exception &e) {
    reportOperationException(operationName(op), line, &e);
  } catch (...) {
    reportOperationException(operationName(op), line, nullptr);
  }
}
template <class Op, class F>
  requires std::is_function_v<Op>
void guardOperationVoid(Op *op, int line, F &&body) noexcept {
  guardOperationVoid(reinterpret_cast<const void *>(op), line, static_cast<F &&>(body));
}

// Runs the body of an operation that catches silently: anything raised inside makes it
// answer `neutral`, with no report.
template <class R, class F>
R quietOperation(R neutral, F &&body) noexcept {
  try {
    return body();
  } catch (...) {
    return neutral;
  }
}

}  // namespace ps
