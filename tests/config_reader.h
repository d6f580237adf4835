// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// A reader of the Asterisk configuration grammar, as far as the users file
// uses it, for checking what extbatch leaves there: sections "[name]" with
// an optional "(options)" and comment after them, "key = value" and
// "key=value" settings, ";" comments (also after a value; "\;" is a
// semicolon), ";-- ... --;" block comments, blank lines. Every other line is
// reported, as is a NUL byte, which ends a line for Asterisk.
#pragma once

#include <string>
#include <vector>

namespace config_reader {

struct Setting {
    std::string key;
    std::string value;  // comment removed, blanks around it trimmed
};

struct Section {
    std::string name;
    std::string options;  // between "(" and ")" after the name: "!" for "[1000](!)"
    std::vector<Setting> settings;
    int line = 0;  // of the header, from 1
};

struct Config {
    std::vector<Section> sections;
    std::vector<std::string> errors;  // "line N: why: text"
};

namespace detail {

inline bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

inline std::string trimmed(const std::string &text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && is_blank(text[begin]))
        begin++;
    while (end > begin && is_blank(text[end - 1]))
        end--;
    return text.substr(begin, end - begin);
}

// The line without its comments; `in_block` carries a block comment from
// line to line.
inline std::string without_comments(const std::string &line, bool &in_block)
{
    std::string kept;
    for (size_t i = 0; i < line.size(); i++) {
        if (in_block) {
            if (line.compare(i, 3, "--;") == 0) {
                in_block = false;
                i += 2;
            }
        } else if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == ';') {
            kept += ';';
            i++;
        } else if (line.compare(i, 3, ";--") == 0) {
            in_block = true;
            i += 2;
        } else if (line[i] == ';') {
            break;
        } else {
            kept += line[i];
        }
    }
    return kept;
}

}  // namespace detail

inline Config read(const std::string &text)
{
    Config config;
    bool in_block = false;
    int number = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string raw = text.substr(at, end - at);
        at = end + 1;
        number++;
        auto refuse = [&](const std::string &why) {
            config.errors.push_back("line " + std::to_string(number) + ": " + why + ": " + raw);
        };
        if (raw.find('\0') != std::string::npos) {
            refuse("NUL byte");
            continue;
        }
        const std::string line = detail::trimmed(detail::without_comments(raw, in_block));
        if (line.empty())
            continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            if (close == std::string::npos) {
                refuse("no closing ]");
                continue;
            }
            Section section;
            section.name = line.substr(1, close - 1);
            section.line = number;
            std::string rest = detail::trimmed(line.substr(close + 1));
            if (!rest.empty() && rest[0] == '(') {
                size_t options_end = rest.find(')');
                if (options_end == std::string::npos) {
                    refuse("no closing )");
                    continue;
                }
                section.options = rest.substr(1, options_end - 1);
                rest = detail::trimmed(rest.substr(options_end + 1));
            }
            if (section.name.empty())
                refuse("empty section name");
            else if (!rest.empty())
                refuse("text after the section header");
            else
                config.sections.push_back(section);
            continue;
        }
        size_t equals = line.find('=');
        if (equals == std::string::npos) {
            refuse("neither a section nor a setting");
            continue;
        }
        Setting setting;
        setting.key = detail::trimmed(line.substr(0, equals));
        size_t value_at = equals + 1;
        if (value_at < line.size() && line[value_at] == '>')  // "key => value"
            value_at++;
        setting.value = detail::trimmed(line.substr(value_at));
        if (setting.key.empty())
            refuse("setting without a key");
        else if (config.sections.empty())
            refuse("setting before any section");
        else
            config.sections.back().settings.push_back(setting);
    }
    if (in_block)
        config.errors.push_back("block comment not closed at the end");
    return config;
}

inline std::vector<std::string> keys_of(const Section &section)
{
    std::vector<std::string> keys;
    for (const Setting &setting : section.settings)
        keys.push_back(setting.key);
    return keys;
}

inline std::vector<std::string> names_of(const Config &config)
{
    std::vector<std::string> names;
    for (const Section &section : config.sections)
        names.push_back(section.name);
    return names;
}

}  // namespace config_reader
