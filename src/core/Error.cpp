/*
 * Stores an error's domain, code and description, moving both strings in.
 */
#include "core/Error.h"

#include <utility>

namespace tallvex {

Error::Error(std::string domain, int code, std::string description)
    : m_domain(std::move(domain)), m_code(code), m_description(std::move(description)) {}

} // namespace tallvex
