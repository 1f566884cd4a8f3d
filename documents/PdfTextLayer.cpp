#include "PdfTextLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "core/Unicode.h"

namespace quillmore {
namespace {

bool isDirectionalFormatting(char32_t c)
{
    return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// Poppler's text of a line that holds right-to-left words, made to agree with its boxes and read
// in reading order. Poppler sets such text between embedding marks, which have no box, and
// inside them gives the characters of a right-to-left run from its right end while its boxes
// run from the left, and the runs of the embedding from the left: the boxes of each such run are
// turned round to meet their characters, and an embedding's runs are put from the right.
// `boxes` are those of the characters that are not marks; the marks leave `characters`.
void readEmbeddings(std::vector<char32_t>& characters, std::vector<PopplerRectangle>& boxes)
{
    struct Letter {
        char32_t character;
        PopplerRectangle box;
        int embedding;    // the outermost right-to-left embedding it is in, from 1; 0 for none
        bool rightToLeft; // in a right-to-left embedding, none of left-to-right inside it
    };
    std::vector<Letter> letters;
    std::vector<bool> stack; // whether each open embedding is right-to-left
    int embeddings = 0;
    int outermost = 0;
    std::size_t box = 0;
    for (char32_t c : characters) {
        if (c == 0x202B || c == 0x202E || c == 0x202A || c == 0x202D) {
            const bool rightToLeft = c == 0x202B || c == 0x202E;
            if (stack.empty() && rightToLeft) {
                outermost = ++embeddings;
            }
            stack.push_back(rightToLeft);
            continue;
        }
        if (c == 0x202C) {
            if (!stack.empty()) {
                stack.pop_back();
            }
            if (stack.empty()) {
                outermost = 0;
            }
            continue;
        }
        if (isDirectionalFormatting(c) || box >= boxes.size()) {
            continue;
        }
        letters.push_back({c, boxes[box++], outermost, !stack.empty() && stack.back()});
    }
    // A run: letters of one embedding, all right-to-left or all not, on one line.
    const auto runEnd = [&](std::size_t start) {
        std::size_t end = start + 1;
        while (end < letters.size() && letters[end].embedding == letters[start].embedding &&
               letters[end].rightToLeft == letters[start].rightToLeft &&
               letters[end].character != U'\n' && letters[start].character != U'\n') {
            ++end;
        }
        return end;
    };
    for (std::size_t start = 0; start < letters.size();) {
        const std::size_t end = runEnd(start);
        if (letters[start].rightToLeft) {
            for (std::size_t i = start, j = end - 1; i < j; ++i, --j) {
                std::swap(letters[i].box, letters[j].box);
            }
        }
        start = end;
    }
    // Each embedding's runs from the right, on each of its lines.
    std::vector<Letter> ordered;
    ordered.reserve(letters.size());
    for (std::size_t start = 0; start < letters.size();) {
        std::size_t end = start;
        while (end < letters.size() && letters[end].embedding == letters[start].embedding &&
               letters[end].character != U'\n') {
            ++end;
        }
        if (letters[start].embedding == 0 || end == start) {
            end = std::max(end, start + 1);
            ordered.insert(ordered.end(), letters.begin() + std::ptrdiff_t(start),
                           letters.begin() + std::ptrdiff_t(end));
            start = end;
            continue;
        }
        std::vector<std::pair<std::size_t, std::size_t>> runs;
        for (std::size_t r = start; r < end; r = runEnd(r)) {
            runs.emplace_back(r, std::min(runEnd(r), end));
        }
        for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
            ordered.insert(ordered.end(), letters.begin() + std::ptrdiff_t(run->first),
                           letters.begin() + std::ptrdiff_t(run->second));
        }
        start = end;
    }
    characters.clear();
    boxes.clear();
    for (const Letter& letter : ordered) {
        characters.push_back(letter.character);
        boxes.push_back(letter.box);
    }
}

// Presentation forms (Arabic's initial, medial, final and isolated letters and ligatures, and
// the like), which some writers map their glyphs to, as the letters they stand for (NFKC); each
// letter of a ligature gets the ligature's box.
void normalizePresentationForms(std::vector<char32_t>& characters,
                                std::vector<PopplerRectangle>& boxes)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status)) {
        return;
    }
    const auto isPresentationForm = [](char32_t c) {
        return (c >= 0xFB00 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF && c != 0xFEFF);
    };
    if (std::none_of(characters.begin(), characters.end(), isPresentationForm)) {
        return;
    }
    std::vector<char32_t> letters;
    std::vector<PopplerRectangle> letterBoxes;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (!isPresentationForm(characters[i])) {
            letters.push_back(characters[i]);
            letterBoxes.push_back(boxes[i]);
            continue;
        }
        icu::UnicodeString normal;
        nfkc->normalize(icu::UnicodeString(static_cast<UChar32>(characters[i])), normal, status);
        if (U_FAILURE(status) || normal.isEmpty()) {
            status = U_ZERO_ERROR;
            letters.push_back(characters[i]);
            letterBoxes.push_back(boxes[i]);
            continue;
        }
        for (int32_t at = 0; at < normal.length(); at = normal.moveIndex32(at, 1)) {
            letters.push_back(static_cast<char32_t>(normal.char32At(at)));
            letterBoxes.push_back(boxes[i]);
        }
    }
    characters = std::move(letters);
    boxes = std::move(letterBoxes);
}

