#pragma once

#include <QWidget>

#include "ui/EyePose.h"

class QVBoxLayout;

namespace quillmore {

class EyeView;

// The welcome screen of a tab with nothing loaded: a title, a line of text and the tab's
// actions, centred.
class EmptyTab : public QWidget {
    Q_OBJECT

public:
    EmptyTab(EyeScene scene, const QString& title, const QString& text, QWidget* parent = nullptr);

    // Where the tab puts its buttons.
    QVBoxLayout* actions() const { return m_actions; }
    EyeView* eye() const { return m_eye; }

private:
    QVBoxLayout* m_actions;
    EyeView* m_eye;
};

} // namespace quillmore
