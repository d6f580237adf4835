#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# Checks a Debian package of the programs: its control fields, its contents,
# that each program is built for the package's architecture, that it depends
# on the libc6 its programs need, what lintian says of it (when installed),
# and that installing it into a throwaway root puts working programs on a
# PATH there. Nothing is installed anywhere else, and only queryguard is run:
# the other programs work on fixed paths of the board.
#
#   check-package.sh [--cpack CPACK] --build BUILD_DIR [-- EMULATOR...]
#   check-package.sh PACKAGE.deb [-- EMULATOR...]
#
# --build makes the package first with cpack, into a temporary directory.
# EMULATOR (qemu-user and its options) runs the programs of a package for
# another architecture; without it they are only inspected. A dynamic
# package's programs need the target's libraries too, for instance
#   check-package.sh pbxtools_1.0-1_armhf.deb -- qemu-arm-static -L /usr/arm-linux-gnueabihf
set -euo pipefail

cpack=cpack
build=
deb=
while [[ $# -gt 0 ]]; do
    case $1 in
    --cpack) cpack=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --) shift; break ;;
    *) deb=$1; shift ;;
    esac
done
emulator=("$@")
# The programs are run with nothing but the throwaway root on the PATH.
if [[ ${#emulator[@]} -gt 0 ]]; then
    found=$(command -v "${emulator[0]}" || true)
    if [[ -z $found ]]; then
        echo "emulator ${emulator[0]} not found" >&2
        exit 1
    fi
    emulator[0]=$found
fi

PROGRAMS=(extbatch boardmodel queryguard extexport)
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

if [[ -n $build ]]; then
    "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
        { cat "$work/cpack.log" >&2; echo "cpack failed" >&2; exit 1; }
    deb=$(find "$work/cpack" -maxdepth 1 -name '*.deb' | head -n 1)
fi
if [[ -z $deb || ! -f $deb ]]; then
    echo "no package to check" >&2
    exit 1
fi
echo "checking $deb"

# Control fields.
info=$(dpkg-deb --info "$deb")
field() {
    dpkg-deb --field "$deb" "$1"
}
name=$(field Package)
case $name in
pbxtools) other=pbxtools-static ;;
pbxtools-static) other=pbxtools ;;
*) other= ;;
esac
[[ -n $other ]] && pass "package name $name" || fail "package name is '$name'"
# The two take each other's place: the same programs at the same paths.
[[ $(field Conflicts) == "$other" && $(field Replaces) == "$other" ]] &&
    pass "conflicts with and replaces $other" ||
    fail "Conflicts '$(field Conflicts)', Replaces '$(field Replaces)', not $other"
# A Debian revision, so that a packaging-only rebuild can rise.
[[ $(field Version) =~ ^[0-9][0-9.]*-[0-9][0-9.]*$ ]] && pass "version $(field Version)" ||
    fail "version '$(field Version)' has no Debian revision"
[[ -n $(field Description) ]] && pass "description" || fail "no description"
arch=$(field Architecture)
echo "architecture $arch"
grep -q '^ *Maintainer: ' <<<"$info" && pass "maintainer" || fail "no maintainer"

# Contents: the programs executable by all, the compressed manual pages, the
# copyright file and changelog readable by all, everything owned by root,
# every directory 0755 whatever the umask of the build.
contents=$(dpkg-deb --contents "$deb")
odd_directories=$(grep '^d' <<<"$contents" | grep -v '^drwxr-xr-x root/root ' || true)
[[ -z $odd_directories ]] && pass "every directory drwxr-xr-x root/root" ||
    fail "directories of another mode or owner: $odd_directories"
expect_entry() {
    # $1: mode, $2: path inside the package
    if grep -Eq "^$1 root/root +[0-9]+ [0-9-]+ [0-9:]+ \.$2\$" <<<"$contents"; then
        pass "contains $2"
    else
        fail "no $1 root/root entry $2"
    fi
}
for program in "${PROGRAMS[@]}"; do
    expect_entry -rwxr-xr-x "/usr/bin/$program"
    expect_entry -rw-r--r-- "/usr/share/man/man1/$program.1.gz"
