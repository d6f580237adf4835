// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// What extbatch promises the outside, written out once for the tests, the
// benchmarks and the demonstration: its fixed paths, the messages several of
// them check, and the password alphabet. Spelled out again rather than taken
// from the program's own constants, so that a wrong constant fails a test.
#pragma once

namespace extbatch_test {

constexpr char RUN_LOG[] = "/www/log/bulk_users.log";
constexpr char USERS[] = "/etc/asterisk/users_extension.conf";
constexpr char TEMPLATE[] = "/etc/asterisk/users_general.ini";
constexpr char INVENTORY[] = "/tmp/users_number";

constexpr char SUCCESS[] = "Other extensions have been added successfully!\n";
constexpr char FAILURE[] = "USERS_CONFIG_FILE is not open,fail!\n";
constexpr char LOG_NOT_OPEN[] = "File: /www/log/bulk_users.log is not open ,fail.\n";
constexpr char TEMPLATE_NOT_OPEN[] = "File: USER_CONFIG_GENERAL_FILE is not open ,fail,Exit.\n";
constexpr char INVENTORY_NOT_OPEN[] = "File: TEMP_USERS_NUMBER_FILE is not open ,fail,Exit.\n";
constexpr char PBX_FULL[] =
    "PBX have 500 or more than extensions,fail to add extensions in PBX,Please check it.\n";
constexpr char CANNOT_OPEN_USERS[] = "cannot open /etc/asterisk/users_extension.conf file,please check.\n";
constexpr char CANNOT_WRITE_USERS[] = "cannot write /etc/asterisk/users_extension.conf file,please check.\n";

constexpr char PASSWORD_ALPHABET[] =
    "0123456789abcdefjhijklmnopqrstuvwxyzABCDEFJHIJKLMNOPQRSTUVWXYZ_-*#%@!";

// A template with every key the generated layout copies.
constexpr char TEMPLATE_LINES[] =
    "[general]\ntransfer=yes\ntype=friend\nhasdirectory=yes\ncall-limit=2\nhost=dynamic\n"
    "hasvoicemail=yes\nvmsecret=\ndelete=no\nhassip=yes\nhasiax=no\nhasmanager=no\n"
    "nat=yes\ndtmfmode=rfc2833\nhasagent=no\ncallwaiting=yes\nvideosupport=no\n"
    "transport=udp\nencryption=no\nsrtpcapable=no\ndisallow=all\nallow=ulaw,alaw\n";

}  // namespace extbatch_test
