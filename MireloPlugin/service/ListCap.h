#pragma once
// How many elements a list from the service may hold (designs, versions, projects, spots...).
#include <boost/json.hpp>
#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/Log.h"

namespace mirelo {

// Ten times the 999 a list request asks for: a reply beyond it is refused in a moment.
inline constexpr std::size_t kMaxListElements = 10'000;

// Whether the list is within the cap; one log line when it is not.
inline bool listWithinCap(const boost::json::array& list, std::string_view what) {
    if (list.size() <= kMaxListElements) return true;
    plat::log(std::string(what) + " refused: more than " + std::to_string(kMaxListElements) + " elements");
    return false;
}

}  // namespace mirelo