done
expect_entry -rw-r--r-- "/usr/share/doc/$name/copyright"
expect_entry -rw-r--r-- "/usr/share/doc/$name/changelog.Debian.gz"

# Each program is an ELF executable for the package's architecture.
dpkg-deb -x "$deb" "$work/extracted"
case $arch in
amd64) machine=62 ;;
i386) machine=3 ;;
armhf | armel) machine=40 ;;
arm64) machine=183 ;;
*) machine= ;;
esac
elf_u16() {
    od -An -tu2 -j "$2" -N 2 "$1" | tr -d ' '
}
elf_u32() {
    od -An -tu4 -j "$2" -N 4 "$1" | tr -d ' '
}
for program in "${PROGRAMS[@]}"; do
    file=$work/extracted/usr/bin/$program
    [[ -f $file ]] || continue
    if [[ $(head -c 4 "$file" | od -An -c | tr -d ' ') != '177ELF' ]]; then
        fail "$program is not an ELF file"
    elif [[ -z $machine ]]; then
        fail "unknown architecture $arch"
    elif [[ $(elf_u16 "$file" 18) != "$machine" ]]; then
        fail "$program is built for ELF machine $(elf_u16 "$file" 18), not $arch ($machine)"
    else
        pass "$program is built for $arch"
    fi
    # The hard-float calling convention of armhf (EF_ARM_ABI_FLOAT_HARD).
    if [[ $arch == armhf && $(( $(elf_u32 "$file" 36) & 0x400 )) -eq 0 ]]; then
        fail "$program does not use the hard-float ABI"
    fi
done

