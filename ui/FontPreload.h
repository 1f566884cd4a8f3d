#pragma once

#include <latch>
#include <thread>

namespace quillmore {

// Reads the system's fonts on a thread of its own while start-up goes on, so that the first text
// the window lays out does not wait for them. Made before the application, it loads fontconfig's
// configuration and font list at once (fontconfig needs no application); `fillDatabase`, called
// once the application exists, has the same thread fill Qt's font database from them. Qt's font
// database is thread-safe: a look-up on the GUI thread meanwhile waits for the fill instead of
// making a second one. The Filling it returns waits for the thread when it goes, so it must go
// before the application does.
class FontPreload {
public:
    FontPreload();
    // Waits for the thread; it ends at once when no fill was asked for.
    ~FontPreload();
    FontPreload(const FontPreload&) = delete;
    FontPreload& operator=(const FontPreload&) = delete;

    class [[nodiscard]] Filling {
    public:
        explicit Filling(FontPreload& owner) : m_owner(owner) {}
        ~Filling();
        Filling(const Filling&) = delete;
        Filling& operator=(const Filling&) = delete;

    private:
        FontPreload& m_owner;
    };

    // From the GUI thread, once the QGuiApplication exists; at most once.
    Filling fillDatabase();

private:
    std::latch m_go{1};
    bool m_fill = false; // written before m_go opens, read after
    std::thread m_thread;
};

} // namespace quillmore
