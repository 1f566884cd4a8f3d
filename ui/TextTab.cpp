/*
 * Translates text as it is typed and can copy the result or read it out loud. Each edit of the
 * input box goes to the TextTranslator, whose changed signal leads to refresh, and refresh sets
 * the labels, buttons and cards from the translator, the model and two flags, m_speaking and
 * m_copied. Changed settings take the same way. Swapping the languages feeds the finished
 * translation back into the input box, which starts the same path again. Speech is optional, and
 * without a synthesizer no Voice is made.
 */
#include "TextTab.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QMetaObject>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/TextTranslator.h"
#include "audio/Voice.h"
#include "core/Language.h"
#include "ui/Brand.h"
#include "ui/ErrorBanner.h"
#include "ui/EyeView.h"
#include "ui/LanguageBar.h"
#include "ui/MeaningCard.h"
#include "ui/Translations.h"

namespace quillmore {

TextTab::TextTab(AppModel& model, std::shared_ptr<SpeechSynthesizer> synthesizer, QWidget* parent)
    : QWidget(parent), m_model(model), m_translator(new TextTranslator(model, this)),
      m_bar(new LanguageBar(model, this)), m_inputHeader(new QLabel(this)),
      m_clear(new QToolButton(this)), m_input(new QPlainTextEdit(this)),
      m_targetName(new QLabel(this)), m_output(new QLabel(this)),
      m_working(new EyeView(EyeScene::translating, this)), m_meaningCard(new QWidget(this)),
      m_meaning(new QLabel(this)),
      m_aiHint(new QPushButton(tr("Want the tone and slang explained? That needs AI mode."), this)),
      m_copy(new QPushButton(tr("Copy"), this)),
      m_say(new QPushButton(tr("Say it out loud"), this)), m_soundNote(new QLabel(this)),
      m_synthesizer(std::move(synthesizer)), m_error(new ErrorBanner(model, this))
{
    // Tests the member, because the parameter of nearly the same name was moved from in the
    // initialiser list and is empty by now.
    if (m_synthesizer) {
        // Whatever is passed to this function runs later from the event loop of the tab's thread,
        // where widgets may be touched, and is dropped if the tab is destroyed first.
        m_voice = std::make_unique<Voice>(m_synthesizer, [this](std::function<void()> f) {
            QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
        });
        m_voice->speaking = [this](bool speaking) {
            m_speaking = speaking;
            refresh();
        };
    }
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->addWidget(m_bar);

    auto* panes = new QBoxLayout(QBoxLayout::LeftToRight);
    // Kept so that resizeEvent can turn the same layout between a row and a column without
    // rebuilding the panes.
    m_panes = panes;
    panes->setSpacing(12);
    panes->addWidget(makeInputCard(), 1);
    auto* outputColumn = new QVBoxLayout;
    outputColumn->setSpacing(12);
    outputColumn->addWidget(makeOutputCard(), 1);
    m_meaningCard->setObjectName("meaningCard");
    makeMeaningCard(m_meaningCard, tr("What they mean"), m_meaning);
    outputColumn->addWidget(m_meaningCard);
    addOutputActions(outputColumn);
    panes->addLayout(outputColumn, 1);
    layout->addLayout(panes, 1);
    layout->addWidget(m_error);

    // The one way text reaches the translator. Typing, the clear button and setPlainText in
    // swapped all raise textChanged, so none of them has to call setInput itself.
    connect(m_input, &QPlainTextEdit::textChanged, this,
            [this] { m_translator->setInput(m_input->toPlainText().toStdString()); });
    connect(m_clear, &QToolButton::clicked, m_input, &QPlainTextEdit::clear);
    connect(m_copy, &QPushButton::clicked, this, &TextTab::copyTranslation);
    connect(m_say, &QPushButton::clicked, this, &TextTab::sayOrStop);
    connect(m_bar, &LanguageBar::swapped, this, &TextTab::swapped);
    connect(m_aiHint, &QPushButton::clicked, this, [this] { m_model.setTab(Tab::settings); });
    connect(m_translator, &TextTranslator::changed, this, &TextTab::refresh);
    connect(&m_model, &AppModel::settingsChanged, this, &TextTab::refresh);
    refresh();
}

// What was said: its header with the clear button over the box, which translates as it is
// typed in.
QWidget* TextTab::makeInputCard()
{
    auto* inputCard = new QWidget(this);
    inputCard->setObjectName("inputCard");
    brand::makeCard(inputCard, false);
    auto* inputLayout = new QVBoxLayout(inputCard);
    inputLayout->setSpacing(6);
    auto* header = new QHBoxLayout;
    m_inputHeader->setFont(brand::font(brand::FontRole::label));
    m_inputHeader->setStyleSheet("color: " + brand::quiet().name() + ";");
    m_clear->setText("\u2715");
    m_clear->setToolTip(tr("Clear"));
    m_clear->setAccessibleName(tr("Clear"));
    m_clear->setAutoRaise(true);
    header->addWidget(m_inputHeader);
    header->addStretch();
    header->addWidget(m_clear);
    inputLayout->addLayout(header);
    m_input->setFont(brand::font(brand::FontRole::heading));
    m_input->setPlaceholderText(tr("Type or paste what they said"));
    m_input->setFrameShape(QFrame::NoFrame);
    // Tab leaves the box, as in a form; Ctrl+Enter translates without waiting for the pause.
    m_input->setTabChangesFocus(true);
    m_input->setToolTip(tr("Ctrl+Enter translates at once"));
    // Qt tells the main Enter key (Key_Return) from the one on the keypad (Key_Enter), so each
    // gets its own shortcut. WidgetShortcut limits both to the time when the input box has the
    // focus.
    auto* now = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), m_input);
    now->setContext(Qt::WidgetShortcut);
    connect(now, &QShortcut::activated, this, [this] { m_translator->translateNow(); });
    auto* nowEnter = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), m_input);
    nowEnter->setContext(Qt::WidgetShortcut);
    connect(nowEnter, &QShortcut::activated, this, [this] { m_translator->translateNow(); });
    inputLayout->addWidget(m_input);
    inputCard->setMinimumWidth(280);
    return inputCard;
}

