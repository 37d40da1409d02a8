#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

namespace quillmere {

// The common base of the library's error enumerations. Each enumeration is one
// class holding its case and payload; `description()` is the fixed text people see.
class Error : public std::exception {
public:
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }
    // The system's error behind the failure, where one is known; empty
    // elsewhere. It stays out of the text and out of equality, so what people
    // read and what callers compare is the same with or without it; only a
    // decision on the cause (a full disk, a file refused) reads it.
    const std::error_code& systemCause() const noexcept { return systemCause_; }

protected:
    explicit Error(std::string description) : description_(std::move(description)) {}
    void setSystemCause(std::error_code cause) noexcept { systemCause_ = cause; }

private:
    std::string description_;
    std::error_code systemCause_;
};

// Holds one case of an error enumeration with its payload: strings, an integer
// and a double, compared as the enumeration's equality requires (a NaN double
// payload equals nothing).
template <typename Case>
class ErrorCase : public Error {
public:
    Case kind() const noexcept { return case_; }

    friend bool operator==(const ErrorCase& a, const ErrorCase& b) {
        return a.case_ == b.case_ && a.strings_ == b.strings_ && a.integer_ == b.integer_ &&
               a.number_ == b.number_;  // IEEE comparison: NaN is unequal to itself
    }

protected:
    ErrorCase(Case c, std::vector<std::string> strings, std::string description,
              std::int64_t integer = 0, double number = 0.0)
        : Error(std::move(description)), case_(c), strings_(std::move(strings)), integer_(integer),
          number_(number) {}

    const std::string& string(std::size_t i) const {
        static const std::string empty;
        return i < strings_.size() ? strings_[i] : empty;
    }
    std::int64_t integer() const noexcept { return integer_; }
    double number() const noexcept { return number_; }

private:
    Case case_;
    std::vector<std::string> strings_;
    std::int64_t integer_;
    double number_;
};

}  // namespace quillmere
