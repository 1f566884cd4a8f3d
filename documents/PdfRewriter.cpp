// Kept valid C++17 too: clang 14 cannot read qpdf's headers as C++20 and builds this file so.
#include "PdfRewriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QPDFWriter.hh>

namespace quillmore {
namespace {

// An affine map as PDF writes it: x' = a x + c y + e, y' = b x + d y + f.
struct Matrix {
    // The default is the identity, so a fresh Matrix leaves points where they are; BT resets the
    // text matrices to exactly this.
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    // This map first, then `next` (PDF's "this × next").
    Matrix then(const Matrix& m) const
    {
        // Not commutative: `Matrix::translation(tx, ty).then(m)` moves by tx, ty in m's own units,
        // while the other order would move in the units of the space m maps into.
        return {a * m.a + b * m.c, a * m.b + b * m.d,       c * m.a + d * m.c,
                c * m.b + d * m.d, e * m.a + f * m.c + m.e, e * m.b + f * m.d + m.f};
    }
    std::array<double, 2> apply(double x, double y) const
    {
        return {a * x + c * y + e, b * x + d * y + f};
    }
    static Matrix translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
};

// Where a page is shown: its crop box (within its media box) and its rotation, which turn
// default user space into points from the top left of the displayed page.
struct PageFrame {
    // US Letter stands in when a page has no usable media box; frameOf starts from the same
    // numbers.
    double llx = 0, lly = 0, urx = 612, ury = 792;
    int rotation = 0; // 0, 90, 180 or 270, clockwise

    // Areas are measured from the top left with y downwards, hence the flip. On an unrotated 612 x
    // 792 page the user space point (72, 720) becomes (72, 72); with rotation 90 it becomes (720,
    // 72).
    std::array<double, 2> displayed(double x, double y) const
    {
        switch (rotation) {
        case 90:
            return {y - lly, x - llx};
        case 180:
            return {urx - x, y - lly};
        case 270:
            return {ury - y, urx - x};
        default:
            return {x - llx, ury - y};
        }
    }
    // From the displayed page with its origin at the bottom left (a page of the overlay) to
    // default user space.
    Matrix fromDisplayed() const
    {
        // This undoes `displayed` except that y runs upwards here. With rotation 90 the overlay's
        // origin lands on (urx, lly), the corner of the unrotated page that is shown at the bottom
        // left.
        switch (rotation) {
        case 90:
            return {0, 1, -1, 0, urx, lly};
        case 180:
            return {-1, 0, 0, -1, urx, ury};
        case 270:
            return {0, -1, 1, 0, llx, ury};
        default:
            return {1, 0, 0, 1, llx, lly};
        }
    }
};

// Reads a PDF rectangle as left, bottom, right, top. A missing key arrives as a null object, which
// is no array, so it gives false and leaves `out` alone; callers rely on that to keep their
// defaults.
bool rectangleOf(QPDFObjectHandle box, std::array<double, 4>& out)
{
    if (!box.isArray() || box.getArrayNItems() != 4) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        QPDFObjectHandle n = box.getArrayItem(i);
        if (!n.isNumber()) {
            return false;
        }
        out[std::size_t(i)] = n.getNumericValue();
    }
    // A PDF rectangle may name either pair of opposite corners, so [612 792 0 0] is turned into [0
    // 0 612 792] before anyone compares against it.
    if (out[0] > out[2]) {
        std::swap(out[0], out[2]);
    }
    if (out[1] > out[3]) {
        std::swap(out[1], out[3]);
    }
    return true;
}

// Works out the displayed part of a page from attributes that may be inherited from the page tree.
// removeText needs it to compare glyphs with areas and addOverlay to place the overlay, so both
// must see the same frame.
PageFrame frameOf(QPDFPageObjectHelper& page)
{
    PageFrame frame;
    std::array<double, 4> media{0, 0, 612, 792};
    rectangleOf(page.getAttribute("/MediaBox", false), media);
    std::array<double, 4> crop = media;
    if (rectangleOf(page.getAttribute("/CropBox", false), crop)) {
        // A crop box may reach beyond the media box, but only their common part is shown, and the
        // displayed origin is a corner of that part.
        crop = {std::max(crop[0], media[0]), std::max(crop[1], media[1]),
                std::min(crop[2], media[2]), std::min(crop[3], media[3])};
    }
    frame.llx = crop[0];
    frame.lly = crop[1];
    frame.urx = crop[2];
    frame.ury = crop[3];
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    if (rotate.isInteger()) {
        // The remainder of a negative number is negative in C++, so 360 is added before the second
        // one: -90 becomes 270 and 450 becomes 90. Anything that is not a quarter turn counts as
        // 0.
        const int r = ((rotate.getIntValueAsInt() % 360) + 360) % 360;
        frame.rotation = r % 90 == 0 ? r : 0;
    }
    return frame;
}

// What the text of one font needs: how its codes are cut from a string and how far each
// glyph moves the pen, in text space units for a font size of 1.
struct FontMetrics {
    bool twoByte = false;
    // By character code, already scaled to a font size of 1: a width written as 500 is held as
    // 0.5.
    std::map<unsigned, double> widths;
    double missingWidth = 0;
    // An estimate for fonts that are not Type3. It only serves to pick the point at which a glyph
    // is tested against the areas.
    double centreY = 0.3; // height of a glyph's middle above the baseline, same units

