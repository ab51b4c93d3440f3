// Engine tests that run once on every path the build has (dispatch.h), each run named after its path.
//
// The exact values, the double-precision references and the frozen hashes then hold for each path on its
// own, not only for the one the program picks on this processor. A path this processor cannot run is
// skipped with a message. Every run has a fresh state of its own (state, the fixture's member).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "engine_paths.h"
#include "signals.h"

// Every path of ENGINE_PATHS, the scalar code first.
inline std::vector<EnginePath> engine_test_paths(void)
{
    std::vector<EnginePath> paths;
    for (int32_t p = 0; p < ENGINE_PATH_COUNT; p++) {
        paths.push_back((EnginePath)p);
    }
    return paths;
}

// The path pinned; false when this processor cannot run it.
inline bool engine_test_start(EnginePath path)
{
    return engine_path_use(path) == path;
}

inline std::string engine_test_path_name(const ::testing::TestParamInfo<EnginePath> &info)
{
    return engine_path_name(info.param);
}

// The path of a test's parameter: the parameter itself, or the first element of a tuple.
inline EnginePath engine_test_path_of(EnginePath path)
{
    return path;
}

template <typename... Rest> inline EnginePath engine_test_path_of(const std::tuple<EnginePath, Rest...> &param)
{
    return std::get<0>(param);
}

// A fixture whose parameter is a path, or a path and a case.
template <typename Param> class EnginePathTestOf : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override
    {
        const EnginePath path = engine_test_path_of(this->GetParam());
        if (!engine_test_start(path)) {
            GTEST_SKIP() << "this processor cannot run the " << engine_path_name(path) << " path";
        }
    }
    void TearDown() override
    {
        engine_path_use(engine_path_best());
    }

    MdctState state = {};  // a fresh stream, zero as at program start
};

using EnginePathTest = EnginePathTestOf<EnginePath>;
