#pragma once

#include <memory>

#include <QWidget>

class QBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace quillmore {

class AppModel;
class SpeechSynthesizer;
class Voice;
class ErrorBanner;
class EyeView;
class LanguageBar;
class TextTranslator;

// Type or paste on one side, read the translation on the other, live.
class TextTab : public QWidget {
    Q_OBJECT

public:
    // `synthesizer` may be null: then nothing is read aloud.
    TextTab(AppModel& model, std::shared_ptr<SpeechSynthesizer> synthesizer,
            QWidget* parent = nullptr);
    ~TextTab() override;

    QPlainTextEdit* input() const { return m_input; }
    QLabel* output() const { return m_output; }
    EyeView* working() const { return m_working; }
    QLabel* inputHeader() const { return m_inputHeader; }
    QLabel* meaning() const { return m_meaning; }
    QPushButton* aiHint() const { return m_aiHint; }
    QPushButton* copyButton() const { return m_copy; }
    QPushButton* sayButton() const { return m_say; }
    // Says why nothing is heard, when there is no sound server.
    QLabel* soundNote() const { return m_soundNote; }
    ErrorBanner* errorBanner() const { return m_error; }
    LanguageBar* languageBar() const { return m_bar; }
    TextTranslator* translator() const { return m_translator; }

protected:
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The parts of the tab, each built once by the constructor.
    QWidget* makeInputCard();
    QWidget* makeOutputCard();
    void addOutputActions(QVBoxLayout* outputColumn);
    void copyTranslation();
    void sayOrStop();
    void refresh();
    void swapped();

    AppModel& m_model;
    TextTranslator* m_translator;
    LanguageBar* m_bar;
    QLabel* m_inputHeader;
    QToolButton* m_clear;
    QPlainTextEdit* m_input;
    QLabel* m_targetName;
    QLabel* m_output;
    EyeView* m_working; // the translating eye, while busy
    QWidget* m_meaningCard;
    QLabel* m_meaning;
    QPushButton* m_aiHint;
    QPushButton* m_copy;
    QPushButton* m_say;
    QLabel* m_soundNote;
    bool m_speaking = false;
    bool m_copied = false; // "Copied" shows on the button for a moment
    std::shared_ptr<SpeechSynthesizer> m_synthesizer;
    ErrorBanner* m_error;
    std::unique_ptr<Voice> m_voice;
    QBoxLayout* m_panes = nullptr;
};

} // namespace quillmore
