// What an exception that came out of a deliverable is, for messages: its type and its text
// ("std::runtime_error: from makeModule"), or its type alone when it is no std::exception.
#pragma once

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

namespace wvhost {

// To be called inside a catch block.
inline std::string CurrentExceptionText() {
  std::string type = "an unknown type";
  if (const std::type_info* info = abi::__cxa_current_exception_type()) {
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(info->name(), nullptr, nullptr, &status), std::free);
    type = status == 0 && demangled ? demangled.get() : info->name();
  }
  try {
    throw;
  } catch (const std::exception& e) {
    return type + ": " + e.what();
  } catch (...) {
    return "an exception of type " + type;
  }
}

} // namespace wvhost
