/*
 * Fills an empty card from top to bottom: a header row with the eye mark and title, then the
 * caller's label, all owned by the card through its layouts.
 */
#include "MeaningCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/Brand.h"
#include "ui/EyeView.h"

namespace quillmore {

void makeMeaningCard(QWidget* card, const QString& title, QLabel* meaning)
{
    brand::makeCard(card, true);
    auto* meaningLayout = new QVBoxLayout(card);
    meaningLayout->setSpacing(6);
    auto* meaningHeader = new QHBoxLayout;
    meaningHeader->setSpacing(4);
    auto* meaningTitle = new QLabel(title, card);
    meaningTitle->setFont(brand::font(brand::FontRole::label));
    meaningHeader->addWidget(new EyeMark(card));
    meaningHeader->addWidget(meaningTitle);
    // The stretch takes the spare width, so the mark and title stay together at the leading edge.
    meaningHeader->addStretch();
    meaning->setWordWrap(true);
    meaning->setTextInteractionFlags(Qt::TextSelectableByMouse);
    meaningLayout->addLayout(meaningHeader);
    meaningLayout->addWidget(meaning);
}

} // namespace quillmore