    double width(unsigned code) const
    {
        const auto found = widths.find(code);
        return found == widths.end() ? missingWidth : found->second;
    }
};

double numberOr(QPDFObjectHandle value, double otherwise)
{
    return value.isNumber() ? value.getNumericValue() : otherwise;
}

// The metrics of a font dictionary; nothing for a font whose widths are not written in it
// (and are not all the same), or whose codes are not cut the way this reads them.
std::optional<FontMetrics> metricsOf(QPDFObjectHandle font)
{
    if (!font.isDictionary()) {
        return std::nullopt;
    }
    FontMetrics metrics;
    // A missing subtype gives an empty name, which goes on to the simple font rules below.
    const std::string subtype =
        font.getKey("/Subtype").isName() ? font.getKey("/Subtype").getName() : "";
    if (subtype == "/Type0") {
        // Identity-H: two-byte codes that are the glyph ids, written left to right. Other
        // CMaps (and vertical writing) are not cut here.
        QPDFObjectHandle encoding = font.getKey("/Encoding");
        if (!encoding.isName() || encoding.getName() != "/Identity-H") {
            return std::nullopt;
        }
        QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
        if (!descendants.isArray() || descendants.getArrayNItems() < 1) {
            return std::nullopt;
        }
        QPDFObjectHandle cid = descendants.getArrayItem(0);
        if (!cid.isDictionary()) {
            return std::nullopt;
        }
        metrics.twoByte = true;
        // A code that /W leaves out takes /DW, and /DW itself defaults to 1000, a full em, so the
        // fallback is 1.0.
        metrics.missingWidth = numberOr(cid.getKey("/DW"), 1000) / 1000;
        QPDFObjectHandle w = cid.getKey("/W");
        if (w.isArray()) {
            // Runs of "c [w1 w2 ...]" and "cFirst cLast w".
            const int n = w.getArrayNItems();
            // For example [3 [500 600] 10 12 250] gives code 3 a width of 0.5, code 4 a width of
            // 0.6 and codes 10 to 12 a width of 0.25; `i` goes 0, 2, 5. A malformed array rejects
            // the font as a whole, because one wrong width would displace every glyph after it in
            // a string.
            for (int i = 0; i < n;) {
                QPDFObjectHandle first = w.getArrayItem(i);
                if (!first.isInteger() || i + 1 >= n) {
                    return std::nullopt;
                }
                const long long start = first.getIntValue();
                QPDFObjectHandle next = w.getArrayItem(i + 1);
                if (next.isArray()) {
                    const int count = next.getArrayNItems();
                    for (int k = 0; k < count; ++k) {
                        QPDFObjectHandle value = next.getArrayItem(k);
                        // Checked before the cast to unsigned, which would turn a negative code
                        // into a huge one; two-byte codes end at 0xFFFF.
                        if (!value.isNumber() || start + k < 0 || start + k > 0xFFFF) {
                            return std::nullopt;
                        }
                        metrics.widths[unsigned(start + k)] = value.getNumericValue() / 1000;
                    }
                    i += 2;
                } else if (next.isInteger() && i + 2 < n && w.getArrayItem(i + 2).isNumber()) {
                    const long long last = next.getIntValue();
                    // These bounds also cap the loop below at 65536 codes, whatever range the file
                    // claims.
                    if (start < 0 || last > 0xFFFF || last < start) {
                        return std::nullopt;
                    }
                    const double value = w.getArrayItem(i + 2).getNumericValue() / 1000;
                    for (long long c = start; c <= last; ++c) {
                        metrics.widths[unsigned(c)] = value;
                    }
                    i += 3;
                } else {
                    return std::nullopt;
                }
            }
        }
        return metrics;
    }

    // Simple fonts: one byte a code, widths from FirstChar on.
    double scale = 0.001;
    // A Type3 font brings its own glyph space instead of the usual thousandth: with a FontMatrix
    // starting at 0.01, a width of 50 is 0.5.
    if (subtype == "/Type3") {
        std::array<double, 6> m{};
        QPDFObjectHandle matrix = font.getKey("/FontMatrix");
        if (!matrix.isArray() || matrix.getArrayNItems() != 6) {
            return std::nullopt;
        }
        for (int i = 0; i < 6; ++i) {
            if (!matrix.getArrayItem(i).isNumber()) {
                return std::nullopt;
            }
            m[std::size_t(i)] = matrix.getArrayItem(i).getNumericValue();
        }
        // A glyph space turned or slanted moves the pen off the baseline: not read here.
        if (m[1] != 0 || m[2] != 0 || m[0] == 0) {
            return std::nullopt;
        }
        scale = m[0];
        std::array<double, 4> box{};
        // The middle of the font's box, taken through the vertical part of the matrix: a box from
        // 0 to 700 at 0.001 gives 0.35. An empty or missing box falls back to the general
        // estimate.
        metrics.centreY = rectangleOf(font.getKey("/FontBBox"), box) && box[3] > box[1]
                              ? m[3] * (box[1] + box[3]) / 2 + m[5]
                              : 0.3;
    }
    QPDFObjectHandle widths = font.getKey("/Widths");
    if (!widths.isArray()) {
        // The standard fonts may come without widths; only Courier's are all alike.
        QPDFObjectHandle base = font.getKey("/BaseFont");
        // A prefix test, so Courier-Bold and its kin match too. They share one width of 600
        // thousandths, which lets missingWidth answer for every code with no table.
        if (subtype != "/Type3" && base.isName() && base.getName().rfind("/Courier", 0) == 0) {
            metrics.missingWidth = 0.6;
            return metrics;
        }
        return std::nullopt;
    }
    const double firstChar = numberOr(font.getKey("/FirstChar"), 0);
    QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
    if (descriptor.isDictionary()) {
        // For codes outside /Widths. Without a descriptor the fallback stays 0, and such a glyph
        // moves the pen only by the spacing in force.
        metrics.missingWidth = numberOr(descriptor.getKey("/MissingWidth"), 0) * scale;
    }
    const int n = widths.getArrayNItems();
    for (int i = 0; i < n; ++i) {
        QPDFObjectHandle value = widths.getArrayItem(i);
        const double code = firstChar + i;
        // One-byte strings cannot hold a code above 255, so a table that runs past it does not fit
        // its FirstChar and is rejected.
        if (!value.isNumber() || code < 0 || code > 255) {
            return std::nullopt;
        }
        metrics.widths[unsigned(code)] = value.getNumericValue() * scale;
    }
    return metrics;
}

using Token = QPDFTokenizer::Token;

bool isNumberToken(const Token& t)
{
    return t.getType() == QPDFTokenizer::tt_integer || t.getType() == QPDFTokenizer::tt_real;
}

double numberOf(const Token& t)
{
    return std::strtod(t.getValue().c_str(), nullptr);
}

// The tokenizer hands white space and comments to filters as tokens of their own, so code that
// looks at operands has to step over them.
bool isIgnorable(const Token& t)
{
    return t.getType() == QPDFTokenizer::tt_space || t.getType() == QPDFTokenizer::tt_comment;
}

// Finds whether a form's content (or a form it draws) shows text.
class TextFinder final : public QPDFObjectHandle::TokenFilter {
public:
    std::vector<std::string> forms; // names given to Do
    bool showsText = false;

