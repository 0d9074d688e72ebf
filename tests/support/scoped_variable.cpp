// An environment variable set for a test's scope and put back as it was.
#include "support/scoped_variable.h"

#include <cstdlib>

ScopedVariable::ScopedVariable(const char* name, const char* value) : name(name) {
    const char* before = std::getenv(name);
    wasSet = before != nullptr;
    previous = wasSet ? before : "";
    if (value == nullptr) {
        unsetenv(name);
    } else {
        setenv(name, value, 1);
    }
}

ScopedVariable::~ScopedVariable() {
    if (wasSet) {
        setenv(name.c_str(), previous.c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
}
