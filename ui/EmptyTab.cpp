/*
 * Stacks an eye, a title, a wrapped text and an empty button column between two stretches, which
 * keep the group centred vertically while the caller fills the column through actions().
 */
#include "EmptyTab.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/Brand.h"
#include "ui/EyeView.h"

namespace quillmore {

EmptyTab::EmptyTab(EyeScene scene, const QString& title, const QString& text, QWidget* parent)
    : QWidget(parent), m_actions(new QVBoxLayout)
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->addStretch();
    m_eye = new EyeView(scene, this);
    m_eye->setFixedSize(150, 150);
    layout->addWidget(m_eye, 0, Qt::AlignHCenter);
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName("emptyTitle");
    titleLabel->setFont(brand::font(brand::FontRole::title));
    titleLabel->setAlignment(Qt::AlignCenter);
    auto* textLabel = new QLabel(text, this);
    textLabel->setObjectName("emptyText");
    textLabel->setWordWrap(true);
    textLabel->setAlignment(Qt::AlignCenter);
    textLabel->setFixedWidth(420);
    // A wrapped label's height depends on its width, so the height needed at 420 pixels is
    // reserved here; a tight layout could otherwise squeeze the label and cut off its last lines.
    textLabel->setMinimumHeight(textLabel->heightForWidth(420));
    textLabel->setStyleSheet("color: " + brand::quiet().name() + ";");
    layout->addWidget(titleLabel);
    layout->addWidget(textLabel, 0, Qt::AlignHCenter);
    m_actions->setSpacing(10);
    m_actions->setContentsMargins(0, 4, 0, 0);
    layout->addLayout(m_actions);
    layout->addStretch();
}

} // namespace quillmore
