#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quillmore {

// A SentencePiece unigram model read straight from its .spm file (a protobuf ModelProto whose
// field 1 lists the pieces with their scores and types). Encoding finds the segmentation of
// highest total score (Viterbi), with spaces written as U+2581 and one in front of the text;
// decoding joins pieces and turns U+2581 back into spaces. Throws std::runtime_error for a file
// that is not such a model.
class UnigramTokenizer {
public:
    explicit UnigramTokenizer(const std::filesystem::path& path);

    std::vector<std::string> encode(std::string_view text) const;
    std::string decode(const std::vector<std::string>& pieces) const;

    // Writes a model file with these pieces (for tools and tests); the first piece is <unk>.
    static void write(const std::filesystem::path& path,
                      const std::vector<std::pair<std::string, float>>& pieces);

private:
    std::map<std::string, float, std::less<>> m_scores;
    std::size_t m_longest = 1; // bytes
    float m_lowest = 0;
};

} // namespace quillmore
