#include "UnigramTokenizer.h"

#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace quillmore {
namespace {

constexpr std::string_view kSpace = "\xE2\x96\x81"; // U+2581, SentencePiece's word boundary

// Protobuf wire format, as much as a ModelProto needs.
struct Reader {
    const uint8_t* at;
    const uint8_t* end;

    uint64_t varint()
    {
        uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (at >= end) {
                throw std::runtime_error("truncated SentencePiece model");
            }
            const uint8_t byte = *at++;
            value |= uint64_t(byte & 0x7F) << shift;
            if (!(byte & 0x80)) {
                return value;
            }
        }
        throw std::runtime_error("broken SentencePiece model");
    }
    std::string_view bytes()
    {
        const uint64_t length = varint();
        if (length > uint64_t(end - at)) {
            throw std::runtime_error("truncated SentencePiece model");
        }
        const std::string_view out(reinterpret_cast<const char*>(at), length);
        at += length;
        return out;
    }
    void skip(uint32_t wireType)
    {
        switch (wireType) {
        case 0:
            varint();
            return;
        case 1:
            at += 8;
            break;
        case 2:
            bytes();
            return;
        case 5:
            at += 4;
            break;
        default:
            throw std::runtime_error("broken SentencePiece model");
        }
        if (at > end) {
            throw std::runtime_error("truncated SentencePiece model");
        }
    }
};

std::size_t utf8Length(unsigned char lead)
{
    return lead < 0x80           ? 1
           : (lead >> 5) == 0x6  ? 2
           : (lead >> 4) == 0xE  ? 3
           : (lead >> 3) == 0x1E ? 4
                                 : 1;
}

void putVarint(std::string& out, uint64_t value)
{
    while (value >= 0x80) {
        out += char((value & 0x7F) | 0x80);
        value >>= 7;
    }
    out += char(value);
}

} // namespace

UnigramTokenizer::UnigramTokenizer(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path.filename().string());
    }
    const std::string data((std::istreambuf_iterator<char>(in)), {});
    Reader model{reinterpret_cast<const uint8_t*>(data.data()),
                 reinterpret_cast<const uint8_t*>(data.data()) + data.size()};
    m_lowest = std::numeric_limits<float>::max();
    while (model.at < model.end) {
        const uint64_t key = model.varint();
        if (key >> 3 != 1 || (key & 7) != 2) {
            model.skip(uint32_t(key & 7));
            continue;
        }
        const std::string_view message = model.bytes();
        Reader piece{reinterpret_cast<const uint8_t*>(message.data()),
                     reinterpret_cast<const uint8_t*>(message.data()) + message.size()};
        std::string text;
        float score = 0;
        uint64_t type = 1; // normal
        while (piece.at < piece.end) {
            const uint64_t field = piece.varint();
            if (field == ((1 << 3) | 2)) {
                text = piece.bytes();
            } else if (field == ((2 << 3) | 5)) {
                if (piece.end - piece.at < 4) {
                    throw std::runtime_error("truncated SentencePiece model");
                }
                std::memcpy(&score, piece.at, 4);
                piece.at += 4;
            } else if (field == ((3 << 3) | 0)) {
                type = piece.varint();
            } else {
                piece.skip(uint32_t(field & 7));
            }
        }
        // Normal and user-defined pieces take part in segmentation; <unk>, controls and
        // unused ones do not.
        if ((type == 1 || type == 4) && !text.empty()) {
            m_scores[text] = type == 4 ? 0.0f : score;
            m_longest = std::max(m_longest, text.size());
            m_lowest = std::min(m_lowest, score);
        }
    }
    if (m_scores.empty()) {
        throw std::runtime_error("the SentencePiece model has no pieces");
    }
}

std::vector<std::string> UnigramTokenizer::encode(std::string_view text) const
{
    // Words are separated by one boundary mark, and the text starts with one.
    std::string normal(kSpace);
    bool space = true;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (blank) {
            if (!space) {
                normal += kSpace;
            }
            space = true;
        } else {
            normal += c;
            space = false;
        }
    }
    if (space && normal.size() > kSpace.size() && normal.ends_with(kSpace)) {
        normal.resize(normal.size() - kSpace.size());
    }

    const std::size_t n = normal.size();
    constexpr float kImpossible = -std::numeric_limits<float>::infinity();
    // An unknown character costs more than any piece, so known pieces are always preferred.
    const float unknownScore = m_lowest - 10.0f;
    std::vector<float> best(n + 1, kImpossible);
    std::vector<std::size_t> from(n + 1, 0);
    best[0] = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (best[i] == kImpossible) {
            continue;
        }
        const std::size_t character =
            std::min(utf8Length(static_cast<unsigned char>(normal[i])), n - i);
        bool matched = false;
        for (std::size_t length = 1; length <= m_longest && i + length <= n; ++length) {
            const auto found = m_scores.find(std::string_view(normal).substr(i, length));
            if (found == m_scores.end()) {
                continue;
            }
            matched = matched || length == character;
            if (best[i] + found->second > best[i + length]) {
                best[i + length] = best[i] + found->second;
                from[i + length] = i;
            }
        }
        if (!matched && best[i] + unknownScore > best[i + character]) {
            best[i + character] = best[i] + unknownScore;
            from[i + character] = i;
        }
    }
    std::vector<std::string> pieces;
    for (std::size_t end = n; end > 0; end = from[end]) {
        pieces.push_back(normal.substr(from[end], end - from[end]));
    }
    return {pieces.rbegin(), pieces.rend()};
}

std::string UnigramTokenizer::decode(const std::vector<std::string>& pieces) const
{
    std::string joined;
    for (const auto& piece : pieces) {
        joined += piece;
    }
    std::string out;
    for (std::size_t i = 0; i < joined.size();) {
        if (joined.compare(i, kSpace.size(), kSpace) == 0) {
            if (!out.empty()) {
                out += ' ';
            }
            i += kSpace.size();
        } else {
            out += joined[i++];
        }
    }
    return out;
}

void UnigramTokenizer::write(const std::filesystem::path& path,
                             const std::vector<std::pair<std::string, float>>& pieces)
{
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::string message;
        message += char((1 << 3) | 2);
        putVarint(message, pieces[i].first.size());
        message += pieces[i].first;
        message += char((2 << 3) | 5);
        message.append(reinterpret_cast<const char*>(&pieces[i].second), 4);
        message += char((3 << 3) | 0);
        putVarint(message, i == 0 ? 2 : 1); // the first piece is <unk>
        out += char((1 << 3) | 2);
        putVarint(out, message.size());
        out += message;
    }
    std::ofstream(path, std::ios::binary) << out;
}

} // namespace quillmore
