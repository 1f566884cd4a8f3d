#include "FontPreload.h"

#include <QFontDatabase>
#include <QStringList>

#include <fontconfig/fontconfig.h>

namespace quillmore {

FontPreload::FontPreload()
    : m_thread([this] {
          // The configuration files and the font caches: most of the time a first font costs.
          FcInit();
          m_go.wait();
          if (m_fill) {
              QFontDatabase::families();
          }
      })
{
}

FontPreload::~FontPreload()
{
    if (m_thread.joinable()) {
        m_go.count_down();
        m_thread.join();
    }
}

FontPreload::Filling FontPreload::fillDatabase()
{
    m_fill = true;
    m_go.count_down();
    return Filling(*this);
}

FontPreload::Filling::~Filling()
{
    m_owner.m_thread.join();
}

} // namespace quillmore
