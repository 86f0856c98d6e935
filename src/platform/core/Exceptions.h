#pragma once
// Exception classes of the class library stand-in.
//
// Every failure is an exception derived from Exception. ClassName() names the
// class the way an error report prints it. EAbort is the silent abort: an
// operation the user cancelled ends with it, and nobody shows a message.

#include <stdexcept>
#include <string>
#include <vector>

class Exception : public std::exception {
 public:
  explicit Exception(std::string message = {});
  ~Exception() override;

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }

  virtual const char* ClassName() const { return "Exception"; }

 private:
  std::string message_;
};

#define PMV21_DECLARE_EXCEPTION(Name, Base)                          \
  class Name : public Base {                                        \
   public:                                                          \
    using Base::Base;                                               \
    const char* ClassName() const override { return #Name; }        \
  }

PMV21_DECLARE_EXCEPTION(EAbort, Exception);
PMV21_DECLARE_EXCEPTION(EConvertError, Exception);
PMV21_DECLARE_EXCEPTION(EVariantError, Exception);
PMV21_DECLARE_EXCEPTION(EOleError, Exception);
PMV21_DECLARE_EXCEPTION(EPropertyError, Exception);
PMV21_DECLARE_EXCEPTION(EComponentError, Exception);
PMV21_DECLARE_EXCEPTION(EXmlError, Exception);
PMV21_DECLARE_EXCEPTION(EListError, Exception);
PMV21_DECLARE_EXCEPTION(EClassNotFound, Exception);

// An error with an operating-system or I/O error code.
class EOSCodeError : public Exception {
 public:
  EOSCodeError(int code, std::string message) : Exception(std::move(message)), code_(code) {}
  int ErrorCode() const { return code_; }

 private:
  int code_;
};

class EInOutError : public EOSCodeError {
 public:
  using EOSCodeError::EOSCodeError;
  const char* ClassName() const override { return "EInOutError"; }
};

class EWin32Error : public EOSCodeError {
 public:
  using EOSCodeError::EOSCodeError;
  const char* ClassName() const override { return "EWin32Error"; }
};

// An error of the database engine: the errors it reported, innermost last.
class EDBEngineError : public Exception {
 public:
  struct TDBError {
    int ErrorCode = 0;
    std::string Message;
  };
  EDBEngineError(std::string message, std::vector<TDBError> errors)
      : Exception(std::move(message)), errors_(std::move(errors)) {}
  const char* ClassName() const override { return "EDBEngineError"; }
  int ErrorCount() const { return static_cast<int>(errors_.size()); }
  const TDBError& Errors(int index) const { return errors_.at(index); }

 private:
  std::vector<TDBError> errors_;
};

// Raises the silent abort.
[[noreturn]] void Abort();

// The class name of any exception: Exception::ClassName() for ours, the
// standard library's type for others.
std::string ExceptionClassName(const std::exception& e);
