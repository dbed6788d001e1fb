#pragma once
#include <stdexcept>
#include <string>

namespace imaging {

// A refused call. what() is a description a user can read; it is what the
// program shows in its messages.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace imaging
