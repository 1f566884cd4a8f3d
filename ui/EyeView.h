#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "ui/Brand.h"
#include "ui/EyePose.h"

class QPainter;

namespace quillmore {

class AppModel;

// The eye in a scene, animated at the display's pace (or still when motion is reduced), square
// and centred in the space it gets. A scene change starts the new scene from its beginning.
class EyeView : public QWidget {
    Q_OBJECT

public:
    explicit EyeView(EyeScene scene = EyeScene::loading, QWidget* parent = nullptr);

    void setScene(EyeScene scene, bool once = false);
    EyeScene scene() const { return m_scene; }
    // A palette in place of the appearance's (the violet output card uses the brand one).
    void setGround(const Ground* ground);

    // Reduced motion: the eye shows its scene's still pose and nothing moves.
    void setCalm(bool calm);
    bool calm() const { return m_calm; }
    // Takes reduced motion from the model's setting, now and whenever it changes.
    void follow(const AppModel& model);

    // Draws `pose` into a W x H area of `painter` with `ground`.
    static void draw(QPainter& painter, const EyePose& pose, const Ground& ground, QSizeF size);

    QSize sizeHint() const override { return {150, 150}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    EyeScene m_scene;
    bool m_once = false;
    bool m_calm = false;
    const Ground* m_ground = nullptr;
    QElapsedTimer m_clock;
    QTimer m_frames;
};

} // namespace quillmore

namespace quillmore {

// The eye at rest, as a small logo.
class EyeMark : public QWidget {
    Q_OBJECT

public:
    explicit EyeMark(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(34, 34); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A small row saying what is being done: the eye in a scene and a line of text.
class Working : public QWidget {
    Q_OBJECT

public:
    Working(EyeScene scene, const QString& text, QWidget* parent = nullptr);
    EyeView* eye() const { return m_eye; }

private:
    EyeView* m_eye;
};

} // namespace quillmore
