#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Page numbers in a sentence: "2", "2 and 5", "2, 5 and 9", and for a long list its first few
// and how many more ("2, 5, 9, 14, 20 and 1,199 more"). Numbers of four digits and more are
// grouped with commas. Pure, any thread.
namespace quillmore {

// `pages` in the order given (numbers as people count them, from 1); empty gives "".
std::string pageList(const std::vector<std::size_t>& pages, std::size_t shown = 5);

// The same list of any labels, as given ("6 (06.jpg) and 9 (09.png)").
std::string pageList(const std::vector<std::string>& labels, std::size_t shown = 5);

// `count` with its thousands grouped: "1,204".
std::string groupedNumber(std::size_t count);

} // namespace quillmore
