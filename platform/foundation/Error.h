#pragma once
#include <cstdint>
#include <exception>
#include <string>

#include "foundation/Value.h"

namespace plat {

// The one error type: a domain, a code and a description for the user.
struct Error {
    std::string domain;
    std::int64_t code = 0;
    std::string description;
    Dictionary userInfo;

    const std::string& localizedDescription() const { return description; }
    friend bool operator==(const Error& a, const Error& b) {
        return a.domain == b.domain && a.code == b.code && a.description == b.description;
    }
};

// Thrown where an operation "throws"; typed error enumerations derive from it or convert to it.
class Exception : public std::exception {
public:
    explicit Exception(Error error) : error_(std::move(error)) {}
    const Error& error() const { return error_; }
    const char* what() const noexcept override { return error_.description.c_str(); }

private:
    Error error_;
};

}  // namespace plat
