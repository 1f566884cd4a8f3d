/*
 * Turns text into token ids and back. Encoding cuts the text into pieces with the source model and
 * looks each up in the map from vocab.json; decoding goes through the reverse table and lets the
 * target model join the pieces. Both tables are filled once, in the constructor.
 */
#include "MarianTokenizer.h"

#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace quillmore {

MarianTokenizer::MarianTokenizer(const std::filesystem::path& folder)
    : m_source(folder / "source.spm"), m_target(folder / "target.spm")
{
    std::ifstream in(folder / "vocab.json");
    if (!in) {
        throw std::runtime_error("missing vocab.json");
    }
    const nlohmann::json vocab = nlohmann::json::parse(in, nullptr, false);
    if (!vocab.is_object() || vocab.empty()) {
        throw std::runtime_error("vocab.json is not a vocabulary");
    }
    for (const auto& [piece, id] : vocab.items()) {
        if (!id.is_number_integer() || id.get<int64_t>() < 0 || id.get<int64_t>() > 10'000'000) {
            throw std::runtime_error("vocab.json is not a vocabulary");
        }
        const auto index = id.get<int64_t>();
        m_ids[piece] = index;
        // Ids arrive in the order of their pieces, not of their numbers, so the table grows as
        // needed, and a number that is skipped keeps an empty piece.
        if (std::size_t(index) >= m_pieces.size()) {
            m_pieces.resize(std::size_t(index) + 1);
        }
        m_pieces[std::size_t(index)] = piece;
    }
    const auto id = [this](const char* piece, int64_t fallback) {
        const auto found = m_ids.find(piece);
        return found == m_ids.end() ? fallback : found->second;
    };
    if (!m_ids.contains("<unk>")) {
        throw std::runtime_error("vocab.json has no <unk>");
    }
    m_unk = id("<unk>", 1);
    m_eos = id("</s>", 0);
    // Without a pad token the id is -1, which matches no entry of the vocabulary.
    m_pad = id("<pad>", -1);
}

std::vector<int64_t> MarianTokenizer::encode(std::string_view text, std::size_t limit) const
{
    std::vector<int64_t> ids;
    const auto add = [&](std::string_view piece) {
        const auto found = m_ids.find(piece);
        ids.push_back(found == m_ids.end() ? m_unk : found->second);
    };
    // A leading target-language token, as ">>fra<<", is one token of the vocabulary.
    if (text.starts_with(">>")) {
        // Without a closing "<<" the text is encoded whole, as ordinary words.
        if (const auto end = text.find("<<"); end != std::string_view::npos) {
            add(text.substr(0, end + 2));
            text.remove_prefix(end + 2);
        }
    }
    for (const std::string& piece : m_source.encode(text)) {
        add(piece);
    }
    // Room for the end-of-sentence token within the model's positions.
    if (limit > 0 && ids.size() > limit - 1) {
        ids.resize(limit - 1);
    }
    ids.push_back(m_eos);
    return ids;
}

std::string MarianTokenizer::decode(const std::vector<int64_t>& ids) const
{
    std::vector<std::string> pieces;
    for (int64_t id : ids) {
        if (id == m_eos || id == m_pad || id == m_unk || id < 0 ||
            std::size_t(id) >= m_pieces.size()) {
            continue;
        }
        pieces.push_back(m_pieces[std::size_t(id)]);
    }
    return m_target.decode(pieces);
}

} // namespace quillmore
