// An environment variable set (or unset) for the life of an object.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>

namespace test_support {

// Sets an environment variable (or unsets it, for nullopt) for the life of the object.
class EnvOverride {
  public:
    EnvOverride(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) saved_ = old;
        if (value)
            ::setenv(name_.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ~EnvOverride() {
        if (saved_)
            ::setenv(name_.c_str(), saved_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;

  private:
    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace test_support
