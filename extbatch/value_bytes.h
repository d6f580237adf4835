// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The bytes the value rules name, as the PBX's reader sees them: a blank, a
// digit, a control byte, a letter's lower case. Pure.
#pragma once

// A space or TAB, the bytes the reader drops at a value's ends.
inline bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// '0' to '9'.
inline bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// A control byte: NUL, 1 to 31 but TAB, and 127.
inline bool is_control_byte(unsigned char c)
{
    return (c < 32 && c != '\t') || c == 127;
}

// The lower case of an ASCII capital; any other byte as it is.
inline char lower_case(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}
