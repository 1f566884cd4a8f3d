/*
 * Takes dropped files in and settles where a result is saved. A drag is accepted on the mere
 * presence of URLs, and the local paths are picked out at the drop. For saving, a free name is
 * proposed, then the save panel and the replace question alternate until a path is settled or the
 * panel is cancelled. Nothing here creates or writes a file.
 */
#include "FileChoice.h"

#include <QCoreApplication>
#include <filesystem>

#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include "core/OutputName.h"

namespace quillmore {

void acceptUrlDrag(QDragEnterEvent* event)
{
    // hasUrls() only says that the URL format is offered; the list behind it can still be empty.
    if (event->mimeData()->hasUrls() && !event->mimeData()->urls().isEmpty()) {
        event->acceptProposedAction();
    }
}

QStringList droppedLocalFiles(const QMimeData* data)
{
    QStringList paths;
    // Only the URL's scheme is checked, so folders and files that no longer exist pass too.
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            paths << url.toLocalFile();
        }
    }
    return paths;
}

QString proposedSavePath(const QString& folder, const QString& stem, const QString& extension)
{
    if (folder.isEmpty()) {
        return stem + extension;
    }
    // The name is free only at the moment of looking and is not reserved, which is why askSavePath
    // checks again.
    const std::filesystem::path free =
        firstFreeName(std::filesystem::path(QFile::encodeName(folder).toStdString()),
                      stem.toStdString(), extension.toStdString());
    return QFile::decodeName(QByteArray::fromStdString(free.string()));
}

bool confirmReplace(QWidget* parent, const QString& path)
{
    const QFileInfo info(path);
    // Both values go into one arg() call, so a "%2" inside a file name stays as it is.
    QMessageBox box(
        QMessageBox::Warning,
        QCoreApplication::translate("quillmore::FileChoice", "Replace %1?").arg(info.fileName()),
        QCoreApplication::translate("quillmore::FileChoice", "\u201C%1\u201D already exists in %2.")
            .arg(info.fileName(), QDir::toNativeSeparators(info.absolutePath())),
        QMessageBox::NoButton, parent);
    box.setInformativeText(QCoreApplication::translate(
        "quillmore::FileChoice", "Replacing it overwrites what it holds now."));
    QPushButton* replace =
        box.addButton(QCoreApplication::translate("quillmore::FileChoice", "Replace"),
                      QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(
        QCoreApplication::translate("quillmore::FileChoice", "Cancel"), QMessageBox::RejectRole);
    // Enter, Escape and closing the box all land on Cancel; replacing takes a deliberate click.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == replace;
}

QString askSavePath(QWidget* parent, const QString& title, const QString& proposed,
                    const QString& filter)
{
    QString suggestion = proposed;
    for (;;) {
        // The panel's own question differs between desktops (and some ask none), so it is
        // asked here, the same everywhere.
        QString path = QFileDialog::getSaveFileName(parent, title, suggestion, filter, nullptr,
                                                    QFileDialog::DontConfirmOverwrite);
        // Evaluated left to right: a cancelled panel or a new name returns without the question
        // being asked.
        if (path.isEmpty() || !QFileInfo::exists(path) || confirmReplace(parent, path)) {
            return path;
        }
        // After a refusal the panel reopens on the refused path, not on the first proposal.
        suggestion = path;
    }
}

} // namespace quillmore