// The translation on the brand's violet, under the target's name, with the busy eye over it.
QWidget* TextTab::makeOutputCard()
{
    auto* outputCard = new QWidget(this);
    outputCard->setObjectName("outputCard");
    outputCard->setAttribute(Qt::WA_StyledBackground, true);
    // The selectors match the object name set above, so the two have to change together. They keep
    // the violet to the card itself and turn only the labels inside it white.
    outputCard->setStyleSheet(QString("#outputCard { background: %1; border-radius: 16px; }"
                                      "#outputCard QLabel { color: white; }")
                                  .arg(brand::kViolet.name()));
    auto* outputLayout = new QVBoxLayout(outputCard);
    outputLayout->setContentsMargins(14, 14, 14, 14);
    outputLayout->setSpacing(6);
    m_targetName->setFont(brand::font(brand::FontRole::label));
    QFont big = brand::font(brand::FontRole::title);
    big.setPointSizeF(26 * 0.75);
    m_output->setFont(big);
    m_output->setWordWrap(true);
    m_output->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_output->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto* scroll = new QScrollArea(outputCard);
    scroll->setWidget(m_output);
    // Lets the label follow the width of the view, so long translations wrap and scroll downwards.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet("background: transparent;");
    outputLayout->addWidget(m_targetName);
    // The busy eye lies over the middle of the translation, which stays readable around it.
    auto* over = new QGridLayout;
    over->setContentsMargins(0, 0, 0, 0);
    over->addWidget(scroll, 0, 0);
    m_working->setGround(&Ground::brand());
    m_working->setFixedSize(90, 90);
    over->addWidget(m_working, 0, 0, Qt::AlignCenter);
    m_working->raise(); // made before the scroll view, so it would lie beneath it
    outputLayout->addLayout(over, 1);
    outputCard->setMinimumWidth(280);
    return outputCard;
}

// Under the translation: the hint to AI mode, copy and say, and why it cannot be said.
void TextTab::addOutputActions(QVBoxLayout* outputColumn)
{
    m_aiHint->setFlat(true);
    m_aiHint->setFont(brand::font(brand::FontRole::caption));
    m_aiHint->setCursor(Qt::PointingHandCursor);
    outputColumn->addWidget(m_aiHint, 0, Qt::AlignLeft);
    auto* buttons = new QHBoxLayout;
    brand::makeBrandButton(m_copy);
    buttons->addWidget(m_copy);
    brand::makeBrandButton(m_say);
    buttons->addWidget(m_say);
    buttons->addStretch();
    outputColumn->addLayout(buttons);
    m_soundNote->setWordWrap(true);
    m_soundNote->setFont(brand::font(brand::FontRole::caption));
    // refresh never touches this note. Only sayOrStop shows or hides it, so once shown it stays
    // until a later press finds that sound can be played.
    m_soundNote->setVisible(false);
    outputColumn->addWidget(m_soundNote);
}

