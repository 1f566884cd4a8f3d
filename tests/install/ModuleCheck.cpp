// Opens the model module the way an installed program does, then prints the file that was opened
// (from this process's memory map). Copied into an installed tree's program folder by
// InstallTest.sh, it shows that the module is found for that install layout.
#include <fstream>
#include <iostream>
#include <string>

#include "core/QuillmoreError.h"
#include "models/ModelModule.h"

int main()
{
    // No pack here: with the module found, the module itself refuses the folder; without it, the
    // loader says the translator could not start.
    try {
        quillmore::loadMarianModel("/nonexistent/quillmore-pack");
    } catch (const quillmore::QuillmoreError& error) {
        std::cerr << error.what() << '\n';
    }
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const auto slash = line.find('/');
        if (slash != std::string::npos && line.ends_with("/quillmore_models.so")) {
            std::cout << line.substr(slash) << '\n';
            return 0;
        }
    }
    std::cerr << "the model module was not opened\n";
    return 1;
}