    void handleToken(const Token& token) override
    {
        if (token.getType() == QPDFTokenizer::tt_name) {
            m_lastName = token.getValue();
        } else if (token.getType() == QPDFTokenizer::tt_word) {
            const std::string& op = token.getValue();
            // The four operators that paint strings. The rendering mode is not looked at, so
            // invisible text counts as text as well.
            if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
                showsText = true;
            } else if (op == "Do" && !m_lastName.empty()) {
                // Images land here too, since Do draws both kinds; the caller looks up each name
                // and follows only forms.
                forms.push_back(m_lastName);
            }
            // Cleared after every operator and every other operand, so that Do takes a name only
            // when it stands directly before it.
            m_lastName.clear();
        } else if (!isIgnorable(token)) {
            m_lastName.clear();
        }
    }

private:
    std::string m_lastName;
};

// Copies a page's content token by token while following the graphics and text state closely
// enough to know where each glyph lands, and leaves out the glyphs whose middle lies in an area.
// Operands are held back until their operator arrives, which either passes them on untouched or
// has `show` write a replacement. Whatever it cannot follow sets `m_unsafe`, which is never unset;
// from then on the output is incomplete and must be dropped, and only the counting of q and Q goes
// on.
class TextRemover final : public QPDFObjectHandle::TokenFilter {
public:
    TextRemover(const QPDFObjectHandle& resources, const PageFrame& frame,
                const std::vector<Rect>& areas)
        : m_resources(resources), m_frame(frame), m_areas(areas), m_visible(areas.size(), 0),
          m_invisible(areas.size(), false)
    {
    }

    bool unsafe() const { return m_unsafe; }
    // Restores that had no save before them, then saves still open at the end. Complete only after
    // the whole content has gone through, and valid for an unsafe page as well.
    PdfRewriter::Nesting nesting() const { return {m_unopened, m_depth}; }
    bool removedAny() const { return m_removedAny; }
    std::vector<bool> cleared() const
    {
        std::vector<bool> out(m_areas.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            // An area counts as cleared only if something visible was taken out and nothing
            // invisible was. Taking out invisible text, such as the layer over a scan, changes
            // nothing of what is seen there.
            out[i] = m_visible[i] > 0 && !m_invisible[i];
        }
        return out;
    }

    void handleToken(const Token& token) override
    {
        // Counted ahead of the check for `m_unsafe`, because an unsafe page still gets an overlay
        // and needs its true nesting. "Q q q Q" gives one unopened and a depth of one.
        if (token.getType() == QPDFTokenizer::tt_word) {
            if (token.getValue() == "q") {
                ++m_depth;
            } else if (token.getValue() == "Q") {
                m_depth > 0 ? --m_depth : ++m_unopened;
            }
        }
        if (m_unsafe) {
            return;
        }
        if (token.getType() == QPDFTokenizer::tt_bad) {
            // What a reader makes of a broken token inside text is anyone's guess.
            if (m_inText) {
                m_unsafe = true;
                return;
            }
        }
        if (token.getType() == QPDFTokenizer::tt_word) {
            operate(token);
            m_operands.clear();
            return;
        }
        // Everything that is not an operator waits here, white space and comments included, so
        // that passing it on reproduces the source exactly.
        m_operands.push_back(token);
    }

