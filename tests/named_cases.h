// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Tables of cases that carry a name: a case type derives from NamedCase
// (the name is then its first value), gtest shows a case by its name, and
// INSTANTIATE_TEST_SUITE_P(..., CaseName()) names each test after it. A case
// described in words derives from LabelledCase and takes CaseLabel(): its
// test name is the label with every byte but a letter or digit as '_'.
#pragma once

#include <cctype>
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

struct LabelledCase {
    const char *label;
};

inline std::ostream &operator<<(std::ostream &os, const LabelledCase &c)
{
    return os << c.label;
}

struct CaseLabel {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case> &info) const
    {
        std::string name;
        for (const char *p = info.param.label; *p != '\0'; ++p)
            name += isalnum((unsigned char)*p) ? *p : '_';
        return name;
    }
};

}  // namespace named_cases

using named_cases::CaseLabel;
using named_cases::CaseName;
using named_cases::LabelledCase;
using named_cases::NamedCase;
