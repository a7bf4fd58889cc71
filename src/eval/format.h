// FORMAT$: fixed-decimals formatting (also PRINT USING).
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Only the number of characters after the first '.' of the format matters;
// halves round away from zero. An empty format gives the plain number text.
std::string formatNumber(double x, std::string_view fmt);

} // namespace qv
