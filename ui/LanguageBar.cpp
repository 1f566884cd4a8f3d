/*
 * Keeps two language pickers and a swap button in step with the model, which holds the chosen
 * languages. A pick is written to the model, and the model's settingsChanged signal runs
 * refresh(), which sets the pickers from it again. The m_refreshing flag stops that second half
 * from writing back. The detected language is the bar's own state: it labels the first "From"
 * entry and stands in for the source in a swap.
 */
#include "LanguageBar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QToolButton>

#include "app/AppModel.h"
#include "core/Language.h"
#include "ui/Brand.h"
#include "ui/Translations.h"

namespace quillmore {

LanguageBar::LanguageBar(AppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_source(new QComboBox(this)), m_swap(new QToolButton(this)),
      m_target(new QComboBox(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_source->setAccessibleName(tr("From"));
    m_target->setAccessibleName(tr("To"));
    m_swap->setAccessibleName(tr("Swap languages"));
    m_swap->setToolTip(tr("Swap languages"));
    m_swap->setIcon(brand::icon(brand::Glyph::swap));
    m_swap->setText("\u21C4");
    m_swap->setAutoRaise(true);
    // Entry 0 carries an empty code, meaning "detect", and the separator takes 1. A language at
    // index 0 in "To" is thus at 2 in "From", so entries are looked up by code, not by index.
    m_source->addItem(tr("Detect language"), QString());
    m_source->insertSeparator(1);
    for (const Language& language : Language::all()) {
        const QString code = QString::fromStdString(language.code);
        const QString name = languageName(language.code);
        m_source->addItem(name, code);
        m_target->addItem(name, code);
    }
    layout->addWidget(m_source, 1);
    layout->addWidget(m_swap);
    layout->addWidget(m_target, 1);

    // Connected after the lists are filled: the first item added to an empty combo box becomes
    // current and emits this signal, which would overwrite the model's languages.
    connect(m_source, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_refreshing) {
            return;
        }
        const QString code = m_source->itemData(index).toString();
        m_model.setSource(code.isEmpty() ? std::nullopt
                                         : std::optional<std::string>(code.toStdString()));
    });
    connect(m_target, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_refreshing) {
            m_model.setTarget(m_target->itemData(index).toString().toStdString());
        }
    });
    connect(m_swap, &QToolButton::clicked, this, &LanguageBar::swap);
    connect(&m_model, &AppModel::settingsChanged, this, &LanguageBar::refresh);
    refresh();
}

void LanguageBar::setDetected(std::optional<std::string> detected)
{
    m_detected = std::move(detected);
    refresh();
}

void LanguageBar::swap()
{
    // An explicit source wins over the detected one; with neither there is nothing to swap.
    const std::optional<std::string> from = m_model.source() ? m_model.source() : m_detected;
    if (!from) {
        return;
    }
    const std::string base = Language::baseCode(*from);
    for (const Language& language : Language::all()) {
        // Base codes are compared, so a detected code need not be in the list itself; the first
        // entry with the same base is taken. Without a match nothing changes and swapped() is not
        // emitted.
        if (Language::baseCode(language.code) == base) {
            // Read before the setters run, since setTarget replaces it. The source is explicit
            // afterwards, even if it was being detected.
            const std::string oldTarget = m_model.target();
            m_model.setSource(oldTarget);
            m_model.setTarget(language.code);
            emit swapped();
            return;
        }
    }
}

void LanguageBar::refresh()
{
    // Setting an index below emits currentIndexChanged; the flag keeps the handlers from writing
    // it to the model.
    m_refreshing = true;
    m_source->setItemText(0, m_detected ? tr("Detected: %1").arg(languageName(*m_detected))
                                        : tr("Detect language"));
    const int source =
        m_model.source() ? m_source->findData(QString::fromStdString(*m_model.source())) : 0;
    // A source code not in the list shows as entry 0, while the model keeps its value.
    m_source->setCurrentIndex(source < 0 ? 0 : source);
    const int target = m_target->findData(QString::fromStdString(m_model.target()));
    // An unknown target leaves the picker on its present entry.
    if (target >= 0) {
        m_target->setCurrentIndex(target);
    }
    // The same condition under which swap() has a language to start from.
    m_swap->setEnabled(m_model.source().has_value() || m_detected.has_value());
    m_refreshing = false;
}

} // namespace quillmore
