/*
 * Loads a unigram model from protobuf bytes and uses it to cut text into the pieces with the best
 * total score. The constructor fills the score table, the options and the character map, and the
 * const methods only read them afterwards. Encoding passes the text through normalize, which calls
 * normalizePrefix again and again, then runs a dynamic program over byte positions and walks it
 * backwards to collect the pieces. Decoding needs none of the model's tables. The static writer
 * emits the subset of the format that the constructor reads back.
 */
#include "UnigramTokenizer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace quillmore {
namespace {

constexpr std::string_view kSpace = "\xE2\x96\x81"; // U+2581, SentencePiece's word boundary

// Protobuf wire format, as much as a ModelProto needs.
struct Reader {
    // Reading moves `at` towards `end`, one past the last byte. The bytes are borrowed, so the
    // buffer behind them must outlive the reader and the views it returns.
    const uint8_t* at;
    const uint8_t* end;

    uint64_t varint()
    {
        uint64_t value = 0;
        // Seven bits per byte, lowest group first, so the shift reaches 63 at most and a number
        // may take ten bytes. For example 0xAC 0x02 gives 0x2C + (2 << 7) = 300. A tenth byte that
        // still has its high bit set leaves the loop and is rejected.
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
        // The length is compared with what remains rather than added to `at`, because a huge
        // length from a damaged file could overflow the pointer.
        if (length > uint64_t(end - at)) {
            throw std::runtime_error("truncated SentencePiece model");
        }
        const std::string_view out(reinterpret_cast<const char*>(at), length);
        at += length;
        return out;
    }
    // Steps over the value of a field the caller has no use for; its key must have been read
    // already. This is how unknown fields are tolerated, while a wire type not handled here ends
    // the load.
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

// The length of the character at `lead`, read from its first byte alone as SentencePiece's
// segmenter does (the text is valid UTF-8 by then).
std::size_t utf8Length(unsigned char lead)
{
    // 0xE2 gives 3, for example. A continuation byte (0x80 to 0xBF) counts as a character of its
    // own, so the result is never 0 and a caller can't get stuck on it.
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

void putVarint(std::string& out, uint64_t value)
{
    // The inverse of Reader::varint: 300 becomes 0xAC 0x02, and 0 still writes one byte.
    while (value >= 0x80) {
        out += char((value & 0x7F) | 0x80);
        value >>= 7;
    }
    out += char(value);
}

} // namespace

namespace {

// A protobuf bool field.
bool flag(Reader& r)
{
    return r.varint() != 0;
}

// SentencePiece's own reading of one character: its length when it is well-formed UTF-8 (no
// overlong forms, no surrogates), or 0.
std::size_t validCharacter(std::string_view s)
{
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const auto trail = [&](std::size_t i) { return (b(i) & 0xC0) == 0x80; };
    const auto valid = [](uint32_t cp) { return cp < 0xD800 || (cp >= 0xE000 && cp <= 0x10FFFF); };
    if (b(0) < 0x80) {
        return 1;
    }
    if (s.size() >= 2 && (b(0) & 0xE0) == 0xC0) {
        const uint32_t cp = ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
        return trail(1) && cp >= 0x80 && valid(cp) ? 2 : 0;
    }
    if (s.size() >= 3 && (b(0) & 0xF0) == 0xE0) {
        const uint32_t cp = ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
        return trail(1) && trail(2) && cp >= 0x800 && valid(cp) ? 3 : 0;
    }
    if (s.size() >= 4 && (b(0) & 0xF8) == 0xF0) {
        const uint32_t cp = ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) |
                            ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
        return trail(1) && trail(2) && trail(3) && cp >= 0x10000 && valid(cp) ? 4 : 0;
    }
    return 0;
}

} // namespace

UnigramTokenizer::UnigramTokenizer(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path.filename().string());
    }
    // The whole file stays in memory until the constructor returns, because the nested readers and
    // `charsmap` are views into it. Whatever the tokenizer keeps is copied out.
    const std::string data((std::istreambuf_iterator<char>(in)), {});
    const auto reader = [](std::string_view bytes) {
        return Reader{reinterpret_cast<const uint8_t*>(bytes.data()),
                      reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size()};
    };
    Reader model = reader(data);
    // Both extremes start where a normal piece can replace them. `highest` starts at a tiny
    // positive number, so a model with only negative scores leaves it there, practically 0.
    m_lowest = std::numeric_limits<float>::max();
    float highest = std::numeric_limits<float>::min(); // as SentencePiece starts it
    std::string_view charsmap;
    std::vector<std::pair<std::string, float>> userDefined;
    while (model.at < model.end) {
        const uint64_t key = model.varint();
        // A key holds the field number above three bits of wire type: 0x0A is field 1 with type 2,
        // a length followed by that many bytes. The messages of interest all have type 2, so
        // anything else is skipped.
        const uint64_t field = key >> 3;
        if ((key & 7) != 2 || (field != 1 && field != 2 && field != 3)) {
            model.skip(uint32_t(key & 7));
            continue;
        }
        Reader message = reader(model.bytes());
        if (field == 2) { // TrainerSpec
            while (message.at < message.end) {
                const uint64_t k = message.varint();
                if (k == ((3 << 3) | 0)) {
                    // The value 1 stands for unigram. A trainer message without this field passes,
                    // as the check runs only when the field is present.
                    if (message.varint() != 1) {
                        throw std::runtime_error("the SentencePiece model is not a unigram model");
                    }
                } else if (k == ((24 << 3) | 0)) {
                    m_whitespaceAsSuffix = flag(message);
                } else if (k == ((35 << 3) | 0)) {
                    m_byteFallback = flag(message);
                } else {
                    message.skip(uint32_t(k & 7));
                }
            }
            continue;
        }
        if (field == 3) { // NormalizerSpec
            while (message.at < message.end) {
                const uint64_t k = message.varint();
                if (k == ((2 << 3) | 2)) {
                    charsmap = message.bytes();
                } else if (k == ((3 << 3) | 0)) {
                    m_addDummyPrefix = flag(message);
                } else if (k == ((4 << 3) | 0)) {
                    m_removeExtraWhitespaces = flag(message);
                } else if (k == ((5 << 3) | 0)) {
                    m_escapeWhitespaces = flag(message);
                } else {
                    message.skip(uint32_t(k & 7));
                }
            }
            continue;
        }
        std::string text;
        float score = 0;
        // Used when the piece carries no type field.
        uint64_t type = 1; // normal
        while (message.at < message.end) {
            const uint64_t k = message.varint();
            if (k == ((1 << 3) | 2)) {
                text = message.bytes();
            } else if (k == ((2 << 3) | 5)) {
                if (message.end - message.at < 4) {
                    throw std::runtime_error("truncated SentencePiece model");
                }
                std::memcpy(&score, message.at, 4);
                message.at += 4;
            } else if (k == ((3 << 3) | 0)) {
                type = message.varint();
            } else {
                message.skip(uint32_t(k & 7));
            }
        }
        // Normal and user-defined pieces take part in segmentation; <unk>, controls, bytes and
        // unused ones do not.
        if (text.empty()) {
            continue;
        }
        if (type == 1) {
            // If a text occurs twice among normal pieces, the later score replaces the earlier
            // one.
            m_scores[text] = score;
            m_lowest = std::min(m_lowest, score);
            highest = std::max(highest, score);
        } else if (type == 4) {
            // Its score depends on the highest normal score, which is known only after all pieces
            // are read, so it waits in a list.
            userDefined.emplace_back(text, 0.0f);
        }
        // This counts pieces that never enter the score table too. It is only an upper bound for
        // the lookups in encode, so a larger value costs time but doesn't change the result.
        m_longest = std::max(m_longest, text.size());
    }
    // A user-defined piece always wins over the pieces it could be cut into.
    for (auto& [text, score] : userDefined) {
        // With only negative scores `highest` is almost 0, so a user-defined piece gets about -0.1
        // whatever its length. With a highest score of 1.5, a piece of 4 bytes gets 4 * 1.5 - 0.1
        // = 5.9. Assigning here also overrides a normal piece with the same text.
        m_scores[text] = float(text.size()) * highest - 0.1f;
        m_userDefined.push_back(text);
    }
    if (m_scores.empty()) {
        throw std::runtime_error("the SentencePiece model has no pieces");
    }
    if (!charsmap.empty()) {
        // The precompiled map: the trie's size in bytes (little-endian), the trie's units, then
        // the replacement strings, each ending in a NUL.
        uint32_t trieBytes = 0;
        if (charsmap.size() <= 4) {
            throw std::runtime_error("broken SentencePiece character map");
        }
        std::memcpy(&trieBytes, charsmap.data(), 4);
        // At least one byte must remain after the trie for the replacements, and the trie must be
        // whole 4-byte units.
        if (trieBytes >= charsmap.size() - 4 || trieBytes % 4 != 0) {
            throw std::runtime_error("broken SentencePiece character map");
        }
        m_trie.resize(trieBytes / 4);
        std::memcpy(m_trie.data(), charsmap.data() + 4, trieBytes);
        m_replacements.assign(charsmap.substr(4 + trieBytes));
        // Guarantees that a replacement starting anywhere in the buffer meets a NUL, even if the
        // last one in the file lacks it.
        m_replacements += '\0';
    }
}

