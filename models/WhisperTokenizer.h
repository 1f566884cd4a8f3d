#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillmore {

// Whisper's byte-level BPE vocabulary, read from vocab.json and added_tokens.json, for turning
// generated ids back into text and for finding the special tokens by name.
class WhisperTokenizer {
public:
    // Throws std::runtime_error for a missing or broken vocabulary.
    explicit WhisperTokenizer(const std::filesystem::path& folder);

    // The UTF-8 text of `ids`, leaving out every special token (the prompt, timestamps, the end).
    std::string decode(const std::vector<int64_t>& ids) const;
    // The id of a special token such as "<|en|>" or "<|0.00|>"; -1 when there is none.
    int64_t special(const std::string& name) const;
    // Ids from here on are special tokens (the end-of-text token is the first).
    int64_t firstSpecial() const { return m_firstSpecial; }
    // The first timestamp token, "<|0.00|>"; every next id is 0.02 s later.
    int64_t firstTimestamp() const { return m_firstTimestamp; }

private:
    std::vector<std::string> m_bytes;   // by id: the token's bytes
    std::vector<std::string> m_special; // by id - m_firstSpecial: the token's name
    int64_t m_firstSpecial = 0;
    int64_t m_firstTimestamp = -1;
};

} // namespace quillmore