void TextTab::copyTranslation()
{
    QGuiApplication::clipboard()->setText(QString::fromStdString(m_translator->output()));
    m_copied = true;
    refresh();
    // The tab is the timer's context, so the callback does not run if the tab is gone before the
    // 1.5 seconds are over.
    QTimer::singleShot(1500, this, [this] {
        m_copied = false;
        refresh();
    });
}

// Reads the translation out loud, or stops reading it.
void TextTab::sayOrStop()
{
    if (!m_voice) {
        return;
    }
    // The flag is cleared here rather than left to the speaking callback, so the button leaves
    // \"Stop\" at once.
    if (m_speaking) {
        m_voice->stop();
        m_speaking = false;
        refresh();
        return;
    }
    if (!m_synthesizer->canPlay()) {
        m_soundNote->setText(tr("No sound server is running, so we can't read it out loud."));
        m_soundNote->setVisible(true);
        return;
    }
    m_soundNote->setVisible(false);
    // m_speaking is not set here; it turns true when the Voice reports through its speaking
    // callback.
    m_voice->say(m_translator->output(), m_model.target());
}

// Defined here because the header only declares Voice, and unique_ptr needs the complete type to
// delete it.
TextTab::~TextTab() = default;

void TextTab::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Side by side whenever both panes fit at 280 px each, stacked otherwise.
    const int needed =
        2 * 280 + 12 + layout()->contentsMargins().left() + layout()->contentsMargins().right();
    // With margins of 10 px on each side, needed is 560 + 12 + 20 = 592: a tab 592 px wide sets
    // the panes side by side, one of 591 stacks them. The 280 and the 12 repeat the cards' minimum
    // width and the panes' spacing, and have to change with them.
    m_panes->setDirection(width() >= needed ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void TextTab::swapped()
{
    // The translation becomes what is translated, as the languages turned round.
    const std::string translation = m_translator->output();
    // An empty result would wipe what was typed, and while the translator is busy its output may
    // not belong to the present input. In both cases the input box keeps its text.
    if (!translation.empty() && !m_translator->busy()) {
        m_input->setPlainText(QString::fromStdString(translation));
    }
}

void TextTab::hideEvent(QHideEvent* event)
{
    if (m_voice) {
        m_voice->stop(); // leaving the tab ends the speech
        m_speaking = false;
    }
    QWidget::hideEvent(event);
}

// Safe to call at any time after construction, as it derives everything shown from current state.
// It must not write to the input box: that would raise textChanged and call setInput again from
// within a refresh.
void TextTab::refresh()
{
    const bool hasInput = !m_translator->input().empty();
    const auto& detected = m_translator->detected();
    m_bar->setDetected(hasInput ? detected : std::nullopt);
    // A chosen source language wins over a detected one: with \"fr\" chosen and \"es\" detected,
    // the header names French. Detection counts only while there is input, so an emptied box does
    // not keep the last language.
    const std::optional<std::string> shown =
        m_model.source() ? m_model.source() : (hasInput ? detected : std::nullopt);
    m_inputHeader->setText(shown ? languageName(*shown) : QString(tr("Any language")));
    m_clear->setVisible(hasInput);
    m_targetName->setText(languageName(m_model.target()));
    m_output->setText(QString::fromStdString(m_translator->output()));
    m_working->setVisible(m_translator->busy());
    const auto& meaning = m_translator->meaning();
    m_meaning->setText(meaning ? QString::fromStdString(*meaning) : QString());
    m_meaningCard->setVisible(meaning.has_value());
    m_aiHint->setVisible(hasInput && m_model.mode() == EngineMode::free);
    const bool hasResult = !m_translator->output().empty();
    m_copy->setVisible(hasInput);
    m_copy->setEnabled(hasResult);
    m_copy->setText(m_copied ? tr("Copied") : tr("Copy"));
    // The null test has to come before voiceFor, which is given the dereferenced synthesizer. A
    // target language without a voice hides the button altogether.
    m_say->setVisible(hasInput && m_synthesizer &&
                      voiceFor(*m_synthesizer, m_model.target()).has_value());
    // Stays enabled during speech even if the output has become empty, so that reading can still
    // be stopped.
    m_say->setEnabled(hasResult || m_speaking);
    m_say->setText(m_speaking ? tr("Stop") : tr("Say it out loud"));
    m_error->setError(m_translator->error());
}

} // namespace quillmore
