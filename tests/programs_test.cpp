// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// What the four built programs are as files: the libraries they load and
// the hardening their build asked for.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox.h"

namespace {

// The programs start on CGI requests of a small board: nothing but libc may
// be loaded at run time (no libstdc++, whose start-up costs more than theirs), and nothing at all when they are linked statically.
// The dynamic loader, which starts every dynamic program anyway, may be
// named too: 32- and 64-bit ARM programs take the stack protector's guard
// from it.
// The sanitizer build links its runtimes dynamically, so there the test does
// not exist.
#if !defined(__SANITIZE_ADDRESS__) || defined(PROGRAMS_HARDENING)
// What the command prints, standard error included; "" when it cannot run.
std::string command_output(const std::string &command)
{
    std::string output;
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    pclose(pipe);
    return output;
}
#endif

#if !defined(__SANITIZE_ADDRESS__)
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The libraries a `readelf -d` listing names as needed.
std::set<std::string> needed_libraries(const std::string &dynamic_section)
{
    std::set<std::string> needed;
    for (const std::string &text : lines_of(dynamic_section)) {
        size_t open = text.find("(NEEDED)");
        size_t start = text.find('[');
        size_t end = text.find(']');
        if (open != std::string::npos && start != std::string::npos && end > start)
            needed.insert(text.substr(start + 1, end - start - 1));
    }
    return needed;
}

#ifndef PROGRAMS_STATIC
// The file name of the program interpreter (the dynamic loader), or "".
std::string interpreter_name(const std::string &binary)
{
    std::string name;
    const std::string mark = "program interpreter: ";
    for (const std::string &text : lines_of(command_output("readelf -lW '" + binary + "'"))) {
        size_t start = text.find(mark);
        size_t end = text.find(']');
        if (start != std::string::npos && end != std::string::npos) {
            std::string path = text.substr(start + mark.size(), end - start - mark.size());
            name = path.substr(path.rfind('/') + 1);
        }
    }
    return name;
}
#endif

TEST(Programs, NeedOnlyLibc)
{
    for (const char *binary : {QUERYGUARD_BINARY, BOARDMODEL_BINARY, EXTBATCH_BINARY, EXTEXPORT_BINARY}) {
        SCOPED_TRACE(binary);
        const std::string dynamic = command_output(std::string("readelf -d '") + binary + "'");
        // readelf ran and read the file: an empty list is then an answer.
        ASSERT_TRUE(dynamic.find("Dynamic section at offset") != std::string::npos ||
                    dynamic.find("There is no dynamic section") != std::string::npos)
            << dynamic;
#ifdef PROGRAMS_STATIC
        EXPECT_EQ(needed_libraries(dynamic), std::set<std::string>{});
#else
        std::set<std::string> needed = needed_libraries(dynamic);
        needed.erase(interpreter_name(binary));
        EXPECT_EQ(needed, std::set<std::string>{"libc.so.6"});
#endif
    }
}
#endif

// Each hardening feature that the build turned on (cmake/build-flags.cmake
// lists them in PROGRAMS_HARDENING) is looked for in the binaries
// themselves, so flags that never reach a program's compile or link show.
#ifdef PROGRAMS_HARDENING
bool hardening_on(const std::string &feature)
{
    return std::string(" " PROGRAMS_HARDENING " ").find(" " + feature + " ") != std::string::npos;
}

#ifndef PROGRAMS_STATIC
bool has_line_with(const std::string &text, const std::string &first, const std::string &second)
{
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.find(first) != std::string::npos && line.find(second) != std::string::npos)
            return true;
        start = end + 1;
    }
    return false;
}
#endif

// A symbol table (readelf -s) that names a function of the form __*_chk.
bool names_checked_function(const std::string &symbols)
{
    for (size_t start = 0; start < symbols.size();) {
        size_t end = symbols.find('\n', start);
        if (end == std::string::npos)
            end = symbols.size();
        std::string line = symbols.substr(start, end - start);
        start = end + 1;
        if (line.find(" FUNC ") == std::string::npos)
            continue;
        std::string name = line.substr(line.find_last_of(' ', line.find('@')) + 1);
        name = name.substr(0, name.find('@'));
        if (name.size() > 6 && name.compare(0, 2, "__") == 0 && name.compare(name.size() - 4, 4, "_chk") == 0)
            return true;
    }
    return false;
}

TEST(Programs, AreHardened)
{
    for (const char *binary : {QUERYGUARD_BINARY, BOARDMODEL_BINARY, EXTBATCH_BINARY, EXTEXPORT_BINARY}) {
        SCOPED_TRACE(binary);
        const std::string quoted = std::string("'") + binary + "'";
        const std::string segments = command_output("readelf -lW " + quoted);
        ASSERT_NE(segments.find("Program Headers:"), std::string::npos) << segments;
        if (hardening_on("relro")) {
            EXPECT_NE(segments.find("GNU_RELRO"), std::string::npos) << "no RELRO segment";
        }
#ifndef PROGRAMS_STATIC
        // A static program has no dynamic section: nothing is bound at run
        // time, and it is not position-independent.
        const std::string dynamic = command_output("readelf -dW " + quoted);
        if (hardening_on("bindnow")) {
            EXPECT_TRUE(has_line_with(dynamic, "(FLAGS)", "BIND_NOW") ||
                        has_line_with(dynamic, "(FLAGS_1)", " NOW"))
                << "not linked with -z now:\n" << dynamic;
        }
        if (hardening_on("pie")) {
            EXPECT_TRUE(has_line_with(dynamic, "(FLAGS_1)", " PIE"))
                << "not a position-independent executable:\n" << dynamic;
        }
#endif
    }

    // boardmodel's main keeps its code text in a stack buffer, so the
    // stack protector makes it check the canary before it returns.
    if (hardening_on("stack-protector")) {
        const std::string main_code = command_output(
            std::string("'" OBJDUMP_PROGRAM "' -d --no-show-raw-insn --disassemble=main '") +
            BOARDMODEL_BINARY + "'");
        EXPECT_NE(main_code.find("<main>:"), std::string::npos) << main_code;
        EXPECT_NE(main_code.find("<__stack_chk_fail"), std::string::npos)
            << "boardmodel's main does not check the stack canary:\n" << main_code;
    }

    // extbatch formats into fixed buffers, which _FORTIFY_SOURCE turns into
    // the checked __*_chk functions. It needs an optimised build.
#ifdef __OPTIMIZE__
    if (hardening_on("fortify")) {
        const std::string symbols = command_output(std::string("readelf -sW '") + EXTBATCH_BINARY + "'");
        EXPECT_TRUE(names_checked_function(symbols)) << "extbatch calls no __*_chk function";
    }
#endif
}
#endif

}  // namespace
