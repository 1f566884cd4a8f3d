// Writes, at build time, the files a desktop needs that come from the program itself: the icon
// (the eye at rest, as an SVG and as PNGs of every hicolor size) and the desktop entry, whose
// MimeType line lists the content type of every extension the program opens.
//
// The SVG is written by a small paint device of its own: the eye is solid shapes, lines and a
// clip, which become plain SVG paths that every icon loader draws alike.
//
// Usage: quillmore_desktop_files OUTDIR DESKTOP_TEMPLATE
// Writes OUTDIR/icons/hicolor/{scalable,NxN}/apps/ID.{svg,png} and OUTDIR/ID.desktop, where the
// template's @MIME_TYPES@ is replaced. Fails (status 1, the reason on standard error) when an
// extension has no content type of its own in the MIME database, or when the eye draws what the
// SVG writer can't hold.
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeDatabase>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QStringList>

#include "documents/DocumentTranslator.h"
#include "graphics/PictureCodec.h"
#include "images/ComicArchive.h"
#include "ui/Brand.h"
#include "ui/EyePose.h"
#include "ui/EyeView.h"

namespace {

const QString kId = "app.quillmore.Quillmore";
// The sizes of the hicolor theme that desktops look up for an application icon.
constexpr int kPngSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};
// The SVG's own canvas; it scales to any size.
constexpr int kSvgSize = 256;

bool fail(const QString& message)
{
    std::fprintf(stderr, "quillmore_desktop_files: %s\n", qPrintable(message));
    return false;
}

// A number for SVG: at most three decimals, no trailing zeros.
QString number(double value)
{
    QString text = QString::number(std::abs(value) < 0.0005 ? 0.0 : value, 'f', 3);
    while (text.contains('.') && (text.endsWith('0') || text.endsWith('.'))) {
        text.chop(1);
    }
    return text;
}

// SVG path data of `path`, already in the SVG's own coordinates.
QString pathData(const QPainterPath& path)
{
    QString data;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        const QString point = number(element.x) + ',' + number(element.y);
        switch (element.type) {
        case QPainterPath::MoveToElement:
            data += 'M' + point;
            break;
        case QPainterPath::LineToElement:
            data += 'L' + point;
            break;
        case QPainterPath::CurveToElement:
            data += 'C' + point;
            break;
        case QPainterPath::CurveToDataElement:
            data += ' ' + point;
            break;
        }
    }
    return data;
}

QString colorAttributes(const char* name, const QColor& color, double opacity)
{
    QString text = QString(" %1=\"%2\"").arg(name, color.name(QColor::HexRgb));
    const double alpha = color.alphaF() * opacity;
    if (alpha < 1) {
        text += QString(" %1-opacity=\"%2\"").arg(name, number(alpha));
    }
    return text;
}

// Turns what a QPainter draws into SVG elements: every shape as a path in device coordinates,
// with its solid fill, its stroke and the clip in force. Anything else (pictures, gradients,
// patterns) is refused, so a changed eye can't silently lose a part of the icon.
class SvgPaintEngine : public QPaintEngine {
public:
    SvgPaintEngine() : QPaintEngine(AllFeatures) {}

    bool begin(QPaintDevice* /*device*/) override { return true; }
    bool end() override { return true; }
    Type type() const override { return User; }

    void updateState(const QPaintEngineState& changed) override
    {
        const QPaintEngine::DirtyFlags flags = changed.state();
        if (flags & DirtyClipEnabled) {
            m_clipEnabled = changed.isClipEnabled();
        }
        if (flags & (DirtyClipPath | DirtyClipRegion)) {
            QPainterPath clip;
            if (flags & DirtyClipPath) {
                clip = changed.transform().map(changed.clipPath());
            } else {
                clip.addRegion(changed.transform().map(changed.clipRegion()));
            }
            switch (changed.clipOperation()) {
            case Qt::NoClip:
                m_clip.reset();
                break;
            case Qt::ReplaceClip:
                m_clip = clip;
                break;
            case Qt::IntersectClip:
                m_clip = m_clip ? m_clip->intersected(clip) : clip;
                break;
            }
        }
    }

