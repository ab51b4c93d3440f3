// Test entry point: the tables are built once, as at program start, before any test runs.
#include <gtest/gtest.h>

#include "tables.h"

int main(int argc, char **argv)
{
    build_tables();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
