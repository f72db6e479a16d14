#pragma once
#include <stdexcept>
#include <string>

namespace tpx {

// A failure the operator can be told about: the text is Spanish and names the cause.
class ErrorTpx : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An amount that leaves the range of its type (currency, 16-bit day count, ...).
class ErrorDesbordamiento : public ErrorTpx {
public:
    using ErrorTpx::ErrorTpx;
};

}  // namespace tpx
