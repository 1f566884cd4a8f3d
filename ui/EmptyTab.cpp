#include "EmptyTab.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/Brand.h"

namespace quillmore {

EmptyTab::EmptyTab(const QString& title, const QString& text, QWidget* parent)
    : QWidget(parent), m_actions(new QVBoxLayout)
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->addStretch();
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName("emptyTitle");
    titleLabel->setFont(brand::font(brand::FontRole::title));
    titleLabel->setAlignment(Qt::AlignCenter);
    auto* textLabel = new QLabel(text, this);
    textLabel->setObjectName("emptyText");
    textLabel->setWordWrap(true);
    textLabel->setAlignment(Qt::AlignCenter);
    textLabel->setMaximumWidth(420);
    textLabel->setStyleSheet("color: palette(mid);");
    layout->addWidget(titleLabel);
    layout->addWidget(textLabel, 0, Qt::AlignHCenter);
    m_actions->setSpacing(10);
    m_actions->setContentsMargins(0, 4, 0, 0);
    layout->addLayout(m_actions);
    layout->addStretch();
}

} // namespace quillmore
