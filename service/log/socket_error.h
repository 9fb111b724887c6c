// Exceptions the exception log names by a class of their own.
#pragma once

#include <stdexcept>
#include <string>

namespace ostrel {

class NamedException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  virtual const char* ClassName() const noexcept = 0;
};

// An error on a client connection, reported as "Asynchronous socket error N"
// with the system's error number.
class ESocketError : public NamedException {
 public:
  explicit ESocketError(int error_number)
      : NamedException("Asynchronous socket error " + std::to_string(error_number)) {}
  const char* ClassName() const noexcept override { return "ESocketError"; }
};

}  // namespace ostrel
