// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// A reader of the Asterisk configuration grammar, as far as the users file
// uses it, for checking what extbatch leaves there: a UTF-8 byte-order mark
// at the start is skipped; a line whose text starts, after blanks and tabs,
// with "[" is a section header naming the text up to the first "]", with
// "(options)" when "(" follows the "]" directly, and whatever else follows
// ignored; "key = value" and "key=value" settings, their key and value
// without the bytes below 33 at their ends; ";" comments (also after a
// value; "\;" is a semicolon); ";-- ... --;" block comments, which nest
// (";---" opens none; a ";" that could open one does, before it could close
// one); blank lines. Every other line is reported, as is a NUL byte, which
// ends a line for Asterisk.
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

// The reader drops every byte below 33 at both ends of a key or value.
inline bool is_blank(char c)
{
    return (unsigned char)c < 33;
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

// The line (without its line end) without its comments; `depth` carries
// the block comments open from line to line. `mark` is where the text after
// the last ';' handled begins: a "\" or "--" before it does not count.
inline std::string without_comments(const std::string &line, int &depth)
{
    std::string kept;
    size_t mark = 0;
    for (size_t i = 0; i < line.size(); i++) {
        if (line[i] != ';') {
            if (depth == 0)
                kept += line[i];
            continue;
        }
        if (i > mark && line[i - 1] == '\\') {
            if (depth == 0)
                kept.back() = ';';
            mark = i + 1;
        } else if (line.compare(i + 1, 2, "--") == 0 && (i + 3 >= line.size() || line[i + 3] != '-')) {
            depth++;
            i += 2;
            mark = i + 1;
        } else if (depth > 0) {
            if (i >= mark + 2 && line[i - 1] == '-' && line[i - 2] == '-')
                depth--;
            mark = i + 1;
        } else {
            break;
        }
    }
    return kept;
}

}  // namespace detail

inline Config read(const std::string &text)
{
    Config config;
    int depth = 0;
    int number = 0;
    for (size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0; at < text.size();) {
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
            // It ends the line's text, whose comments still count.
            detail::without_comments(raw.substr(0, raw.find('\0')), depth);
            continue;
        }
        std::string line = detail::without_comments(raw, depth);
        size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] == '[') {
            line.erase(0, first);
            size_t close = line.find(']');
            if (close == std::string::npos) {
                refuse("no closing ]");
                continue;
            }
            Section section;
            section.name = line.substr(1, close - 1);
            section.line = number;
            std::string rest = line.substr(close + 1);
            if (!rest.empty() && rest[0] == '(') {
                size_t options_end = rest.find(')');
                if (options_end == std::string::npos) {
                    refuse("no closing )");
                    continue;
                }
                section.options = rest.substr(1, options_end - 1);
            }
            if (section.name.empty())
                refuse("empty section name");
            else
                config.sections.push_back(section);
            continue;
        }
        line = detail::trimmed(line);
        if (line.empty())
            continue;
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
    if (depth > 0)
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
