#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "models/UnigramTokenizer.h"

namespace quillmore {

// The token ids of a Marian pack: its source and target SentencePiece models and the shared
// vocabulary (vocab.json) that numbers their pieces. A sentence may start with a target-language
// token such as ">>deu<<", which multilingual packs read as one token. Throws std::runtime_error
// when a file is missing or broken. Safe on any thread once constructed.
class MarianTokenizer {
public:
    explicit MarianTokenizer(const std::filesystem::path& folder);

    // The source ids of a sentence, ending in </s>, at most `limit` ids.
    std::vector<int64_t> encode(std::string_view text, std::size_t limit = 512) const;
    // The text of generated ids; </s>, <pad> and <unk> are left out.
    std::string decode(const std::vector<int64_t>& ids) const;

    int64_t eosId() const { return m_eos; }
    int64_t padId() const { return m_pad; }
    int64_t unkId() const { return m_unk; }
    std::size_t size() const { return m_pieces.size(); }

private:
    UnigramTokenizer m_source, m_target;
    std::map<std::string, int64_t, std::less<>> m_ids;
    std::vector<std::string> m_pieces;
    int64_t m_eos = 0, m_pad = -1, m_unk = 1;
};

} // namespace quillmore
