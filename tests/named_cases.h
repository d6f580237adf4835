// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Tables of cases that carry a name: a case type derives from NamedCase
// (the name is then its first value), gtest shows a case by its name, and
// INSTANTIATE_TEST_SUITE_P(..., CaseName()) names each test after it.
#pragma once

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace named_cases {

struct NamedCase {
    const char *name;
};

inline std::ostream &operator<<(std::ostream &os, const NamedCase &c)
{
    return os << c.name;
}

struct CaseName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case> &info) const
    {
        return info.param.name;
    }
};

}  // namespace named_cases

using named_cases::CaseName;
using named_cases::NamedCase;
