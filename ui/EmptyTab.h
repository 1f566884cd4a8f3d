#pragma once

#include <QWidget>

#include "ui/EyePose.h"

class QVBoxLayout;

namespace quillmore {

// The welcome screen of a tab with nothing loaded: a title, a line of text and the tab's
// actions, centred.
class EmptyTab : public QWidget {
    Q_OBJECT

public:
    EmptyTab(EyeScene scene, const QString& title, const QString& text, QWidget* parent = nullptr);

    // Where the tab puts its buttons.
    QVBoxLayout* actions() const { return m_actions; }

private:
    QVBoxLayout* m_actions;
};

} // namespace quillmore
