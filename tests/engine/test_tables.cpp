// The transform tables: the stated entries, sums and symmetries, every entry against an independent
// long-double evaluation, and the exchange pairs (count, sums, order, mirror images, coverage).
#include <gtest/gtest.h>

#include <cmath>

#include "signals.h"

namespace {

// Builds the transform tables once for the suite, then lets each test read them without changing
// them, so the tests can run in any order. The sine and cosine tables are checked as nine blocks
// laid end to end, one per half-size h from 256 down to 1. Fixed entries and sums pin exact
// values, while symmetries and the long-double evaluation tie every entry to its angle. The pair
// list is checked against a separate nine-bit reversal.
class Tables : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        build_tables();
    }
};

// The index counts from the start of the whole table, not of a block; the table name only labels a
// failure.
struct EntryCase {
    const char *table;
    const q31 *values;
    int index;
    int32_t expected;
};

TEST_F(Tables, StatedEntries)
{
    // Entries 1 and 255 both lie in the h = 256 block, mirrored about pi/2: their sines are equal
    // and their cosines opposite.
    const EntryCase cases[] = {
        {"fft_sin", fft_sin_table, 1, 26352928},       {"fft_cos", fft_cos_table, 1, 2147321946},
        {"fft_sin", fft_sin_table, 255, 26352928},     {"fft_cos", fft_cos_table, 255, -2147321946},
        {"window", window_table, 0, 1647099},          {"window", window_table, 2047, 1647099},
        {"window", window_table, 1, 4941294},          {"window", window_table, 1023, 2147483016},
        {"window", window_table, 1024, 2147483016},    {"mdct_cos", mdct_cos_table, 0, 2147483490},
        {"mdct_sin", mdct_sin_table, 0, 823550},       {"mdct_cos", mdct_cos_table, 511, 5764841},
        {"mdct_sin", mdct_sin_table, 511, 2147475910},
    };
    for (const EntryCase &c : cases) {
        EXPECT_EQ(c.values[c.index], c.expected) << c.table << "[" << c.index << "]";
    }
}

// Entry 0 of every block is angle 0, the middle entry (h >= 2) is angle pi/2.
TEST_F(Tables, FftBlockStartsAndQuarterTurns)
{
    // The block for h holds h entries from 512 - 2h: h = 256 starts at 0, h = 128 at 256, h = 2 at
    // 508 and h = 1 at 510, which makes 511 entries in all.
    for (int h = 256; h >= 1; h /= 2) {
        const int base = 512 - 2 * h;
        EXPECT_EQ(fft_sin_table[base], 0) << "h " << h;
        EXPECT_EQ(fft_cos_table[base], 2147483647) << "h " << h;
        if (h >= 2) {
            EXPECT_EQ(fft_sin_table[base + h / 2], 2147483647) << "h " << h;
            EXPECT_EQ(fft_cos_table[base + h / 2], 0) << "h " << h;
        }
    }
    EXPECT_EQ(fft_sin_table[128], 2147483647);
    EXPECT_EQ(fft_sin_table[509], 2147483647);
    EXPECT_EQ(fft_cos_table[509], 0);
}

TEST_F(Tables, FftBlockSymmetriesAndNesting)
{
    for (int h = 256; h >= 1; h /= 2) {
        const int base = 512 - 2 * h;
        for (int j = 1; j < h; j++) {
            EXPECT_EQ(fft_sin_table[base + j], fft_sin_table[base + h - j]) << "h " << h << " j " << j;
            // At j = h/2 the entry is compared with its own negative, so it must be 0.
            EXPECT_EQ(fft_cos_table[base + j], -fft_cos_table[base + h - j]) << "h " << h << " j " << j;
        }
        // The h = 256 block has no larger one to compare with. Elsewhere entry j has angle pi*j/h,
        // the same as entry 2j of the block twice as long.
        if (h < 256) {
            const int larger = 512 - 4 * h;  // the block of 2h entries
            for (int j = 0; j < h; j++) {
                EXPECT_EQ(fft_sin_table[base + j], fft_sin_table[larger + 2 * j]) << "h " << h << " j " << j;
                EXPECT_EQ(fft_cos_table[base + j], fft_cos_table[larger + 2 * j]) << "h " << h << " j " << j;
            }
        }
    }
}

int64_t table_sum(const q31 *t, int n)
{
    // 64 bits are needed: two entries near 2^31 already overflow a 32-bit sum.
    int64_t s = 0;
    for (int i = 0; i < n; i++) {
        s += t[i];
    }
    return s;
}

TEST_F(Tables, SumsRangesAndSigns)
{
    // In each block the cosines at j and h - j cancel, leaving only entry 0, so the sum is 9 *
    // 2147483647 = 19327352823.
    EXPECT_EQ(table_sum(fft_cos_table, 511), 19327352823);
    EXPECT_EQ(table_sum(fft_sin_table, 511), 696088638478);
    EXPECT_EQ(table_sum(window_table, 2048), 2799883642608);

    struct Range {
        const char *name;
        const q31 *t;
        int n;
        int32_t lo, hi;
    };
    const Range ranges[] = {
        {"fft_sin", fft_sin_table, 511, 0, 2147483647},        {"fft_cos", fft_cos_table, 511, -2147321946, 2147483647},
        {"window", window_table, 2048, 1647099, 2147483016},   {"mdct_cos", mdct_cos_table, 512, 5764841, 2147483490},
        {"mdct_sin", mdct_sin_table, 512, 823550, 2147475910},
    };
    for (const Range &r : ranges) {
        int32_t lo = INT32_MAX;
        int32_t hi = INT32_MIN;
        for (int i = 0; i < r.n; i++) {
            lo = std::min(lo, r.t[i]);
            hi = std::max(hi, r.t[i]);
        }
        EXPECT_EQ(lo, r.lo) << r.name;  // so no entry is -2^31 and the MDCT tables are positive
        EXPECT_EQ(hi, r.hi) << r.name;
    }
    for (int j = 0; j < 2048; j++) {
        EXPECT_EQ(window_table[j], window_table[2047 - j]) << j;
    }
}