// The lines of `text` without their embedding marks, trimmed, the empty ones left out.
std::vector<std::string> linesOf(const char* text)
{
    std::vector<std::string> lines(1);
    if (text) {
        unicode::forEachScalar(text, [&lines](char32_t c) {
            if (c == U'\n' || c == U'\r') {
                lines.emplace_back();
            } else if (!isDirectionalFormatting(c)) {
                unicode::appendUtf8(lines.back(), c);
            }
        });
    }
    for (std::string& line : lines) {
        line = unicode::trimmed(line);
    }
    std::erase_if(lines, [](const std::string& line) { return line.empty(); });
    return lines;
}

// Whether `line` holds a word to translate: two letters in a row. A lone letter (a label in a
// figure, a variable in a formula) is left as it stands wherever it is read.
bool holdsWord(const std::string& line)
{
    int run = 0;
    bool word = false;
    unicode::forEachScalar(line, [&](char32_t c) {
        run = unicode::isLetter(c) ? run + 1 : 0;
        word = word || run >= 2;
    });
    return word;
}

// Whether the lines of `whole` hold a word that the lines of `text` lack.
bool dropsWords(const char* text, const char* whole)
{
    std::map<std::string, int> read;
    for (std::string& line : linesOf(text)) {
        ++read[std::move(line)];
    }
    for (const std::string& line : linesOf(whole)) {
        const auto found = read.find(line);
        if (found != read.end() && found->second > 0) {
            --found->second;
        } else if (holdsWord(line)) {
            return true;
        }
    }
    return false;
}

// The page's text as Poppler selects it whole lines at a time.
char* lineText(PopplerPage* page)
{
    PopplerRectangle whole{0, 0, 0, 0};
    poppler_page_get_size(page, &whole.x2, &whole.y2);
    return poppler_page_get_selected_text(page, POPPLER_SELECTION_LINE, &whole);
}

} // namespace

bool hasTextLayer(PopplerPage* page)
{
    char* text = poppler_page_get_text(page);
    bool has = text && *text;
    g_free(text);
    if (!has) {
        text = lineText(page);
        has = text && *text;
        g_free(text);
    }
    return has;
}