std::pair<std::string_view, std::size_t>
UnigramTokenizer::normalizePrefix(std::string_view text) const
{
    // User-defined symbols pass through whole, the longest first.
    std::size_t symbol = 0;
    for (const std::string& defined : m_userDefined) {
        if (defined.size() > symbol && text.starts_with(defined)) {
            symbol = defined.size();
        }
    }
    if (symbol > 0) {
        return {text.substr(0, symbol), symbol};
    }
    // darts-clone's common-prefix search over the map's double array: each unit holds the byte
    // it is reached by, the offset to its children and whether a value hangs below it; the
    // longest matching source wins.
    std::size_t longest = 0;
    uint32_t value = 0;
    if (!m_trie.empty()) {
        const auto offset = [](uint32_t unit) {
            // Bit 9 marks a large offset: it turns into a shift of 8, so the stored number is
            // multiplied by 256. Without it the shift is 0.
            const uint32_t shift = (unit & (1u << 9)) >> 6;
            return (unit >> 10) << shift;
        };
        std::size_t node = offset(m_trie[0]);
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            node ^= byte;
            if (node >= m_trie.size()) {
                break;
            }
            const uint32_t unit = m_trie[node];
            // The low byte must equal the byte just read. The top bit is included in the mask
            // because value units have it set, so one of them can't pass for a transition.
            if ((unit & ((1u << 31) | 0xFF)) != byte) {
                break;
            }
            node ^= offset(unit);
            if (node >= m_trie.size()) {
                break;
            }
            // A value hanging here belongs to the source read so far. The walk goes on, and a
            // longer match overwrites it.
            if ((unit >> 8) & 1) {
                longest = i + 1;
                value = m_trie[node] & ((1u << 31) - 1);
            }
        }
    }
    if (longest > 0 && value < m_replacements.size()) {
        // The view ends at the first NUL. An empty replacement is a real result: the source bytes
        // are consumed and nothing is put out.
        return {std::string_view(m_replacements.data() + value), longest};
    }
    const std::size_t length = validCharacter(text);
    if (length == 0) {
        return {"\xEF\xBF\xBD", 1}; // a broken byte reads as U+FFFD
    }
    return {text.substr(0, length), length};
}

