#pragma once

// For tests only: a throwing replacement for the fatal-assertion stop.

#include "ombrix/fatal.h"

#include <stdexcept>
#include <string>

namespace ombrix::testing {

// Called after the message is logged; when it returns, the process aborts all the same.
using FatalHandler = void (*)(const char* source, const char* message);
// Installs a handler (nullptr: none); returns the previous one.
FatalHandler setFatalHandler(FatalHandler handler);

struct FatalAssertionError : std::runtime_error {
    FatalAssertionError(std::string src, const std::string& message)
        : std::runtime_error(message), source(std::move(src)) {}
    std::string source;
};

// Throws FatalAssertionError.
[[noreturn]] void throwingFatalHandler(const char* source, const char* message);

// Installs the throwing handler for its lifetime.
class ScopedThrowingFatalHandler {
public:
    ScopedThrowingFatalHandler() : previous_(setFatalHandler(&throwingFatalHandler)) {}
    ~ScopedThrowingFatalHandler() { setFatalHandler(previous_); }
    ScopedThrowingFatalHandler(const ScopedThrowingFatalHandler&) = delete;
    ScopedThrowingFatalHandler& operator=(const ScopedThrowingFatalHandler&) = delete;

private:
    FatalHandler previous_;
};

} // namespace ombrix::testing
