/*
 * Registers three key combinations with XcbHotKeys and turns each press into the `pressed` signal.
 * Presses arrive on another thread and cross over as queued calls, so receivers never run on the
 * key thread.
 */
#include "GlobalHotKeys.h"

#include <QMetaObject>
#include <QPointer>

#include "screen/XcbHotKeys.h"

namespace quillmore {

GlobalHotKeys::GlobalHotKeys(QObject* parent, const std::string& display, std::FILE* errors)
    : QObject(parent)
{
    QPointer<GlobalHotKeys> self(this);
    m_keys = std::make_unique<XcbHotKeys>(
        std::vector<HotKey>{{translateOnce, 0x74, "Ctrl+Alt+T"},
                            {translateLive, 0x6c, "Ctrl+Alt+L"},
                            {liveSubtitles, 0x73, "Ctrl+Alt+S"}},
        [self](int id) {
            // From the key thread to the GUI thread; dropped once this object is gone.
            QMetaObject::invokeMethod(
                self.data(),
                [self, id] {
                    if (self) {
                        emit self->pressed(id);
                    }
                },
                Qt::QueuedConnection);
        },
        display);
    // Null `errors` only silences the report; failures() still returns the sentences.
    if (errors != nullptr) {
        for (const std::string& failure : m_keys->failures()) {
            std::fprintf(errors, "quillmore: %s\n", failure.c_str());
        }
    }
}

// Defined here because unique_ptr needs the complete XcbHotKeys to delete it, and the header only
// declares that class.
GlobalHotKeys::~GlobalHotKeys() = default;

std::vector<int> GlobalHotKeys::active() const
{
    return m_keys->active();
}

std::vector<std::string> GlobalHotKeys::failures() const
{
    return m_keys->failures();
}

} // namespace quillmore