std::string UnigramTokenizer::normalize(std::string_view text) const
{
    // Drops leading characters that normalize to exactly one space, before the prefix is added.
    // With this option on, a text of nothing but such characters ends up empty and gets no prefix.
    if (m_removeExtraWhitespaces) {
        while (!text.empty()) {
            const auto [replacement, consumed] = normalizePrefix(text);
            if (replacement != " ") {
                break;
            }
            text.remove_prefix(consumed);
        }
    }
    if (text.empty()) {
        return {};
    }
    const std::string_view space = m_escapeWhitespaces ? kSpace : std::string_view(" ");
    std::string out;
    if (!m_whitespaceAsSuffix && m_addDummyPrefix) {
        out += space;
    }
    // Starting as if a space came before makes the loop drop spaces at the front of the first
    // replacement too. With the default options and no character map, "  a  b " becomes U+2581 a
    // U+2581 b.
    bool previousSpace = m_removeExtraWhitespaces;
    while (!text.empty()) {
        auto [replacement, consumed] = normalizePrefix(text);
        while (previousSpace && replacement.starts_with(' ')) {
            replacement.remove_prefix(1);
        }
        if (!replacement.empty()) {
            for (char c : replacement) {
                if (c == ' ') {
                    out += space;
                } else {
                    out += c;
                }
            }
            // Updated only when something was put out, so a character that maps to nothing between
            // two spaces doesn't keep them apart.
            previousSpace = replacement.ends_with(' ');
        }
        text.remove_prefix(consumed);
        if (!m_removeExtraWhitespaces) {
            previousSpace = false;
        }
    }
    if (m_removeExtraWhitespaces) {
        // If all characters mapped to nothing, only the prefix is left, and it is removed here as
        // well.
        while (out.ends_with(space)) {
            out.resize(out.size() - space.size());
        }
    }
    // Must come after the trimming above, which would otherwise take the suffix away.
    if (m_whitespaceAsSuffix && m_addDummyPrefix) {
        out += space;
    }
    return out;
}

