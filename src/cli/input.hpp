// Reading the CLI's input, whole or in pieces: a named file, or standard input for "-".
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace tarnwick::cli {

// The file's bytes, or the system's reason it could not be read ("No such file or directory").
Expected<std::string, std::string> read_input(std::string_view path);

// Hands the input to on_piece as it is read, in pieces of at most 64 KiB, until the end or until
// on_piece returns false. The system's reason when it cannot be opened or read, else nullopt.
std::optional<std::string> read_input_in_pieces(std::string_view path,
                                                const std::function<bool(std::string_view)>& on_piece);

}  // namespace tarnwick::cli