    // Content may end in operands that no operator follows; without this they would be lost from
    // the copy.
    void handleEOF() override { flush(); }

private:
    // What q saves and Q brings back. The text and line matrices are not part of it: they belong
    // to the text object and live in the remover itself.
    struct GraphicsState {
        Matrix ctm;
        double charSpacing = 0, wordSpacing = 0, scaling = 1, leading = 0, size = 0, rise = 0;
        int mode = 0;
        std::string font;
    };

    void flush()
    {
        for (const Token& t : m_operands) {
            writeToken(t);
        }
        m_operands.clear();
    }
    void pass(const Token& op)
    {
        flush();
        writeToken(op);
    }

    // The pointers lead into m_operands and die when it is flushed or cleared, so callers have to
    // finish with them before either.
    std::vector<const Token*> values() const
    {
        std::vector<const Token*> out;
        for (const Token& t : m_operands) {
            if (!isIgnorable(t)) {
                out.push_back(&t);
            }
        }
        return out;
    }

    // The numeric operands, or nothing when there are not exactly `count` numbers.
    std::optional<std::vector<double>> numbers(std::size_t count) const
    {
        const auto v = values();
        if (v.size() != count) {
            return std::nullopt;
        }
        std::vector<double> out;
        for (const Token* t : v) {
            if (!isNumberToken(*t)) {
                return std::nullopt;
            }
            out.push_back(numberOf(*t));
        }
        return out;
    }

    // The offset counts from the start of the current line, not from the pen, and in the line
    // matrix's units. After "2 0 0 2 100 700 Tm", "0 -14 Td" starts the next line at (100, 672).
    void moveLine(double tx, double ty)
    {
        m_lineMatrix = Matrix::translation(tx, ty).then(m_lineMatrix);
        m_textMatrix = m_lineMatrix;
    }

