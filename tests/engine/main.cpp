// Test entry point: the tables are built and the path is chosen once, as at program start, before any
// test runs.
#include <gtest/gtest.h>

#include "dispatch.h"
#include "tables.h"

int main(int argc, char **argv)
{
    build_tables();
    engine_paths_init();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
