// Number texts for everything wvhost prints or writes: always with a full stop as decimal point,
// whatever the process locale, because patches, summaries and plots are read by other programs
// and people in any locale.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wvhost {

// v with exactly `decimals` digits after the point ("0.100").
std::string Fixed(double v, int decimals);
// Items joined with ", ".
std::string Join(const std::vector<std::string>& items, std::string_view separator = ", ");

} // namespace wvhost
