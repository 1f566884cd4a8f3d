// A module for the loader's tests: one table, of version 3.
#include "TestModuleTable.h"

extern "C" __attribute__((visibility("default"))) const TestModuleTable* quillmore_test_table()
{
    static const TestModuleTable table = {TestModuleTable::kVersion, [] { return 42; }};
    return &table;
}
