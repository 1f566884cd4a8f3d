#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

namespace quillmore {

class XcbHotKeys;

// The program's system-wide keys on the GUI thread: Ctrl+Alt+T (translate an area once) and
// Ctrl+Alt+L (live). Grabbed on the X display when there is one; a key that cannot be had does
// nothing, and says why once, on standard error, when the keys are registered. Live subtitles
// get their key (Ctrl+Alt+S) with the live session.
class GlobalHotKeys : public QObject {
    Q_OBJECT

public:
    enum Id { translateOnce = 1, translateLive = 2 };

    // `display` is an X display name, empty for $DISPLAY; `errors` is where failures are said.
    explicit GlobalHotKeys(QObject* parent = nullptr, const std::string& display = {},
                           std::FILE* errors = stderr);
    ~GlobalHotKeys() override;

    // The keys that work.
    std::vector<int> active() const;
    // Why the others do not, one sentence each.
    std::vector<std::string> failures() const;

signals:
    void pressed(int id);

private:
    std::unique_ptr<XcbHotKeys> m_keys;
};

} // namespace quillmore