    // Follows one operator in the tracked state and then passes it on unchanged. The text-showing
    // operators leave early, since `show` does its own writing.
    void operate(const Token& opToken)
    {
        const std::string& op = opToken.getValue();
        GraphicsState& g = m_state;
        if (op == "q") {
            m_stack.push_back(g);
        } else if (op == "Q") {
            // A restore with nothing saved is ignored, as readers do; handleToken counts it for
            // addOverlay.
            if (!m_stack.empty()) {
                g = m_stack.back();
                m_stack.pop_back();
            }
        } else if (op == "cm") {
            if (const auto n = numbers(6)) {
                const auto& m = *n;
                // The new matrix comes first and the old one after it, as cm works inside the
                // coordinates already in force.
                g.ctm = Matrix{m[0], m[1], m[2], m[3], m[4], m[5]}.then(g.ctm);
            } else if (m_inText) {
                m_unsafe = true;
            }
        } else if (op == "BT") {
            if (m_inText) {
                m_unsafe = true;
            }
            m_inText = true;
            // Each text object starts from the identity; nothing of the previous one's position
            // carries over.
            m_textMatrix = m_lineMatrix = Matrix{};
        } else if (op == "ET") {
            m_inText = false;
        } else if (op == "Tc" || op == "Tw" || op == "Tz" || op == "TL" || op == "Ts" ||
                   op == "Tr") {
            const auto n = numbers(1);
            if (!n) {
                m_unsafe = m_unsafe || m_inText;
            } else if (op == "Tc") {
                g.charSpacing = (*n)[0];
            } else if (op == "Tw") {
                g.wordSpacing = (*n)[0];
            } else if (op == "Tz") {
                // Tz is a percentage: 80 is kept as 0.8.
                g.scaling = (*n)[0] / 100;
            } else if (op == "TL") {
                g.leading = (*n)[0];
            } else if (op == "Ts") {
                g.rise = (*n)[0];
            } else {
                g.mode = static_cast<int>((*n)[0]);
            }
        } else if (op == "Tf") {
            const auto v = values();
            if (v.size() == 2 && v[0]->getType() == QPDFTokenizer::tt_name &&
                isNumberToken(*v[1])) {
                // The token's value keeps its leading slash, which is also how keys of the
                // resource dictionary are spelled.
                g.font = v[0]->getValue();
                g.size = numberOf(*v[1]);
            } else {
                m_unsafe = true;
            }
        } else if (op == "Td" || op == "TD") {
            if (const auto n = numbers(2)) {
                if (op == "TD") {
                    // TD sets the leading as a side effect, with the sign turned: after "0 -14 TD"
                    // it is 14, and a later T* moves down by 14 again.
                    g.leading = -(*n)[1];
                }
                moveLine((*n)[0], (*n)[1]);
            } else {
                m_unsafe = true;
            }
        } else if (op == "Tm") {
            if (const auto n = numbers(6)) {
                const auto& m = *n;
                // Tm replaces both matrices and does not build on the previous ones.
                m_textMatrix = m_lineMatrix = Matrix{m[0], m[1], m[2], m[3], m[4], m[5]};
            } else {
                m_unsafe = true;
            }
        } else if (op == "T*") {
            moveLine(0, -g.leading);
        } else if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
            show(opToken);
            return;
        } else if (op == "Do") {
            checkForm();
        } else if (m_inText && !allowedInText(op)) {
            // Inside a text object only operators known not to move text or paint shapes are let
            // through; with any other the tracked position can no longer be relied on.
            m_unsafe = true;
        }
        pass(opToken);
    }

    static bool allowedInText(const std::string& op)
    {
        static const std::set<std::string> allowed = {
            // general graphics state, colour, marked content, compatibility sections
            "gs", "w",   "J",   "j",   "M",   "d",  "ri", "i",  "CS", "cs",
            "SC", "SCN", "sc",  "scn", "G",   "g",  "RG", "rg", "K",  "k",
            "MP", "DP",  "BMC", "BDC", "EMC", "BX", "EX", "q",  "Q"};
        return allowed.count(op) != 0;
    }

    // Metrics of the current font, read once per resource name. Failures are cached as well and
    // come back as null, which `show` takes as unsafe. The pointer stays good while more fonts are
    // added, because map nodes do not move.
    const FontMetrics* font()
    {
        const auto cached = m_fonts.find(m_state.font);
        if (cached != m_fonts.end()) {
            return cached->second ? &*cached->second : nullptr;
        }
        std::optional<FontMetrics> metrics;
        QPDFObjectHandle fonts = m_resources.getKeyIfDict("/Font");
        if (fonts.isDictionary() && !m_state.font.empty()) {
            metrics = metricsOf(fonts.getKey(m_state.font));
        }
        auto& slot = m_fonts[m_state.font];
        slot = std::move(metrics);
        return slot ? &*slot : nullptr;
    }

    // Takes a point in default user space and returns the index of the first area that holds it,
    // edges included, or -1. Where areas overlap, the earlier one alone is credited with the
    // glyph.
    int areaAt(double x, double y) const
    {
        const auto [px, py] = m_frame.displayed(x, y);
        for (std::size_t i = 0; i < m_areas.size(); ++i) {
            const Rect& r = m_areas[i];
            if (px >= r.minX() && px <= r.maxX() && py >= r.minY() && py <= r.maxY()) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // Kept bytes are written in hexadecimal so that parentheses, backslashes and control bytes
    // need no escaping: "A(" becomes <4128>.
    static std::string hex(const std::string& bytes)
    {
        static const char* digits = "0123456789ABCDEF";
        std::string out = "<";
        for (unsigned char c : bytes) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out + ">";
    }

    // Fixed notation on purpose: PDF numbers have no exponent form, which a general format would
    // produce for very large or small values.
    static std::string number(double value)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%.4f", value);
        return text;
    }

    // A text-showing operator: shown as it was when none of its glyphs falls in an area,
    // otherwise as a TJ that moves over the removed glyphs instead of showing them.
    void show(const Token& opToken)
    {
        const std::string& op = opToken.getValue();
        GraphicsState& g = m_state;
        const auto v = values();
        std::string prefix;
        std::vector<const Token*> items;
        if (op == "TJ") {
            if (v.size() < 2 || v.front()->getType() != QPDFTokenizer::tt_array_open ||
                v.back()->getType() != QPDFTokenizer::tt_array_close) {
                m_unsafe = true;
                return;
            }
            items.assign(v.begin() + 1, v.end() - 1);
        } else if (op == "\"") {
            if (v.size() != 3 || !isNumberToken(*v[0]) || !isNumberToken(*v[1])) {
                m_unsafe = true;
                return;
            }
            // This operator leaves its two spacings in force for the text that follows. The TJ
            // that may replace it sets none, so the prefix spells them out with Tw and Tc,
            // followed by the line move as T*.
            g.wordSpacing = numberOf(*v[0]);
            g.charSpacing = numberOf(*v[1]);
            prefix = v[0]->getValue() + " Tw " + v[1]->getValue() + " Tc T* ";
            moveLine(0, -g.leading);
            items = {v[2]};
        } else {
            if (v.size() != 1) {
                m_unsafe = true;
                return;
            }
            if (op == "'") {
                prefix = "T* ";
                moveLine(0, -g.leading);
            }
            items = {v[0]};
        }
        // Without widths the pen cannot be followed, neither to find the glyphs in an area nor to
        // know where the next string begins, so an unreadable font makes the page unsafe even if
        // this string is far from any area.
        const FontMetrics* metrics = font();
        if (!m_inText || !metrics) {
            m_unsafe = true;
            return;
        }

        // Turns widths for a font size of 1 into text space. `tx` is how far the pen has come
        // since the operator began; the text matrix itself is moved only at the end.
        const double scaleX = g.size * g.scaling;
        double tx = 0;
        std::string rewritten;
        std::string run;    // kept glyphs not yet written
        double pending = 0; // TJ units to move before the next kept glyph
        bool removed = false;
        // `run` and `pending` are never both filled: the run is written out before anything is
        // added to `pending`, and `pending` is written before a glyph joins the run. That keeps
        // glyphs and movements in their order.
        const auto writePending = [&] {
            if (pending != 0) {
                rewritten += " " + number(pending) + " ";
                pending = 0;
            }
        };
        for (const Token* item : items) {
            if (isNumberToken(*item)) {
                const double n = numberOf(*item);
                // A number in the array moves the pen back by thousandths of the font size: -250
                // at size 12 moves it 3 units forward.
                tx -= n / 1000 * scaleX;
                if (!run.empty()) {
                    rewritten += hex(run);
                    run.clear();
                }
                pending += n;
                continue;
            }
            if (item->getType() != QPDFTokenizer::tt_string) {
                m_unsafe = true;
                return;
            }
            const std::string& bytes = item->getValue();
            const std::size_t step = metrics->twoByte ? 2 : 1;
            // A two-byte font with an odd number of bytes leaves half a code over, and how that is
            // shown cannot be known.
            if (bytes.size() % step != 0) {
                m_unsafe = true;
                return;
            }
            const Matrix toUser = m_textMatrix.then(g.ctm);
            for (std::size_t k = 0; k < bytes.size(); k += step) {
                const unsigned code =
                    step == 2 ? (unsigned(uint8_t(bytes[k])) << 8) | uint8_t(bytes[k + 1])
                              : unsigned(uint8_t(bytes[k]));
                const double w0 = metrics->width(code);
                // Character spacing follows each glyph, word spacing only the single-byte code 32,
                // and both are scaled across along with the width. With a width of 0.5, size 12
                // and character spacing 1, the pen moves 7.
                const double advance =
                    (w0 * g.size + g.charSpacing + (step == 1 && code == 32 ? g.wordSpacing : 0)) *
                    g.scaling;
                // One point decides for the whole glyph: half its width along, without spacing, at
                // the middle height and with the rise added. A glyph across an area's edge thus
                // goes or stays by where its middle is, and is never cut.
                const auto [x, y] =
                    toUser.apply(tx + w0 * scaleX / 2, metrics->centreY * g.size + g.rise);
                tx += advance;
                const int area = areaAt(x, y);
                if (area < 0) {
                    writePending();
                    run.append(bytes, k, step);
                    continue;
                }
                if (g.mode >= 4) {
                    // Text that clips what follows: taking it out would change the clip.
                    m_unsafe = true;
                    return;
                }
                // The gap left by a glyph is expressed by dividing by this factor, so a zero size
                // or scaling leaves no number that could make up for it.
                if (scaleX == 0) {
                    m_unsafe = true;
                    return;
                }
                removed = true;
                if (g.mode == 3) {
                    m_invisible[std::size_t(area)] = true;
                } else {
                    ++m_visible[std::size_t(area)];
                }
                if (!run.empty()) {
                    rewritten += hex(run);
                    run.clear();
                }
                // The reverse of how a number moves the pen, with the spacing the missing glyph
                // would have brought included. Taking b out of "(abc) Tj" at size 10, where each
                // width is 0.5, advances 5 units and gives [<61> -500.0000 <63>] TJ.
                pending -= advance * 1000 / scaleX;
            }
        }
        // The pen moves over kept and removed glyphs alike, as the next string of the line may
        // follow without any positioning of its own.
        m_textMatrix = Matrix::translation(tx, 0).then(m_textMatrix);
        if (!removed) {
            pass(opToken);
            return;
        }
        m_removedAny = true;
        if (!run.empty()) {
            rewritten += hex(run);
        }
        // A movement left at the end is written too, even when no glyph remains, so that text
        // shown after this operator starts where it did before.
        writePending();
        // The operands go, and with them the white space that parted the operator from the
        // one before: the replacement brings its own.
        m_operands.clear();
        write(" " + prefix + "[" + rewritten + "] TJ ");
    }

    // Text inside a form drawn over an area cannot be taken out of the page's own content.
    void checkForm()
    {
        const auto v = values();
        // Here and in the next checks the Do is simply passed on: an image, or a name that leads
        // to no form, holds no text operators.
        if (v.size() != 1 || v[0]->getType() != QPDFTokenizer::tt_name) {
            return;
        }
        QPDFObjectHandle xobjects = m_resources.getKeyIfDict("/XObject");
        if (!xobjects.isDictionary()) {
            return;
        }
        QPDFObjectHandle form = xobjects.getKey(v[0]->getValue());
        if (!form.isStream() || !form.getDict().getKey("/Subtype").isName() ||
            form.getDict().getKey("/Subtype").getName() != "/Form") {
            return;
        }
        if (!showsText(form, m_resources, 0)) {
            return;
        }
        std::array<double, 4> box{};
        // Without a box there is no telling how far the form's text reaches, so it is taken to
        // reach an area.
        if (!rectangleOf(form.getDict().getKey("/BBox"), box)) {
            m_unsafe = true;
            return;
        }
        Matrix matrix;
        QPDFObjectHandle m = form.getDict().getKey("/Matrix");
        if (m.isArray() && m.getArrayNItems() == 6) {
            std::array<double, 6> values{};
            for (int i = 0; i < 6; ++i) {
                // An entry that is no number takes the identity's value for its place.
                values[std::size_t(i)] = numberOr(m.getArrayItem(i), i == 0 || i == 3 ? 1 : 0);
            }
            matrix = {values[0], values[1], values[2], values[3], values[4], values[5]};
        }
        // A form's own matrix applies first, then the state in force at the Do.
        const Matrix toUser = matrix.then(m_state.ctm);
        // All four corners are mapped, since under a rotation any of them can become the extreme
        // one.
        double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
        for (const auto& [x, y] :
             {std::array<double, 2>{box[0], box[1]}, std::array<double, 2>{box[2], box[1]},
              std::array<double, 2>{box[0], box[3]}, std::array<double, 2>{box[2], box[3]}}) {
            const auto [ux, uy] = toUser.apply(x, y);
            const auto [px, py] = m_frame.displayed(ux, uy);
            minX = std::min(minX, px);
            minY = std::min(minY, py);
            maxX = std::max(maxX, px);
            maxY = std::max(maxY, py);
        }
        const Rect drawn{minX, minY, maxX - minX, maxY - minY};
        for (const Rect& area : m_areas) {
            // The test is on the form's whole box, not on its text, so a form whose words lie
            // clear of the area still makes the page unsafe if its box touches one.
            if (drawn.intersects(area)) {
                m_unsafe = true;
                return;
            }
        }
    }

    // Says whether a form shows text itself or through forms it draws. Answers are kept by object
    // id, so a form drawn many times is read once.
    bool showsText(QPDFObjectHandle form, const QPDFObjectHandle& outerResources, int depth)
    {
        const QPDFObjGen id = form.getObjGen();
        const auto known = m_formsWithText.find(id);
        if (known != m_formsWithText.end()) {
            return known->second;
        }
        // Past this nesting the answer is assumed to be yes, the cautious one: the worst it causes
        // is that the page is left as it is.
        if (depth > 12) {
            return true;
        }
        // While it is read, a form that draws itself counts as text.
        m_formsWithText[id] = true;
        // A form without resources of its own looks its names up in those of whatever draws it.
        QPDFObjectHandle resources = form.getDict().getKey("/Resources");
        if (!resources.isDictionary()) {
            resources = outerResources;
        }
        TextFinder finder;
        form.filterAsContents(&finder);
        bool text = finder.showsText;
        QPDFObjectHandle xobjects = resources.getKeyIfDict("/XObject");
        for (std::size_t i = 0; !text && i < finder.forms.size(); ++i) {
            if (!xobjects.isDictionary()) {
                break;
            }
            QPDFObjectHandle inner = xobjects.getKey(finder.forms[i]);
            if (inner.isStream() && inner.getDict().getKey("/Subtype").isName() &&
                inner.getDict().getKey("/Subtype").getName() == "/Form") {
                text = showsText(inner, resources, depth + 1);
            }
        }
        // Replaces the provisional answer set above; until here a cycle back to this form would
        // have read that one.
        m_formsWithText[id] = text;
        return text;
    }

    QPDFObjectHandle m_resources;
    PageFrame m_frame;
    // Held by reference: the caller's areas have to outlive the remover, as they do in removeText.
    const std::vector<Rect>& m_areas;
    // Per area, how many visible glyphs were taken out; `m_invisible` marks the areas that lost at
    // least one in rendering mode 3.
    std::vector<int> m_visible;
    std::vector<bool> m_invisible;
    std::vector<Token> m_operands;
    GraphicsState m_state;
    std::vector<GraphicsState> m_stack;
    // Where the pen is, and where the current line began. Showing text moves only the first; Td,
    // TD and T* start from the second and set both.
    Matrix m_textMatrix, m_lineMatrix;
    bool m_inText = false;
    bool m_unsafe = false;
    bool m_removedAny = false;
    int m_depth = 0;
    int m_unopened = 0;
    std::map<std::string, std::optional<FontMetrics>> m_fonts;
    std::map<QPDFObjGen, bool> m_formsWithText;
};

} // namespace

