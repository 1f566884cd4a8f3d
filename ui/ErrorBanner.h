#pragma once

#include <exception>

#include <QWidget>

#include "core/ErrorPresentation.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace quillmore {

class AppModel;
class EyeView;

// A failure as every tab shows it: the banner title (when the error has one), the body
// sentence, and the error's action: a button, or for a text whose language was not told, a
// picker of the listed languages that makes the chosen one the source. A banner that offers to
// download a pack also says, below, why that pack's download failed; no banner names another
// failure.
class ErrorBanner : public QWidget {
    Q_OBJECT

public:
    ErrorBanner(AppModel& model, QWidget* parent = nullptr);

    // Shows `error`, or hides the banner for a null one or a cancellation.
    void setError(std::exception_ptr error);
    const std::exception_ptr& error() const { return m_error; }
    // Whether the banner shows its own eye (asleep when offline, searching otherwise).
    void setShowsEye(bool shows);
    EyeView* eye() const { return m_eye; }

    QLabel* titleLabel() const { return m_title; }
    QLabel* bodyLabel() const { return m_body; }
    // Why the pack this banner offers failed to download; hidden otherwise.
    QLabel* packErrorLabel() const { return m_packError; }
    QPushButton* actionButton() const { return m_action; }
    // Shown in place of the button when the action is to choose the source language; its first
    // entry is the action's label, then one per listed language, by English name.
    QComboBox* languagePicker() const { return m_languages; }

private:
    void refreshPackError();
    // The banner's sentence for `error`, in the person's language.
    static QString body(const std::exception_ptr& error, const BannerState& state);

    AppModel& m_model;
    std::exception_ptr m_error;
    BannerState m_state;
    QLabel* m_title;
    QLabel* m_body;
    QLabel* m_packError;
    QPushButton* m_action;
    QComboBox* m_languages;
    EyeView* m_eye;
};

} // namespace quillmore
