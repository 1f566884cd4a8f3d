/*
 * Turns an exception into a card with a title, a sentence and one action. setError derives a
 * BannerState from the exception and stores it; the button's handler and the pack failure line
 * read that stored state later, so it must be in place before either is used. The pack line also
 * depends on the model and is worked out again whenever the model signals a change in its packs.
 */
#include "ErrorBanner.h"

#include <QComboBox>
#include <QLabel>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "core/ErrorPresentation.h"
#include "core/Language.h"
#include "core/QuillmoreError.h"
#include "ui/Brand.h"
#include "ui/EyeView.h"
#include "ui/Translations.h"

namespace quillmore {

ErrorBanner::ErrorBanner(AppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_title(new QLabel(this)), m_body(new QLabel(this)),
      m_packError(new QLabel(this)), m_action(new QPushButton(this)),
      m_languages(new brand::BrandPicker(this)), m_eye(new EyeView(EyeScene::nomatch, this))
{
    setObjectName("errorBanner");
    brand::makeCard(this, true);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    m_title->setFont(brand::font(brand::FontRole::heading));
    m_body->setWordWrap(true);
    m_packError->setFont(brand::font(brand::FontRole::caption));
    m_packError->setWordWrap(true);
    m_packError->setStyleSheet("color: " + brand::quiet().name() + ";");
    brand::makeBrandButton(m_action);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    m_eye->setFixedSize(56, 56);
    row->addWidget(m_eye);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    words->addWidget(m_title);
    words->addWidget(m_body);
    row->addLayout(words, 1);
    layout->addLayout(row);
    layout->addWidget(m_packError);
    layout->addWidget(m_action, 0, Qt::AlignLeft);
    m_languages->setAccessibleName(tr("Source language"));
    // Entry 0 is a stand-by label without data, filled in by setError; the languages follow from
    // index 1.
    m_languages->addItem(QString());
    for (const Language& language : Language::all()) {
        m_languages->addItem(languageName(language.code), QString::fromStdString(language.code));
    }
    m_languages->setMaxVisibleItems(12);
    layout->addWidget(m_languages, 0, Qt::AlignLeft);
    // activated fires only when the person picks an entry, so the setCurrentIndex(0) calls in this
    // class don't come back here as choices.
    connect(m_languages, &QComboBox::activated, this, [this](int index) {
        const QString code = m_languages->itemData(index).toString();
        // The label entry has no data and gives an empty code, so picking it changes nothing.
        if (!code.isEmpty()) {
            // The source changes the settings key, so the text is translated again from it.
            m_model.setSource(code.toStdString());
        }
        m_languages->setCurrentIndex(0);
    });
    connect(&m_model, &AppModel::packsChanged, this, &ErrorBanner::refreshPackError);
    connect(m_action, &QPushButton::clicked, this, [this] {
        switch (m_state.action) {
        case BannerAction::downloadLanguagePack:
            m_model.requestPack(m_state.packSource, m_state.packTarget);
            break;
        case BannerAction::openSettings:
            m_model.setTab(Tab::settings);
            break;
        // setError hides the button for both of these: the picker stands in for it, or there is
        // nothing to do.
        case BannerAction::chooseSource:
        case BannerAction::none:
            break;
        }
    });
    // Brings the banner into its hidden state; a child widget would otherwise appear together with
    // its parent.
    setError(nullptr);
}

// An exception_ptr can't be inspected directly, so the error is thrown again to learn its type.
// rethrow_exception requires a non-null pointer; setError calls this only after bannerState has
// returned a state.
QString ErrorBanner::body(const std::exception_ptr& error, const BannerState& state)
{
    // The two sentences that name a pair are made here, with the languages' names in the
    // person's language; every other sentence is translated by its English text.
    try {
        std::rethrow_exception(error);
    } catch (const QuillmoreError& failure) {
        const QString source = languageNameInSentence(failure.source());
        const QString target = languageNameInSentence(failure.target());
        switch (failure.errorCase()) {
        case QuillmoreError::Case::languagePackNeeded:
            // Both names are filled in by one arg call, so a translation is free to put %2 before
            // %1.
            return tr("We need the %1 to %2 pack first. It's free, and you only download it once.")
                .arg(source, target);
        case QuillmoreError::Case::unsupportedPair:
            return tr("Free mode doesn't know %1 to %2. AI mode does. You can turn it on in "
                      "Settings.")
                .arg(source, target);
        default:
            break;
        }
    } catch (...) {
    }
    // Reached by every other QuillmoreError case and every other exception type; the catch-all
    // above is a normal path.
    return translatedSentence(state.body);
}

// Stores the error even if it has nothing to show, so error() returns what was last passed in.
void ErrorBanner::setError(std::exception_ptr error)
{
    m_error = error;
    const auto state = bannerState(error);
    // With nothing to show, the state is reset to its defaults, so the earlier error's pack pair
    // isn't left behind for a later packsChanged to match.
    m_state = state.value_or(BannerState{});
    setVisible(state.has_value());
    if (!state) {
        return;
    }
    m_title->setText(m_state.title ? translatedSentence(*m_state.title) : QString());
    m_title->setVisible(m_state.title.has_value());
    m_body->setText(body(error, m_state));
    m_eye->setScene(m_state.offline ? EyeScene::offline : EyeScene::nomatch);
    // Button and picker exclude each other: chooseSource shows the picker, none shows neither, and
    // any other action shows the button. Both receive the label, the picker as its entry 0.
    const bool picks = m_state.action == BannerAction::chooseSource;
    m_action->setText(translatedSentence(m_state.actionLabel));
    m_action->setVisible(m_state.action != BannerAction::none && !picks);
    m_languages->setItemText(0, translatedSentence(m_state.actionLabel));
    m_languages->setCurrentIndex(0);
    m_languages->setVisible(picks);
    // Comes after m_state is set, because the pack failure is matched against the pair stored
    // there.
    refreshPackError();
}

void ErrorBanner::setShowsEye(bool shows)
{
    m_eye->setVisible(shows);
}

void ErrorBanner::refreshPackError()
{
    // A banner names only its own failure: a pack's failure shows under the banner that offered
    // to download that very pack, and under no other.
    const auto& pair = m_model.packErrorPair();
    // Source and target are compared in order, so a failed English to Polish download stays hidden
    // under a banner that offers Polish to English. A failure the model marks as coming from a
    // folder is left out as well.
    const bool ours = m_state.action == BannerAction::downloadLanguagePack && pair &&
                      pair->source == m_state.packSource && pair->target == m_state.packTarget &&
                      !m_model.packErrorFromFolder();
    m_packError->setText(ours ? QString::fromStdString(m_model.packErrorSentence()) : QString());
    m_packError->setVisible(ours);
}

} // namespace quillmore
