// Errors as values: the outcome of an operation that can fail, and of one that also
// gives a value.
//
// The logic of every program and store returns these; the component that called it
// writes the log line (or the notice) once, from the message. Nothing here throws.
//
// Thread-safety: plain values.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace fv {

// Ok, or the reason it failed, worded for the log.
struct Status {
  bool ok = true;
  std::string message;

  static Status Ok() { return Status(); }
  static Status Error(std::string text) { return Status{false, std::move(text)}; }
  explicit operator bool() const { return ok; }
};

// A value, or the reason there is none.
template <typename T>
class Result {
 public:
  Result(T value) : m_value(std::move(value)) {}  // NOLINT: a value is a result
  Result(Status failure) : m_status(std::move(failure)) {
    if (m_status.ok) m_status = Status::Error("no value");
  }
  static Result Error(std::string text) { return Result(Status::Error(std::move(text))); }

  bool ok() const { return m_value.has_value(); }
  explicit operator bool() const { return ok(); }
  const Status& status() const { return m_status; }
  const std::string& message() const { return m_status.message; }

  // REQUIRES: ok().
  T& value() & { return *m_value; }
  const T& value() const& { return *m_value; }
  T&& value() && { return std::move(*m_value); }
  T* operator->() { return &*m_value; }
  const T* operator->() const { return &*m_value; }
  T& operator*() & { return *m_value; }
  const T& operator*() const& { return *m_value; }

 private:
  std::optional<T> m_value;
  Status m_status;
};

}  // namespace fv
