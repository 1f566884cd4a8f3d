/*
 * Turns Whisper's vocabulary files into two tables and reads generated ids back through them. The
 * constructor does the parsing: it undoes the printable-character coding of the vocabulary tokens,
 * so that decoding later is only a matter of joining raw bytes. One boundary, m_firstSpecial,
 * splits the ids: decode takes text from below it, special searches the names from it upwards. A
 * broken vocabulary throws during construction.
 */
#include "WhisperTokenizer.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/Unicode.h"

namespace quillmore {
namespace {

nlohmann::json readJson(const std::filesystem::path& path)
{
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("missing " + path.filename().string());
    }
    return nlohmann::json::parse(in);
}

// GPT-2's reversible mapping of bytes to printable code points: the printable Latin-1 bytes
// stand for themselves, the others are moved to 256 and up in byte order.
std::map<char32_t, uint8_t> unicodeToByte()
{
    std::map<char32_t, uint8_t> map;
    char32_t next = 256;
    for (int b = 0; b < 256; ++b) {
        const bool printable = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || b >= 0xAE;
        // Bytes 0 to 32 are not printable and take 256 to 288, so a space (32) is found under 288,
        // while 'A' (65) stays at 65.
        map[printable ? char32_t(b) : next++] = uint8_t(b);
    }
    return map;
}

} // namespace

WhisperTokenizer::WhisperTokenizer(const std::filesystem::path& folder)
{
    static const std::map<char32_t, uint8_t> bytes = unicodeToByte();
    const nlohmann::json vocab = readJson(folder / "vocab.json");
    // One slot per token, so distinct ids must run from 0 to size - 1; a gap pushes some id past
    // the end, which throws below.
    m_bytes.resize(vocab.size());
    for (const auto& [token, id] : vocab.items()) {
        const int64_t index = id.get<int64_t>();
        if (index < 0 || index >= int64_t(m_bytes.size())) {
            throw std::runtime_error("a vocabulary id out of range");
        }
        std::string out;
        bool outside = false;
        unicode::forEachScalar(token, [&](char32_t c) {
            const auto found = bytes.find(c);
            outside = outside || found == bytes.end();
            if (found != bytes.end()) {
                out += char(found->second);
            }
        });
        if (outside) {
            throw std::runtime_error("a vocabulary token outside the byte alphabet");
        }
        m_bytes[std::size_t(index)] = std::move(out);
    }
    // The special tokens are the added ones, from the end-of-text token on (which vocab.json
    // lists too).
    const nlohmann::json added = readJson(folder / "added_tokens.json");
    m_firstSpecial = vocab.contains("<|endoftext|>") ? vocab["<|endoftext|>"].get<int64_t>()
                                                     : int64_t(m_bytes.size());
    for (const auto& [name, id] : added.items()) {
        // Taking the lowest id keeps the indexes below from going negative. It also keeps
        // m_firstSpecial within m_bytes.size(), which decode relies on for its lookup.
        m_firstSpecial = std::min(m_firstSpecial, id.get<int64_t>());
    }
    for (const auto& [name, id] : added.items()) {
        const int64_t index = id.get<int64_t>() - m_firstSpecial;
        if (index >= int64_t(m_special.size())) {
            m_special.resize(std::size_t(index) + 1);
        }
        m_special[std::size_t(index)] = name;
    }
    m_firstTimestamp = special("<|0.00|>");
}

std::string WhisperTokenizer::decode(const std::vector<int64_t>& ids) const
{
    std::string out;
    for (const int64_t id : ids) {
        if (id >= 0 && id < m_firstSpecial) {
            out += m_bytes[std::size_t(id)];
        }
    }
    // A character's bytes can be split over two tokens, so UTF-8 is checked on the joined text,
    // not token by token.
    return unicode::validUtf8(out);
}

int64_t WhisperTokenizer::special(const std::string& name) const
{
    for (std::size_t i = 0; i < m_special.size(); ++i) {
        if (m_special[i] == name) {
            return m_firstSpecial + int64_t(i);
        }
    }
    return -1;
}

} // namespace quillmore
