#include "ErrorBanner.h"

#include <QLabel>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "core/ErrorPresentation.h"
#include "core/QuillmoreError.h"
#include "ui/Brand.h"
#include "ui/EyeView.h"

namespace quillmore {

ErrorBanner::ErrorBanner(AppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_title(new QLabel(this)), m_body(new QLabel(this)),
      m_packError(new QLabel(this)), m_action(new QPushButton(this)),
      m_eye(new EyeView(EyeScene::nomatch, this))
{
    setObjectName("errorBanner");
    brand::makeCard(this, true);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    m_title->setFont(brand::font(brand::FontRole::heading));
    m_body->setWordWrap(true);
    m_packError->setFont(brand::font(brand::FontRole::caption));
    m_packError->setWordWrap(true);
    m_packError->setStyleSheet("color: #6b6780;");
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
    connect(&m_model, &AppModel::packsChanged, this, &ErrorBanner::refreshPackError);
    connect(m_action, &QPushButton::clicked, this, [this] {
        if (!m_error) {
            return;
        }
        try {
            std::rethrow_exception(m_error);
        } catch (const QuillmoreError& error) {
            if (bannerAction(error) == BannerAction::downloadLanguagePack) {
                m_model.requestPack(error.source(), error.target());
            } else if (bannerAction(error) == BannerAction::openSettings) {
                m_model.setTab(Tab::settings);
            }
        } catch (...) {
        }
    });
    setError(nullptr);
}

void ErrorBanner::setError(std::exception_ptr error)
{
    m_error = error;
    setVisible(error != nullptr);
    if (!error) {
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        const auto title = bannerTitle(e);
        m_title->setText(title ? QString::fromStdString(*title) : QString());
        m_title->setVisible(title.has_value());
        m_body->setText(QString::fromStdString(bannerBody(e)));
        m_eye->setScene(isOffline(e) ? EyeScene::offline : EyeScene::nomatch);
        const BannerAction action = bannerAction(e);
        m_action->setText(QString::fromStdString(bannerActionLabel(action)));
        m_action->setVisible(action != BannerAction::none);
    } catch (...) {
        m_title->hide();
        m_body->setText("Something went wrong. Try again.");
        m_action->hide();
    }
    refreshPackError();
}

void ErrorBanner::setShowsEye(bool shows)
{
    m_eye->setVisible(shows);
}

void ErrorBanner::refreshPackError()
{
    const auto& packError = m_model.packError();
    m_packError->setText(packError ? QString::fromStdString(*packError) : QString());
    m_packError->setVisible(packError.has_value());
}

} // namespace quillmore
