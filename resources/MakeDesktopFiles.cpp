// Writes, at build time, the files a desktop needs that come from the program itself: the icon
// (the eye at rest, as an SVG and as PNGs of every hicolor size) and the desktop entry, whose
// MimeType line lists the content type of every extension the program opens.
//
// Usage: quillmore_desktop_files OUTDIR DESKTOP_TEMPLATE
// Writes OUTDIR/icons/hicolor/{scalable,NxN}/apps/ID.{svg,png} and OUTDIR/ID.desktop, where the
// template's @MIME_TYPES@ is replaced. Fails (status 1, the reason on standard error) when an
// extension has no content type of its own in the MIME database.
#include <cstdio>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeDatabase>
#include <QPainter>
#include <QStringList>
#include <QSvgGenerator>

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
    QSvgGenerator svg;
    svg.setFileName(out.filePath(scalable + "/" + kId + ".svg"));
    svg.setSize(QSize(kSvgSize, kSvgSize));
    svg.setViewBox(QRect(0, 0, kSvgSize, kSvgSize));
    svg.setTitle("Quillmore");
    {
        QPainter painter(&svg);
        drawEye(painter, kSvgSize);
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
