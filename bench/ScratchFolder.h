#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include <stdlib.h>

// A folder of its own under $TMPDIR (or /tmp) for a benchmark's files, made with mkdtemp so two
// runs side by side never share one, and removed with everything in it at the end.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name)
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            throw std::runtime_error("cannot make a folder in " + pattern);
        }
        m_path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The path of `file` in the folder.
    std::string file(const std::string& file) const { return (m_path / file).string(); }

    // The same, quoted for a shell command line ($TMPDIR may hold spaces or quotes).
    std::string quoted(const std::string& file) const
    {
        std::string out = "'";
        for (const char c : this->file(file)) {
            out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        return out + "'";
    }

private:
    std::filesystem::path m_path;
};
