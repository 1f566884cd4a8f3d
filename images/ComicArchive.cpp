/*
 * Picks the page pictures out of a zip archive and puts them in reading order. The constructor
 * opens the archive, copies the entries that pass isPageName into m_pages and sorts them with
 * naturalLess, so a page index refers to the sorted list and not to the archive's own order.
 * pageData then extracts from the same m_zip. The helpers that cut names return views into the
 * caller's string, which must outlive them.
 */
#include "ComicArchive.h"

#include <algorithm>
#include <cctype>
#include <string>

#include <unicode/uchar.h>

#include "core/QuillmoreError.h"
#include "core/Unicode.h"
#include "graphics/PictureCodec.h"

namespace quillmore {
namespace {

// "a/b.png/" gives "b.png", and a name of slashes alone gives an empty piece.
std::string_view lastPiece(std::string_view name)
{
    while (!name.empty() && name.back() == '/') {
        name.remove_suffix(1);
    }
    const auto slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

bool sameAsciiLetters(std::string_view a, std::string_view b)
{
    // The size test comes first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The cast matters because tolower is undefined for most negative values, which a
               // plain char can hold for non-ASCII bytes.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view firstPiece(std::string_view name)
{
    while (!name.empty() && name.front() == '/') {
        name.remove_prefix(1);
    }
    // Without a slash find returns npos, and the whole name is the piece.
    return name.substr(0, name.find('/'));
}

std::vector<char32_t> scalars(std::string_view text)
{
    std::vector<char32_t> out;
    out.reserve(text.size());
    unicode::forEachScalar(text, [&](char32_t c) { out.push_back(c); });
    return out;
}

bool isDigit(char32_t c)
{
    // Decimal digits of other scripts count too, so with digitValue an Arabic-Indic two equals 2.
    return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

int digitValue(char32_t c)
{
    return u_charDigitValue(static_cast<UChar32>(c));
}

// -1, 0 or 1 as `a` sorts before, with or after `b`, ignoring case and leading zeros.
int naturalCompare(const std::vector<char32_t>& a, const std::vector<char32_t>& b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t endA = i;
            std::size_t endB = j;
            while (endA < a.size() && isDigit(a[endA])) {
                ++endA;
            }
            while (endB < b.size() && isDigit(b[endB])) {
                ++endB;
            }
            // Skip leading zeros, then the longer run is the larger number.
            std::size_t startA = i;
            std::size_t startB = j;
            // Stops before the last digit, so "000" keeps one zero to compare.
            while (startA + 1 < endA && digitValue(a[startA]) == 0) {
                ++startA;
            }
            while (startB + 1 < endB && digitValue(b[startB]) == 0) {
                ++startB;
            }
            // No number is built, so a long run cannot overflow. For "page02" and "page10" the
            // runs shrink to "2" and "10", and the shorter sorts first.
            if (endA - startA != endB - startB) {
                return endA - startA < endB - startB ? -1 : 1;
            }
            for (std::size_t k = 0; k < endA - startA; ++k) {
                const int da = digitValue(a[startA + k]);
                const int db = digitValue(b[startB + k]);
                if (da != db) {
                    return da < db ? -1 : 1;
                }
            }
            // Equal values may have runs of different length, such as "007" and "7", so each index
            // jumps to its own end.
            i = endA;
            j = endB;
            continue;
        }
        // A digit facing a non-digit also lands here and is compared by code point.
        const UChar32 ca = u_foldCase(static_cast<UChar32>(a[i]), U_FOLD_CASE_DEFAULT);
        const UChar32 cb = u_foldCase(static_cast<UChar32>(b[j]), U_FOLD_CASE_DEFAULT);
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        ++i;
        ++j;
    }
    // Everything before matched, so the name with characters left sorts later: "page" comes before
    // "page2".
    if (i < a.size()) {
        return 1;
    }
    if (j < b.size()) {
        return -1;
    }
    return 0;
}

} // namespace

const std::vector<std::string>& comicBookExtensions()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<std::string> list = {".cbz", ".zip"};
    return list;
}

bool hasImageExtension(std::string_view fileName)
{
    return isImageName(lastPiece(fileName));
}

bool hasComicArchiveExtension(std::string_view fileName)
{
    const std::string_view last = lastPiece(fileName);
    return std::any_of(comicBookExtensions().begin(), comicBookExtensions().end(),
                       [last](const std::string& extension) {
                           // ".cbz" alone is a hidden file's name, not an extension
                           return last.size() > extension.size() &&
                                  sameAsciiLetters(last.substr(last.size() - extension.size()),
                                                   extension);
                       });
}

bool isPageName(std::string_view name)
{
    // A name ending in "/" is a folder entry, whatever it is called.
    if (name.empty() || name.back() == '/') {
        return false;
    }
    const std::string_view last = lastPiece(name);
    if (last.empty() || last.front() == '.') {
        return false;
    }
    if (firstPiece(name) == "__MACOSX") {
        return false;
    }
    return hasImageExtension(last);
}

bool naturalLess(std::string_view a, std::string_view b)
{
    const int order = naturalCompare(scalars(a), scalars(b));
    if (order != 0) {
        return order < 0;
    }
    // "a01" and "a1" tie above, and their bytes put "a01" first. Identical names give false both
    // ways, as a sort comparator must.
    return a < b;
}

ComicArchive::ComicArchive(std::vector<uint8_t> data, ZipArchive::CutShort cutShort)
    : m_zip(std::move(data), cutShort)
{
    for (const auto& entry : m_zip.entries()) {
        if (isPageName(entry.name)) {
            m_pages.push_back(entry);
        }
    }
    if (m_pages.empty()) {
        throw QuillmoreError::badFile("There are no images in this archive.");
    }
    // Stable, so members with the same name keep the order in which the archive lists them.
    std::stable_sort(m_pages.begin(), m_pages.end(),
                     [](const ZipArchive::Entry& x, const ZipArchive::Entry& y) {
                         return naturalLess(x.name, y.name);
                     });
}

std::vector<uint8_t> ComicArchive::pageData(std::size_t i) const
{
    // at throws std::out_of_range for an index past the last page.
    return m_zip.extract(m_pages.at(i));
}

} // namespace quillmore
