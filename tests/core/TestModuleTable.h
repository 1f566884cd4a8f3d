#pragma once

#include <cstdint>

// The table of the test module (TestModule.cpp), as the program and the module both see it.
struct TestModuleTable {
    static constexpr uint32_t kVersion = 3;
    uint32_t version;
    int (*answer)();
};