    void drawPath(const QPainterPath& path) override { drawShape(path, true); }

    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        if (count < 2) {
            return;
        }
        QPainterPath path(points[0]);
        for (int i = 1; i < count; ++i) {
            path.lineTo(points[i]);
        }
        if (mode != PolylineMode) {
            path.closeSubpath();
            path.setFillRule(mode == OddEvenMode ? Qt::OddEvenFill : Qt::WindingFill);
        }
        drawShape(path, mode != PolylineMode);
    }

    void drawPixmap(const QRectF& /*rect*/, const QPixmap& /*pixmap*/,
                    const QRectF& /*source*/) override
    {
        m_refused = "a picture";
    }

    const QString& body() const { return m_body; }
    // What was drawn that SVG paths can't hold, or empty.
    const QString& refused() const { return m_refused; }

private:
    // `path` with the brush when `filled` (a polyline is only stroked) and with the pen. A clip
    // is applied to the geometry, not written as a clipPath: SVG Tiny, what Qt's icon loader
    // reads, has none, and it would draw the clip's own shape in black.
    void drawShape(const QPainterPath& path, bool filled)
    {
        const QPaintEngineState& now = *state;
        const QPen pen = now.pen();
        const QBrush brush = filled ? now.brush() : QBrush(Qt::NoBrush);
        if ((brush.style() != Qt::NoBrush && brush.style() != Qt::SolidPattern) ||
            (pen.style() != Qt::NoPen && pen.brush().style() != Qt::SolidPattern)) {
            m_refused = "a brush that is not a solid colour";
            return;
        }
        const QPainterPath shape = now.transform().map(path);
        const bool clipped = m_clipEnabled && m_clip.has_value();
        if (brush.style() != Qt::NoBrush) {
            writeFill(clipped ? shape.intersected(*m_clip) : shape, brush.color(), now.opacity());
        }
        if (pen.style() == Qt::NoPen) {
            return;
        }
        // A cosmetic pen keeps its width on the device (width 0 is one pixel); any other
        // scales with the shape.
        const double scale = std::sqrt(std::abs(now.transform().determinant()));
        const double width = pen.widthF() == 0  ? 1
                             : pen.isCosmetic() ? pen.widthF()
                                                : pen.widthF() * scale;
        if (clipped) {
            QPainterPathStroker stroker(pen);
            stroker.setWidth(width);
            writeFill(stroker.createStroke(shape).intersected(*m_clip), pen.color(), now.opacity());
            return;
        }
        QString element = "<path d=\"" + pathData(shape) + "\" fill=\"none\"";
        element += colorAttributes("stroke", pen.color(), now.opacity());
        element += " stroke-width=\"" + number(width) + '"';
        element += pen.capStyle() == Qt::RoundCap    ? " stroke-linecap=\"round\""
                   : pen.capStyle() == Qt::SquareCap ? " stroke-linecap=\"square\""
                                                     : "";
        element += pen.joinStyle() == Qt::RoundJoin   ? " stroke-linejoin=\"round\""
                   : pen.joinStyle() == Qt::BevelJoin ? " stroke-linejoin=\"bevel\""
                                                      : "";
        m_body += element + "/>\n";
    }

    void writeFill(const QPainterPath& shape, const QColor& color, double opacity)
    {
        if (shape.isEmpty()) {
            return;
        }
        QString element = "<path d=\"" + pathData(shape) + '"';
        element += colorAttributes("fill", color, opacity);
        if (shape.fillRule() == Qt::OddEvenFill) {
            element += " fill-rule=\"evenodd\"";
        }
        m_body += element + "/>\n";
    }

    QString m_body;
    QString m_refused;
    std::optional<QPainterPath> m_clip;
    bool m_clipEnabled = true;
};

// A square canvas of `side` pixels that paints into an SVG document.
class SvgCanvas : public QPaintDevice {
public:
    explicit SvgCanvas(int side) : m_side(side) {}

    QPaintEngine* paintEngine() const override { return &m_engine; }