// The page helpers are handles into the QPDF objects beside them. These have to live as long as
// the handles do, which is why document and pages are kept together.
struct PdfRewriter::State {
    QPDF document;
    std::vector<QPDFPageObjectHelper> pages;
    // The overlay PDF last read, by the address of its bytes.
    const std::vector<uint8_t>* overlayData = nullptr;
    std::unique_ptr<QPDF> overlay;
    std::vector<QPDFPageObjectHelper> overlayPages;
};

// Opens the source and collects its pages. An exception from qpdf leaves the constructor, so there
// is never a rewriter without a readable document.
PdfRewriter::PdfRewriter(const std::vector<uint8_t>& data) : m_state(std::make_unique<State>())
{
    QPDF& document = m_state->document;
    // A logger of its own, because discarding on qpdf's default one would silence every other user
    // of it in the process.
    auto logger = QPDFLogger::create();
    logger->setInfo(logger->discard());
    logger->setWarn(logger->discard());
    logger->setError(logger->discard());
    document.setLogger(logger);
    document.setSuppressWarnings(true);
    // qpdf parses objects from this memory as they are needed, so the caller's bytes have to stay
    // in place until the rewriter is gone.
    document.processMemoryFile("source", reinterpret_cast<const char*>(data.data()), data.size());
    QPDFPageDocumentHelper helper(document);
    // Moves attributes inherited from the page tree onto the pages themselves; addOverlay reads
    // /Resources straight from the page and would miss inherited ones.
    helper.pushInheritedAttributesToPage();
    m_state->pages = helper.getAllPages();
}

