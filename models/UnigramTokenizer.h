#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmore {

// A SentencePiece unigram model read straight from its .spm file (a protobuf ModelProto: the
// pieces with their scores and types, the trainer's options and the normalizer's). Encoding
// works as SentencePiece does: the text is normalized by the model's own precompiled character
// map (nmt_nfkc and the like: ligatures, full-width forms, odd spaces, composed accents), runs of
// spaces become one U+2581 with one in front of the text, the segmentation of highest total
// score is found (Viterbi), and a run of characters that no piece covers becomes one unknown
// piece. Decoding joins pieces and turns U+2581 back into spaces. Throws std::runtime_error for a
// file that is not such a model. Reading is safe on any thread once constructed.
class UnigramTokenizer {
public:
    explicit UnigramTokenizer(const std::filesystem::path& path);

    // The pieces of `text`; empty when the text holds nothing but blanks.
    std::vector<std::string> encode(std::string_view text) const;
    // The text as the model sees it before segmentation (U+2581 for spaces).
    std::string normalize(std::string_view text) const;
    std::string decode(const std::vector<std::string>& pieces) const;
    // Whether `piece` is a piece of this model that segmentation can produce.
    bool contains(std::string_view piece) const { return m_scores.contains(piece); }

    // Writes a model file with these pieces and no character map (for tools and tests); the
    // first piece is <unk>.
    static void write(const std::filesystem::path& path,
                      const std::vector<std::pair<std::string, float>>& pieces);

private:
    // The normalized replacement of the longest rule matching the start of `text`, and the
    // number of bytes it consumes.
    std::pair<std::string_view, std::size_t> normalizePrefix(std::string_view text) const;

    std::map<std::string, float, std::less<>> m_scores;
    std::vector<std::string> m_userDefined; // matched whole before the character map
    std::size_t m_longest = 1;              // bytes
    float m_lowest = 0;
    // Normalizer: a darts-clone double array over the source bytes, and the replacements.
    std::vector<uint32_t> m_trie;
    std::string m_replacements;
    bool m_addDummyPrefix = true;
    bool m_removeExtraWhitespaces = true;
    bool m_escapeWhitespaces = true;
    bool m_whitespaceAsSuffix = false;
    bool m_byteFallback = false;
};

} // namespace quillmore
