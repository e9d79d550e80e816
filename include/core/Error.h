#pragma once

#include <exception>
#include <string>

namespace tallvex {

// The one error type every module throws or derives from. It keeps a domain and a negative code
// so that callers and tests can tell errors apart, and a description written for the person who
// reads it in the alert or on the command line.
class Error : public std::exception {
public:
    Error(std::string domain, int code, std::string description);

    const std::string& domain() const noexcept { return m_domain; }
    int code() const noexcept { return m_code; }
    const std::string& description() const noexcept { return m_description; }

    const char* what() const noexcept override { return m_description.c_str(); }

private:
    std::string m_domain;
    int m_code;
    std::string m_description;
};

} // namespace tallvex
