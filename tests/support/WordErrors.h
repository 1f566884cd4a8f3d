#pragma once

// Word error counting against the transcription that Debian's pocketsphinx-testdata ships with
// its LibriVox utterances, for the speech tests and the speech benchmark.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace quillmore::testing {

inline const std::filesystem::path kLibrivox = "/usr/share/pocketsphinx/test/data/librivox";

// Lower-case words of letters, digits and apostrophes; punctuation goes.
inline std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> out;
    std::string word;
    for (const char c : text + " ") {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') {
            word += char(std::tolower(static_cast<unsigned char>(c)));
        } else if (!word.empty()) {
            out.push_back(word);
            word.clear();
        }
    }
    return out;
}

// Word substitutions, insertions and deletions that turn `heard` into `said`.
inline std::size_t wordErrors(const std::vector<std::string>& said,
                              const std::vector<std::string>& heard)
{
    std::vector<std::size_t> row(heard.size() + 1);
    for (std::size_t j = 0; j <= heard.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= said.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= heard.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min(
                {row[j] + 1, row[j - 1] + 1, diagonal + (said[i - 1] == heard[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[heard.size()];
}

// The transcription's "<s> words </s> (file id)" lines: the words by file id.
inline std::map<std::string, std::string> librivoxTranscription()
{
    std::map<std::string, std::string> out;
    std::ifstream in(kLibrivox / "transcription");
    std::string line;
    while (std::getline(in, line)) {
        const auto open = line.rfind('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) {
            continue;
        }
        std::string text = line.substr(0, open);
        for (const std::string tag : {"<s>", "</s>"}) {
            if (const auto at = text.find(tag); at != std::string::npos) {
                text.erase(at, tag.size());
            }
        }
        out[line.substr(open + 1, close - open - 1)] = text;
    }
    return out;
}

// The utterances' WAV files, by name.
inline std::vector<std::filesystem::path> librivoxClips()
{
    std::vector<std::filesystem::path> out;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(kLibrivox, error)) {
        if (entry.path().extension() == ".wav") {
            out.push_back(entry.path());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace quillmore::testing