std::vector<std::string> UnigramTokenizer::encode(std::string_view text) const
{
    const std::string normal = normalize(text);
    const std::size_t n = normal.size();
    if (n == 0) {
        return {};
    }
    constexpr float kImpossible = -std::numeric_limits<float>::infinity();
    // An unknown character costs more than any piece, so known pieces are always preferred.
    const float unknownScore = m_lowest - 10.0f;
    // best[i] is the highest score of any segmentation of the first i bytes, from[i] is where its
    // last piece starts, and unknown[i] tells whether that piece is an unknown character.
    std::vector<float> best(n + 1, kImpossible);
    std::vector<std::size_t> from(n + 1, 0);
    std::vector<bool> unknown(n + 1, false);
    best[0] = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Nothing ends at this byte, as is usual inside a multi-byte character, so no piece may
        // start here.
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
            // Only a piece covering exactly this character rules out the unknown step below. If
            // just "ab" is known, "a" still gets an unknown step, so the next character stays
            // reachable and the end of the text can always be reached.
            matched = matched || length == character;
            // The comparison is strict, so on a tie the earlier start stays, which means the
            // longer last piece.
            if (best[i] + found->second > best[i + length]) {
                best[i + length] = best[i] + found->second;
                from[i + length] = i;
                unknown[i + length] = false;
            }
        }
        // With a lowest score of -12.5, an unknown character costs -22.5.
        if (!matched && best[i] + unknownScore > best[i + character]) {
            best[i + character] = best[i] + unknownScore;
            from[i + character] = i;
            unknown[i + character] = true;
        }
    }
    std::vector<std::string> pieces;
    std::vector<bool> unknowns;
    // Each start lies before its end, so the walk reaches 0. It yields the pieces last to first,
    // hence the reversals.
    for (std::size_t end = n; end > 0; end = from[end]) {
        pieces.push_back(normal.substr(from[end], end - from[end]));
        unknowns.push_back(unknown[end]);
    }
    std::reverse(pieces.begin(), pieces.end());
    std::reverse(unknowns.begin(), unknowns.end());
    std::vector<std::string> out;
    bool previousUnknown = false;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (unknowns[i] && m_byteFallback) {
            // With byte fallback, an unknown character is spelled out byte by byte: U+00E9 gives
            // "<0xC3>" and "<0xA9>". Such a name is six characters plus the NUL, which fits the
            // buffer.
            for (unsigned char byte : pieces[i]) {
                char name[8];
                std::snprintf(name, sizeof name, "<0x%02X>", byte);
                out.emplace_back(name);
            }
        } else if (unknowns[i] && previousUnknown) {
            // A run of unknown characters is one unknown piece, as SentencePiece gives it.
            out.back() += pieces[i];
        } else {
            out.push_back(std::move(pieces[i]));
        }
        previousUnknown = unknowns[i];
    }
    return out;
}

std::string UnigramTokenizer::decode(const std::vector<std::string>& pieces) const
{
    std::string joined;
    // Joining first means a U+2581 whose bytes are spread over several pieces is still recognised.
    for (const auto& piece : pieces) {
        joined += piece;
    }
    std::string out;
    for (std::size_t i = 0; i < joined.size();) {
        if (joined.compare(i, kSpace.size(), kSpace) == 0) {
            out += ' ';
            i += kSpace.size();
        } else {
            out += joined[i++];
        }
    }
    // Trimming removes the space that came from the prefix or suffix, along with any other blanks
    // at the ends. The pieces U+2581 "Hello" and U+2581 "world" give "Hello world".
    const std::size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

void UnigramTokenizer::write(const std::filesystem::path& path,
                             const std::vector<std::pair<std::string, float>>& pieces)
{
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Built separately because its length has to be written before it.
        std::string message;
        message += char((1 << 3) | 2);
        putVarint(message, pieces[i].first.size());
        message += pieces[i].first;
        message += char((2 << 3) | 5);
        // The float's bytes are copied as they lie in memory, just as the constructor copies them
        // back.
        message.append(reinterpret_cast<const char*>(&pieces[i].second), 4);
        message += char((3 << 3) | 0);
        // Type 2 keeps the first piece out of the score table when the file is loaded, so its
        // score has no effect. A file with only that piece is rejected by the constructor for
        // having no pieces.
        putVarint(message, i == 0 ? 2 : 1); // the first piece is <unk>
        out += char((1 << 3) | 2);
        putVarint(out, message.size());
        out += message;
    }
    std::ofstream(path, std::ios::binary) << out;
}

} // namespace quillmore
