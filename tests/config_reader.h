// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// A reader of the Asterisk configuration grammar, as far as the users file
// uses it, for checking what extbatch leaves there, written as that reader
// works on a line held in a C string: a UTF-8 byte-order mark at the start
// is skipped; ";" comments ("\;" is a semicolon); ";-- ... --;" block
// comments, which nest (";---" opens none; a ";" that could open one does,
// before it could close one), and a "--;" that closes none takes the depth
// below 0, where nothing is read until a ";--" brings it back (from the next
// line on); a line is read when it begins at depth 0 (up to the ";" that
// cuts it), or from after a "--;" that brings the depth back to 0. What is
// read loses the bytes below 33 at both ends and is: a section header "[name]"
// up to the first "]", with "(options)" when "(" follows the "]" directly
// (comma-separated: "!" a template, "+" adds to a section read before, any
// other names a section read before), whatever else follows ignored; a
// directive "#..." (recorded, not followed); "key = value" and
// "key=value" settings, their key and value without the bytes below 33 at
// their ends; blank lines. Every other line is reported, as is a NUL byte,
// which ends a line for Asterisk, a file ending inside a block comment or
// below depth 0, and whatever the reader refuses the file for.
#pragma once

#include <algorithm>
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
    bool is_template = false;  // "!" among the options
    bool adds = false;         // "+" among them
    std::vector<Setting> settings;
    int line = 0;  // of the header, from 1
};

struct Config {
    std::vector<Section> sections;
    std::vector<std::string> directives;  // "#include x", as read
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

// The text the reader reads of a line (without its line end, up to any
// NUL), done as the reader does it on a C string: "\;" loses its '\', an
// opening ";--" and a ';' that hides the rest of the line end the string
// there, a "--;" that brings the depth back to 0 appends what follows it.
// `depth` carries the block comments open from line to line; `lowest`, when
// given, takes the lowest depth reached. Empty when nothing is read.
inline std::string without_comments(const std::string &line, int &depth, int *lowest = nullptr)
{
    std::string work = line;
    const size_t none = std::string::npos;
    size_t process = depth == 0 ? 0 : none, from = 0;
    auto c_end = [&work](size_t at) {
        size_t nul = work.find('\0', at);
        return nul == none ? work.size() : nul;
    };
    for (;;) {
        size_t end = c_end(from), i = work.find(';', from);
        if (i == none || i >= end)
            break;
        if (i > from && work[i - 1] == '\\') {
            work.erase(i - 1, 1);
            from = i;
        } else if (work.compare(i + 1, 2, "--") == 0 && (i + 3 >= end || work[i + 3] != '-')) {
            work[i] = '\0';
            from = i + 3;
            depth++;
        } else if (i >= from + 2 && work[i - 1] == '-' && work[i - 2] == '-') {
            depth--;
            if (lowest != nullptr && depth < *lowest)
                *lowest = depth;
            from = i + 1;
            if (depth == 0) {
                if (process == none) {
                    process = from;
                } else {
                    size_t old_end = c_end(process);
                    work = work.substr(0, old_end) + work.substr(from);
                    from = old_end;
                }
            }
        } else if (depth == 0) {
            work[i] = '\0';
            break;
        } else {
            from = i + 1;
        }
    }
    if (process == none)
        return "";
    return work.substr(process, c_end(process) - process);
}

inline std::string lower(std::string text)
{
    for (char &c : text)
        c = c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
    return text;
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
        auto read_before = [&config](const std::string &name) {
            for (const Section &section : config.sections)
                if (detail::lower(section.name) == detail::lower(name))
                    return true;
            return false;
        };
        if (raw.find('\0') != std::string::npos) {
            refuse("NUL byte");
            // It ends the line's text, whose comments still count.
            detail::without_comments(raw.substr(0, raw.find('\0')), depth);
            continue;
        }
        std::string line = detail::trimmed(detail::without_comments(raw, depth));
        if (!line.empty() && line[0] == '#') {
            config.directives.push_back(line);
            continue;
        }
        if (!line.empty() && line[0] == '[') {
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
                std::string why;
                for (size_t at = 0; at <= section.options.size() && why.empty();) {
                    size_t comma = std::min(section.options.find(',', at), section.options.size());
                    std::string option = section.options.substr(at, comma - at);
                    at = comma + 1;
                    if (option == "!")
                        section.is_template = true;
                    else if (option == "+")
                        section.adds = true;
                    if (option == "+" && !read_before(section.name))
                        why = "adds to a section not read";
                    else if (option != "!" && option != "+" && !read_before(option))
                        why = "takes settings from a section not read";
                }
                if (!why.empty()) {
                    refuse(why);
                    continue;
                }
            }
            if (section.name.empty())
                refuse("empty section name");
            else
                config.sections.push_back(section);
            continue;
        }
        if (line.empty())
            continue;
        if (config.sections.empty()) {
            refuse("setting before any section");
            continue;
        }
        if (line[0] == '\\' && (line.size() < 2 || detail::is_blank(line[1]))) {
            refuse("'\\' before a blank");
            continue;
        }
        size_t escaped = line[0] == '\\';
        size_t equals = line.find('=', 2 * escaped);
        if (equals == std::string::npos) {
            refuse("neither a section nor a setting");
            continue;
        }
        Setting setting;
        setting.key = detail::trimmed(line.substr(escaped, equals - escaped));
        size_t value_at = equals + 1;
        if (value_at < line.size() && line[value_at] == '>')  // "key => value"
            value_at++;
        setting.value = detail::trimmed(line.substr(value_at));
        if (setting.key.empty())
            refuse("setting without a key");
        else
            config.sections.back().settings.push_back(setting);
    }
    if (depth > 0)
        config.errors.push_back("block comment not closed at the end");
    if (depth < 0)
        config.errors.push_back("a '--;' closes no block comment");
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
