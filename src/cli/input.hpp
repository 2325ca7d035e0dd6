// Reading the CLI's whole input: a named file, or standard input for "-".
#pragma once

#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace tarnwick::cli {

// The file's bytes, or the system's reason it could not be read ("No such file or directory").
Expected<std::string, std::string> read_input(std::string_view path);

}  // namespace tarnwick::cli
