// write_stream OUT: the engine tests' regression stream (regression_stream.h) as raw 16-bit samples in
// the machine's byte order, 360 blocks of 2,048 interleaved values, for the library's consumers to read.
#include <cstdio>

#include "regression_stream.h"
#include "tables.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_stream OUT\n");
        return 1;
    }
    build_tables();
    const std::vector<int16_t> stream = regression_stream();
    FILE *f = std::fopen(argv[1], "wb");
    if (f == nullptr || std::fwrite(stream.data(), sizeof stream[0], stream.size(), f) != stream.size() ||
        std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