# Dynamic programs: the package depends on libc6 of at least the highest
# GLIBC symbol version they need. Static ones, in pbxtools-static: no
# dependency, and the C library they contain named in Built-Using and in the
# copyright file.
if command -v readelf >/dev/null; then
    depends=$(field Depends)
    dynamic=()
    highest=
    other_libraries=()  # besides libc and the dynamic loader: a sanitizer build's runtimes
    for program in "${PROGRAMS[@]}"; do
        file=$work/extracted/usr/bin/$program
        [[ -f $file ]] || continue
        if readelf -lW "$file" | grep -q 'INTERP'; then
            dynamic+=("$program")
            highest=$( (echo "$highest"; readelf -VW "$file" | sed -n 's/.*Name: GLIBC_\([0-9.]*\).*/\1/p') |
                sort -V | tail -n 1)
            other_libraries+=($(readelf -dW "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
                grep -vE '^(libc\.so\.6|ld-linux.*)$' || true))
        fi
    done
    copyright=$work/extracted/usr/share/doc/$name/copyright
    if [[ ${#dynamic[@]} -eq 0 ]]; then
        pass "the programs are statically linked"
        [[ $name == pbxtools-static ]] && pass "named pbxtools-static" || fail "static programs in package $name"
        [[ -z $depends ]] && pass "no dependency" || fail "static programs, but the package depends on '$depends'"
        # The C library they contain, by its source package and version.
        [[ $(field Built-Using) =~ ^glibc\ \(=\ [0-9][^\)]*\)$ ]] &&
            pass "Built-Using: $(field Built-Using)" || fail "Built-Using is '$(field Built-Using)'"
        grep -q '^License: ISC and LGPL-2.1+$' "$copyright" && grep -q '^License: LGPL-2.1+$' "$copyright" &&
            grep -q '/usr/share/common-licenses/LGPL-2.1' "$copyright" &&
            pass "the copyright file has the C library's LGPL-2.1+" ||
            fail "the copyright file does not name the C library's LGPL-2.1+"
    elif [[ ${#dynamic[@]} -ne ${#PROGRAMS[@]} ]]; then
        fail "only ${dynamic[*]} are dynamically linked"
    else
        expected="libc6 (>= $highest)"
        relations=$(sed 's/, */\n/g' <<<"$depends")
        if ! grep -qxF "$expected" <<<"$relations"; then
            fail "the programs need GLIBC_$highest but the package depends on '$depends'"
        elif [[ ${#other_libraries[@]} -eq 0 && $relations != "$expected" ]]; then
            fail "the programs need only libc, but the package depends on '$depends'"
        else
            pass "dynamic programs; depends on $expected"
        fi
        [[ $name == pbxtools ]] && pass "named pbxtools" || fail "dynamic programs in package $name"
        [[ -z $(field Built-Using) ]] && pass "no Built-Using" || fail "Built-Using in a dynamic package"
        ! grep -q 'LGPL' "$copyright" && pass "the copyright file has no LGPL paragraph" ||
            fail "an LGPL paragraph in a dynamic package's copyright file"
    fi
fi

# No lintian override: nothing to hide from it.
[[ ! -e $work/extracted/usr/share/lintian ]] && pass "no lintian override" || fail "a lintian override"

# lintian, pedantic, with its informational and experimental tags shown: no
# error and no warning, and 32-bit programs built with large-file support.
if command -v lintian >/dev/null; then
    if lintian --pedantic -I -E --fail-on error,warning "$deb" >"$work/lintian.log" 2>"$work/lintian.err"; then
        pass "lintian --pedantic: no error, no warning"
    else
        fail "lintian --pedantic reports an error or a warning (below)"
        grep -v 'running with root privileges' "$work/lintian.err" >&2 || true
    fi
    ! grep -q 'binary-file-built-without-LFS-support' "$work/lintian.log" && pass "lintian: large-file support" ||
        fail "lintian: binary-file-built-without-LFS-support"
    sed 's/^/    lintian: /' "$work/lintian.log"
else
    echo "not checked: lintian is not installed"
fi

# Install it into a throwaway root with its own dpkg database.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
host_arch=$(dpkg --print-architecture)
if [[ $arch != "$host_arch" && $arch != all ]]; then
    dpkg --root="$root" --add-architecture "$arch"
fi
# libc comes from the machine itself, not from this empty root's database.
# Minimal images tell dpkg to leave out manual pages; these are wanted here.
if dpkg --root="$root" --log=/dev/null --force-depends --path-include='/usr/share/man/*' \
    -i "$deb" >"$work/dpkg.log" 2>&1; then
    pass "installs into a throwaway root"
else
    cat "$work/dpkg.log" >&2
    fail "dpkg -i into a throwaway root"
fi
if dpkg --root="$root" -s "$name" 2>/dev/null | grep -q '^Status: install ok installed'; then
    pass "dpkg's database there lists it as installed"
else
    fail "not installed in the throwaway root's database"
fi

PATH_INSIDE=$root/usr/bin
for program in "${PROGRAMS[@]}"; do
    found=$(PATH=$PATH_INSIDE command -v "$program" || true)
    [[ $found == "$PATH_INSIDE/$program" ]] && pass "$program is on the PATH" ||
        fail "$program not found on $PATH_INSIDE"
done
if command -v man >/dev/null; then
    for program in "${PROGRAMS[@]}"; do
        page=$(man -M "$root/usr/share/man" -w "$program" 2>/dev/null || true)
        [[ $page == "$root/usr/share/man/man1/$program.1"* ]] && pass "man finds $program(1)" ||
            fail "man does not find $program(1) in the throwaway root"
    done
fi

# Run queryguard from there: the one program that touches no file.
if [[ $arch == "$host_arch" || ${#emulator[@]} -gt 0 ]]; then
    run_guard() {
        # $@: the environment to run it with
        local status=0
        env -i PATH="$PATH_INSIDE" "$@" "${emulator[@]}" "$(PATH=$PATH_INSIDE command -v queryguard)" ||
            status=$?
        echo "$status"
    }
    [[ $(run_guard QUERY_STRING=a) == 0 ]] && pass "queryguard accepts QUERY_STRING=a" ||
        fail "queryguard with QUERY_STRING=a did not exit 0"
    [[ $(run_guard 'QUERY_STRING=a|b') == 1 ]] && pass "queryguard refuses a|b" ||
        fail "queryguard with QUERY_STRING=a|b did not exit 1"
    [[ $(run_guard) == 1 ]] && pass "queryguard refuses a missing QUERY_STRING" ||
        fail "queryguard without QUERY_STRING did not exit 1"
else
    echo "not run: $arch programs on $host_arch need an emulator"
fi

if [[ $failures -gt 0 ]]; then
    echo "$failures check(s) failed for $deb" >&2
    exit 1
fi
echo "all checks passed for $deb"
