// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Tables of cases that carry a name: a case type derives from NamedCase
// (the name is then its first value), or from LabelledCase for a case
// described in words; gtest shows a case by its name or label, and
// INSTANTIATE_TEST_SUITE_P(..., CaseName()) names each test after it, every
// byte but a letter or digit as '_'.
#pragma once

#include <cctype>
#include <ostream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace named_cases {

struct NamedCase {
    const char *name;
};

struct LabelledCase {
    const char *label;
};

inline const char *text_of(const NamedCase &c)
{
    return c.name;
}

inline const char *text_of(const LabelledCase &c)
{
    return c.label;
}

template <typename Case, typename = decltype(text_of(std::declval<const Case &>()))>
std::ostream &operator<<(std::ostream &os, const Case &c)
{
    return os << text_of(c);
}

struct CaseName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case> &info) const
    {
        std::string name;
        for (const char *p = text_of(info.param); *p != '\0'; ++p)
            name += isalnum((unsigned char)*p) ? *p : '_';
        return name;
    }
};

}  // namespace named_cases

using named_cases::CaseName;
using named_cases::LabelledCase;
using named_cases::NamedCase;