TextLayer::TextLayer(PopplerPage* page)
{
    char* text = poppler_page_get_text(page);
    PopplerRectangle* rectangles = nullptr;
    guint count = 0;
    if (text && poppler_page_get_text_layout(page, &rectangles, &count)) {
        unicode::forEachScalar(text, [this](char32_t c) { characters.push_back(c); });
        // One box per character of the text, but for the embedding marks Poppler sets
        // around right-to-left text. Should they disagree, none is trusted.
        const auto marks = static_cast<std::size_t>(
            std::count_if(characters.begin(), characters.end(), isDirectionalFormatting));
        if (characters.size() == count) {
            // Marks of the text's own, with boxes: they go with them.
            for (std::size_t i = 0; i < count; ++i) {
                if (!isDirectionalFormatting(characters[i])) {
                    boxes.push_back(rectangles[i]);
                }
            }
            std::erase_if(characters, isDirectionalFormatting);
            normalizePresentationForms(characters, boxes);
        } else if (characters.size() - marks == count) {
            boxes.assign(rectangles, rectangles + count);
            readEmbeddings(characters, boxes);
            normalizePresentationForms(characters, boxes);
        } else {
            characters.clear();
        }
    }
    // Poppler's text is its character selection over the whole page, whose ends fall inside a
    // right-to-left word on some pages and cut away whole lines; a line selection takes them.
    char* lines = lineText(page);
    dropsLines = dropsWords(text, lines);
    g_free(lines);
    g_free(rectangles);
    g_free(text);
}

std::string TextLayer::inside(const Rect& area) const
{
    std::string out;
    bool brokenSinceLast = false;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (characters[i] == U'\n') {
            brokenSinceLast = !out.empty();
            continue;
        }
        const double x = (boxes[i].x1 + boxes[i].x2) / 2;
        const double y = (boxes[i].y1 + boxes[i].y2) / 2;
        if (x < area.minX() || x > area.maxX() || y < area.minY() || y > area.maxY()) {
            continue;
        }
        if (brokenSinceLast) {
            out += '\n';
            brokenSinceLast = false;
        }
        unicode::appendUtf8(out, characters[i]);
    }
    return unicode::trimmed(out);
}