    // The SVG document of what was painted; empty with the reason in `error` when something
    // could not be written as SVG.
    QString document(const QString& title, QString& error) const
    {
        if (!m_engine.refused().isEmpty()) {
            error = "the icon draws " + m_engine.refused() + ", which the SVG writer can't hold";
            return {};
        }
        const QString side = QString::number(m_side);
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
               side + "\" height=\"" + side + "\" viewBox=\"0 0 " + side + ' ' + side +
               "\">\n<title>" + title + "</title>\n" + m_engine.body() + "</svg>\n";
    }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return m_side;
        case PdmWidthMM:
        case PdmHeightMM:
            return m_side * 254 / 960; // at 96 dots per inch
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    int m_side;
    mutable SvgPaintEngine m_engine;
};

void drawEye(QPainter& painter, int side)
{
    quillmore::EyeView::draw(painter, quillmore::EyePose{}, quillmore::Ground::light(),
                             QSizeF(side, side));
}

bool writeIcons(const QDir& out)
{
    const QString scalable = "icons/hicolor/scalable/apps";
    if (!out.mkpath(scalable)) {
        return fail("can't make " + out.filePath(scalable));
    }
    SvgCanvas canvas(kSvgSize);
    {
        QPainter painter(&canvas);
        drawEye(painter, kSvgSize);
    }
    QString error;
    const QByteArray svg = canvas.document("Quillmore", error).toUtf8();
    if (svg.isEmpty()) {
        return fail(error);
    }
    QFile svgFile(out.filePath(scalable + "/" + kId + ".svg"));
    if (!svgFile.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        svgFile.write(svg) != svg.size() || !svgFile.flush()) {
        return fail("can't write " + svgFile.fileName());
    }
    for (const int side : kPngSizes) {
        const QString folder = QString("icons/hicolor/%1x%1/apps").arg(side);
        if (!out.mkpath(folder)) {
            return fail("can't make " + out.filePath(folder));
        }
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            drawEye(painter, side);
        }
        const QString path = out.filePath(folder + "/" + kId + ".png");
        if (!image.save(path, "PNG")) {
            return fail("can't write " + path);
        }
    }
    return true;
}

// The content types of everything the program opens: documents, pictures and comic books, in
// that order, each once.
bool mimeTypes(QStringList& types)
{
    std::vector<std::string> extensions;
    for (const std::string& ext : quillmore::DocumentTranslator::supportedExtensions()) {
        extensions.push_back("." + ext);
    }
    for (const auto* list : {&quillmore::pictureExtensions(), &quillmore::comicBookExtensions()}) {
        extensions.insert(extensions.end(), list->begin(), list->end());
    }
    const QMimeDatabase database;
    for (const std::string& ext : extensions) {
        const QMimeType type = database.mimeTypeForFile("name" + QString::fromStdString(ext),
                                                        QMimeDatabase::MatchExtension);
        if (!type.isValid() || type.isDefault()) {
            return fail("the MIME database has no type for " + QString::fromStdString(ext) +
                        " files (is shared-mime-info installed?)");
        }
        if (!types.contains(type.name())) {
            types << type.name();
        }
    }
    return true;
}

bool writeDesktopEntry(const QDir& out, const QString& templatePath)
{
    QFile in(templatePath);
    if (!in.open(QIODevice::ReadOnly)) {
        return fail("can't read " + templatePath);
    }
    QString text = QString::fromUtf8(in.readAll());
    QStringList types;
    if (!mimeTypes(types)) {
        return false;
    }
    text.replace("@MIME_TYPES@", types.join(';') + ';');
    QFile entry(out.filePath(kId + ".desktop"));
    if (!entry.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        entry.write(text.toUtf8()) != text.toUtf8().size() || !entry.flush()) {
        return fail("can't write " + entry.fileName());
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: quillmore_desktop_files OUTDIR DESKTOP_TEMPLATE\n");
        return 2;
    }
    // The eye at rest has no text, so it is drawn without a display or a font database.
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(".")) {
        fail(QString("can't make ") + argv[1]);
        return 1;
    }
    const bool done = writeIcons(out) && writeDesktopEntry(out, QString::fromLocal8Bit(argv[2]));
    return done ? 0 : 1;
}