// Defined here because destroying the unique_ptr needs State to be a complete type.
PdfRewriter::~PdfRewriter() = default;

int PdfRewriter::pageCount() const
{
    return static_cast<int>(m_state->pages.size());
}

// Only computes: the page stays as it was until the returned content is handed to replaceContent.
// An index out of range throws from `at`.
PdfRewriter::Removal PdfRewriter::removeText(int index, const std::vector<Rect>& areas)
{
    QPDFPageObjectHelper& page = m_state->pages.at(std::size_t(index));
    QPDFObjectHandle resources = page.getAttribute("/Resources", false);
    if (!resources.isDictionary()) {
        // With no resources no font can be found, so any text shown on the page makes it unsafe.
        resources = QPDFObjectHandle::newDictionary();
    }
    TextRemover remover(resources, frameOf(page), areas);
    std::string content;
    Pl_String out("content", nullptr, content);
    page.filterContents(&remover, &out);
    if (remover.unsafe()) {
        // The partial content is dropped, but the nesting is still handed back for the overlay.
        Removal unsafe;
        unsafe.safe = false;
        unsafe.nesting = remover.nesting();
        return unsafe;
    }
    return Removal{true, remover.nesting(), std::move(content), remover.cleared(),
                   remover.removedAny()};
}

void PdfRewriter::replaceContent(int index, const std::string& content)
{
    QPDFPageObjectHelper& page = m_state->pages.at(std::size_t(index));
    // One new stream takes the place of the page's contents, even where these were an array of
    // several.
    page.getObjectHandle().replaceKey("/Contents",
                                      QPDFObjectHandle::newStream(&m_state->document, content));
}