bool spellsText(const TextLayer& layer)
{
    std::size_t visible = 0;
    std::size_t unmapped = 0;
    for (const char32_t c : layer.characters) {
        if (c == U'\n' || c == U'\r' || unicode::isWhiteSpace(c)) {
            continue;
        }
        ++visible;
        const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
        const bool privateUse = (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000;
        if (control || privateUse || c == 0xFFFD) {
            ++unmapped;
        }
    }
    return unmapped * 20 <= visible;
}

std::vector<TextLine> textLayerLines(const TextLayer& layer, double scale)
{
    std::vector<TextLine> lines;
    std::string text;
    Rect box;
    const auto endLine = [&] {
        std::string trimmed = unicode::trimmed(text);
        if (!trimmed.empty() && !box.isEmpty()) {
            lines.push_back({std::move(trimmed), Rect{box.x * scale, box.y * scale,
                                                      box.width * scale, box.height * scale}});
        }
        text.clear();
        box = {};
    };
    for (std::size_t i = 0; i < layer.boxes.size(); ++i) {
        const char32_t c = layer.characters[i];
        if (c == U'\n' || c == U'\r') {
            endLine();
            continue;
        }
        unicode::appendUtf8(text, c);
        if (!unicode::isWhiteSpace(c)) {
            const PopplerRectangle& r = layer.boxes[i];
            const Rect glyph{std::min(r.x1, r.x2), std::min(r.y1, r.y2), std::abs(r.x2 - r.x1),
                             std::abs(r.y2 - r.y1)};
            if (!glyph.isEmpty()) {
                box = box.united(glyph);
            }
        }
    }
    endLine();
    return lines;
}

std::vector<Rect> picturesWithoutText(PopplerPage* page, const std::vector<TextLine>& lines,
                                      double scale)
{
    std::vector<Rect> areas;
    GList* mapping = poppler_page_get_image_mapping(page);
    for (GList* item = mapping; item; item = item->next) {
        const PopplerRectangle& r = static_cast<PopplerImageMapping*>(item->data)->area;
        const Rect area{std::min(r.x1, r.x2), std::min(r.y1, r.y2), std::abs(r.x2 - r.x1),
                        std::abs(r.y2 - r.y1)};
        if (area.width < 72 || area.height < 24) {
            continue;
        }
        const bool holdsText = std::any_of(lines.begin(), lines.end(), [&](const TextLine& l) {
            const Rect points{l.rect.x / scale, l.rect.y / scale, l.rect.width / scale,
                              l.rect.height / scale};
            return points.intersects(area);
        });
        if (!holdsText) {
            areas.push_back(area);
        }
    }
    poppler_page_free_image_mapping(mapping);
    return areas;
}

PageReading PageReading::of(PopplerPage* page, bool quarterTurned)
{
    PageReading reading;
    reading.layer = TextLayer(page);
    if (!spellsText(reading.layer)) {
        return reading;
    }
    std::string all;
    for (char32_t c : reading.layer.characters) {
        unicode::appendUtf8(all, c);
    }
    if (!unicode::containsLetter(all)) {
        return reading;
    }
    if (!quarterTurned) {
        reading.pictures = picturesWithoutText(page, textLayerLines(reading.layer, 1), 1);
    }
    reading.serves = reading.pictures.empty();
    return reading;
}

namespace {

template <typename T> void put(std::string& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T> bool take(std::string_view& in, T& value)
{
    if (in.size() < sizeof value) {
        return false;
    }
    std::memcpy(&value, in.data(), sizeof value);
    in.remove_prefix(sizeof value);
    return true;
}

} // namespace

// Counts, then the characters, their boxes and the pictures, each as its numbers; the flags for
// dropped lines and for serving last.
std::string PageReading::encoded() const
{
    std::string out;
    put(out, static_cast<uint64_t>(layer.characters.size()));
    put(out, static_cast<uint64_t>(layer.boxes.size()));
    put(out, static_cast<uint64_t>(pictures.size()));
    for (const char32_t c : layer.characters) {
        put(out, static_cast<uint32_t>(c));
    }
    for (const PopplerRectangle& r : layer.boxes) {
        for (const double v : {r.x1, r.y1, r.x2, r.y2}) {
            put(out, v);
        }
    }
    for (const Rect& r : pictures) {
        for (const double v : {r.x, r.y, r.width, r.height}) {
            put(out, v);
        }
    }
    out += layer.dropsLines ? '1' : '0';
    out += serves ? '1' : '0';
    return out;
}

std::optional<PageReading> PageReading::decoded(std::string_view bytes)
{
    uint64_t characters = 0;
    uint64_t boxes = 0;
    uint64_t pictures = 0;
    if (!take(bytes, characters) || !take(bytes, boxes) || !take(bytes, pictures) ||
        boxes > characters) {
        return std::nullopt;
    }
    // Checked before anything is made of the counts.
    const uint64_t rest = bytes.size();
    if (characters > rest / 4 || boxes > rest / 32 || pictures > rest / 32 ||
        characters * 4 + boxes * 32 + pictures * 32 + 2 != rest) {
        return std::nullopt;
    }
    PageReading reading;
    reading.layer.characters.reserve(characters);
    for (uint64_t i = 0; i < characters; ++i) {
        uint32_t c = 0;
        take(bytes, c);
        reading.layer.characters.push_back(static_cast<char32_t>(c));
    }
    reading.layer.boxes.resize(boxes);
    for (PopplerRectangle& r : reading.layer.boxes) {
        take(bytes, r.x1);
        take(bytes, r.y1);
        take(bytes, r.x2);
        take(bytes, r.y2);
    }
    reading.pictures.resize(pictures);
    for (Rect& r : reading.pictures) {
        take(bytes, r.x);
        take(bytes, r.y);
        take(bytes, r.width);
        take(bytes, r.height);
    }
    reading.layer.dropsLines = bytes.front() == '1';
    reading.serves = bytes.back() == '1';
    return reading;
}

} // namespace quillmore
