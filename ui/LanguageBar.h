#pragma once

#include <optional>
#include <string>

#include <QWidget>

class QComboBox;
class QToolButton;

namespace quillmore {

class AppModel;

// The row of language pickers: "From" (detect, or one of the languages), the swap button,
// and "To". Writes straight into the model.
class LanguageBar : public QWidget {
    Q_OBJECT

public:
    LanguageBar(AppModel& model, QWidget* parent = nullptr);

    // The language detected in the input, shown in the first "From" option.
    void setDetected(std::optional<std::string> detected);
    // Source becomes the target, and the target the list entry of the old source (or detected).
    void swap();

    QComboBox* sourcePicker() const { return m_source; }
    QComboBox* targetPicker() const { return m_target; }
    QToolButton* swapButton() const { return m_swap; }

signals:
    // The languages were turned round.
    void swapped();

private:
    void refresh();

    AppModel& m_model;
    std::optional<std::string> m_detected;
    QComboBox* m_source;
    QToolButton* m_swap;
    QComboBox* m_target;
    bool m_refreshing = false;
};

} // namespace quillmore
