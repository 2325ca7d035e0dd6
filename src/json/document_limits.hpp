// Size limits shared by the export and the import: both can turn a small hostile input into a
// very large output, so each spends from a budget proportional to its input and fails past it.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "base/error.hpp"

namespace tarnwick {

// The output may hold this many units, plus this many per unit of the input, before the
// conversion gives up. The work done before giving up grows with the base, so it stays small: at
// 2^20 a sub-kilobyte export input of records that link to each other on many paths cost 0.1 to
// 0.3 s of CPU and 150 MB before failing; at 2^16, about 10 ms and 13 MB.
inline constexpr std::size_t kDocumentBaseBudget = std::size_t{1} << 16;
inline constexpr std::size_t kDocumentBudgetPerInputUnit = 32;

inline Error document_too_large(std::string detail) { return Error{ErrorCode::DocumentTooLarge, std::move(detail)}; }

}  // namespace tarnwick
