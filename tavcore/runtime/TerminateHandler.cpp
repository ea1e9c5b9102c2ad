#include "tavcore/runtime/TerminateHandler.h"

// Frames are named by Boost.Stacktrace's libbacktrace back end (symbol tables and debug lines), not
// by dladdr alone, which sees only exported names.
#define BOOST_STACKTRACE_LINK

#include <cxxabi.h>

#include <boost/core/demangle.hpp>
#include <boost/stacktrace.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <sstream>
#include <typeinfo>

namespace tav {
namespace {

std::string CurrentExceptionTypeName() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  return type != nullptr ? boost::core::demangle(type->name()) : std::string("<unknown>");
}

}  // namespace

void InstallTerminateHandler() { std::set_terminate(&TerminateHandler); }

void PrintTerminateTrace(std::ostream& out) {
  try {
    static const std::string header = "Stack trace to reach terminate handler (most recent call first):";
    out << header << '\n' << boost::stacktrace::stacktrace(1, static_cast<std::size_t>(-1));
  } catch (...) {
  }
}

std::string DescribeTermination() {
  std::ostringstream out;
  if (std::exception_ptr pending = std::current_exception()) {
    try {
      std::rethrow_exception(pending);
    } catch (const std::exception& e) {
      out << "terminate called after throwing an instance of " << CurrentExceptionTypeName() << ": " << e.what()
          << '\n';
    } catch (...) {
      out << "terminate called after throwing an instance of " << "<unknown>" << '\n';
    }
  } else {
    out << "terminate called without an active exception\n";
  }
  PrintTerminateTrace(out);
  return out.str();
}

void TerminateHandler() {
  const std::string text = DescribeTermination();
  std::fputs(text.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace tav
