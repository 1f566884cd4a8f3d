#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

namespace quillmore {

// A loaded translation model for one direction. translate() takes sentences and gives their
// translations in the same order; one call runs at a time per model (callers queue). Throws
// Cancelled when `stop` fires inside the model loop.
class SequenceTranslator {
public:
    virtual ~SequenceTranslator() = default;
    virtual std::vector<std::string> translate(const std::vector<std::string>& sentences,
                                               std::stop_token stop) = 0;
    // The same below the tokenizer: for each sequence of source token ids (ending in </s>), the
    // generated target ids without the start token and the final </s>.
    virtual std::vector<std::vector<int64_t>>
    generate(const std::vector<std::vector<int64_t>>& sources, std::stop_token stop) = 0;
};

} // namespace quillmore
