// Managed state: one record per type, looked up by type.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>

namespace shell::detail {

// The readable name of a type ("my_app::State"), as the fatal message names it.
std::string type_display_name(const std::type_info& type);

// Filled while the application is built, read-only afterwards (so lookups need no lock).
class StateRegistry {
  public:
    // A second record of the same type is a fatal error naming the type.
    void add(const std::type_info& type, std::shared_ptr<void> record);
    void* find(const std::type_info& type) const;

  private:
    std::map<std::type_index, std::shared_ptr<void>> records_;
};

}  // namespace shell::detail
