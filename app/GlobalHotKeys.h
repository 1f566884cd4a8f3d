#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

namespace quillmore {

class XcbHotKeys;

// The program's system-wide keys on the GUI thread: Ctrl+Alt+T (translate an area once),
// Ctrl+Alt+L (live) and Ctrl+Alt+S (live subtitles on or off). Grabbed on the X display when
// there is one; a key that cannot be had does nothing, and says why once, on standard error,
// when the keys are registered.
class GlobalHotKeys : public QObject {
    Q_OBJECT

public:
    enum Id { translateOnce = 1, translateLive = 2, liveSubtitles = 3 };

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