// `nesting` has to describe the content the page has now. What removeText reports fits both the
// old and the rewritten content, since it passes every q and Q through.
void PdfRewriter::addOverlay(int index, const std::vector<uint8_t>& overlay, int overlayIndex,
                             const Nesting& nesting)
{
    State& s = *m_state;
    // One overlay document usually serves several pages, so it is parsed only when other bytes are
    // passed.
    if (s.overlayData != &overlay) {
        s.overlay = std::make_unique<QPDF>();
        s.overlay->setSuppressWarnings(true);
        s.overlay->processMemoryFile("overlay", reinterpret_cast<const char*>(overlay.data()),
                                     overlay.size());
        s.overlayPages = QPDFPageDocumentHelper(*s.overlay).getAllPages();
        s.overlayData = &overlay;
    }
    QPDFPageObjectHelper& page = s.pages.at(std::size_t(index));
    QPDFObjectHandle original;
    // Taken before /Contents is replaced below, as the form is built from the page's present
    // content. A form is clipped to its /BBox; putting the media box there keeps it from cutting
    // off anything the page could show.
    if (nesting.unopened > 0) {
        original = page.getFormXObjectForPage(false);
        QPDFObjectHandle media = page.getAttribute("/MediaBox", false);
        if (media.isArray()) {
            original.getDict().replaceKey("/BBox", media.shallowCopy());
        }
    }
    // An object of another document cannot be referred to directly; this brings the overlay page
    // and all it uses into the source document as a form.
    QPDFObjectHandle form = s.document.copyForeignObject(
        s.overlayPages.at(std::size_t(overlayIndex)).getFormXObjectForPage(false));

    // The page's own resources, not shared with other pages, with the form in them.
    QPDFObjectHandle pageObject = page.getObjectHandle();
    QPDFObjectHandle resources = pageObject.getKey("/Resources");
    // Both dictionaries are copied before being changed, because pages often share them and the
    // new entry would otherwise appear on the others too.
    resources =
        resources.isDictionary() ? resources.shallowCopy() : QPDFObjectHandle::newDictionary();
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    xobjects = xobjects.isDictionary() ? xobjects.shallowCopy() : QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    pageObject.replaceKey("/Resources", resources);
    int suffix = 1;
    const std::string name = resources.getUniqueResourceName("/Tr", suffix);
    // The dictionary is already attached to the page's resources and handles share their object,
    // so entries added now, and the one added further down, reach the page.
    xobjects.replaceKey(name, form);

    // The overlay is laid out for the page as displayed, so a rotated page needs it turned back.
    // For rotation 90 on a 612 x 792 page the numbers are 0 1 -1 0 612 0, here with six decimals.
    const Matrix m = frameOf(page).fromDisplayed();
    const std::string place = "q " + std::to_string(m.a) + " " + std::to_string(m.b) + " " +
                              std::to_string(m.c) + " " + std::to_string(m.d) + " " +
                              std::to_string(m.e) + " " + std::to_string(m.f) + " cm " + name +
                              " Do Q\n";
    if (nesting.unopened > 0) {
        // A restore that readers ignore would take back a save put before the content: the
        // content is drawn as a form instead, which restores whatever it did when it ends.
        const std::string own = resources.getUniqueResourceName("/Tr", suffix);
        xobjects.replaceKey(own, original);
        pageObject.replaceKey(
            "/Contents", QPDFObjectHandle::newStream(&s.document, "q " + own + " Do Q\n" + place));
        return;
    }
    std::string restore = "\n";
    // One Q more than the content left open, the extra one matching the q put in front of it: with
    // two unclosed saves three are written. The overlay then starts from the page's initial state,
    // whatever the content did to it.
    for (int i = 0; i <= nesting.unclosed; ++i) {
        restore += "Q\n";
    }
    // The flag chooses the end: true puts the stream before the existing contents, false after
    // them.
    page.addPageContents(QPDFObjectHandle::newStream(&s.document, "q\n"), true);
    page.addPageContents(QPDFObjectHandle::newStream(&s.document, restore + place), false);
}

std::vector<uint8_t> PdfRewriter::write()
{
    QPDFWriter writer(m_state->document);
    writer.setOutputMemory();
    // Streams go out as they came in: nothing is decoded that the pages do not need.
    writer.setDecodeLevel(qpdf_dl_none);
    // Streams that arrive without a filter, such as the rewritten contents, are compressed;
    // together with the decode level above, those already filtered are left as they are.
    writer.setCompressStreams(true);
    writer.write();
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    const auto* bytes = buffer->getBuffer();
    // Copied out, since the buffer belongs to the writer's result and ends with this function.
    return {bytes, bytes + buffer->getSize()};
}

} // namespace quillmore