// Independent evaluation: long double angles and functions. The exact products lie at least 2e-4 away from
// a rounding boundary, far more than the difference between double and long double angles.
q31 entry_ld(long double r)
{
    // The .49 keeps full scale in range: 1.0 gives 2147483647.49, which rounds to 2147483647,
    // whereas a factor of 2^31 would not fit in 32 bits.
    return (q31)std::nearbyint(r * 2147483647.49L);
}

TEST_F(Tables, EveryEntryMatchesLongDoubleEvaluation)
{
    const long double pi = 3.141592653589793238462643383279502884L;
    for (int h = 1; h <= 256; h *= 2) {
        for (int j = 0; j < h; j++) {
            const long double a = pi * j / h;
            ASSERT_EQ(fft_sin_table[512 - 2 * h + j], entry_ld(std::sin(a))) << "h " << h << " j " << j;
            ASSERT_EQ(fft_cos_table[512 - 2 * h + j], entry_ld(std::cos(a))) << "h " << h << " j " << j;
        }
    }
    for (int j = 0; j < 2048; j++) {
        ASSERT_EQ(window_table[j], entry_ld(std::sin((2 * j + 1) * pi / 4096))) << j;
    }
    for (int k = 0; k < 512; k++) {
        // The largest angle, at k = 511, is 511.125*pi/1024, just short of pi/2, so the cosine
        // stays positive.
        const long double a = (k + 0.125L) * pi / 1024;
        ASSERT_EQ(mdct_cos_table[k], entry_ld(std::cos(a))) << k;
        ASSERT_EQ(mdct_sin_table[k], entry_ld(std::sin(a))) << k;
    }
}

int mirror9(int v)
{
    // Bit b moves to bit 8 - b, so 1 becomes 256 and 24 (bits 3 and 4) becomes 48 (bits 5 and 4).
    // Applying it twice restores the value.
    int r = 0;
    for (int b = 0; b < 9; b++) {
        r |= ((v >> b) & 1) << (8 - b);
    }
    return r;
}

TEST_F(Tables, ExchangePairs)
{
    // Stops the test on a wrong count, because later loops index by it. 512 indices less 32
    // palindromes leave 480, or 240 pairs.
    ASSERT_EQ(bitrev_pair_count, 240);
    int64_t lo_sum = 0;
    int64_t hi_sum = 0;
    int seen[512] = {};
    for (int i = 0; i < bitrev_pair_count; i++) {
        const BitrevPair p = bitrev_pairs[i];
        EXPECT_LT(p.lo, p.hi) << i;
        EXPECT_EQ(p.lo, mirror9(p.hi)) << i;
        lo_sum += p.lo;
        hi_sum += p.hi;
        seen[p.lo]++;
        seen[p.hi]++;
    }
    EXPECT_EQ(lo_sum, 39816);
    EXPECT_EQ(hi_sum, 82824);
    // Every index that differs from its mirror image is in exactly one pair, the 32 others in none.
    int palindromes = 0;
    for (int v = 0; v < 512; v++) {
        EXPECT_EQ(seen[v], mirror9(v) == v ? 0 : 1) << v;
        palindromes += mirror9(v) == v;
    }
    // Five bits of a nine-bit palindrome are free, the middle one and one of each mirrored pair:
    // 2^5 = 32.
    EXPECT_EQ(palindromes, 32);
    for (int v : {0, 16, 40, 56, 68, 84, 108, 124}) {
        EXPECT_EQ(seen[v], 0) << v;
    }

    // The walk order: by the position of hi in the Gray-code sequence.
    const int first[6][2] = {{24, 48}, {8, 32}, {12, 96}, {76, 100}, {44, 104}, {60, 120}};
    // For example, hi = 48, 32 and 96 stand at Gray-code positions 32, 63 and 64, so the pairs are
    // not sorted by value.
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(bitrev_pairs[i].lo, first[i][0]) << i;
        EXPECT_EQ(bitrev_pairs[i].hi, first[i][1]) << i;
    }
    const int last[4][2] = {{65, 260}, {193, 262}, {129, 258}, {1, 256}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(bitrev_pairs[236 + i].lo, last[i][0]) << i;
        EXPECT_EQ(bitrev_pairs[236 + i].hi, last[i][1]) << i;
    }
    // The unused capacity stays zero.
    for (int i = bitrev_pair_count; i < BITREV_PAIR_CAPACITY; i++) {
        EXPECT_EQ(bitrev_pairs[i].lo, 0);
        EXPECT_EQ(bitrev_pairs[i].hi, 0);
    }
}

}  // namespace
