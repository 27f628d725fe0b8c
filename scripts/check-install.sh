#!/usr/bin/env bash
# Checks what Kelvast installs and packages.
#
#   bash scripts/check-install.sh BUILD_DIR [--apt-install]
#
# BUILD_DIR is a configured and built Kelvast build folder. The script
#   - installs it with `cmake --install` into a temporary DESTDIR under a test
#     prefix and compares the installed files with the exact expected list;
#   - runs the installed program (--version, --help, --report);
#   - validates the desktop entry (desktop-file-validate), the AppStream
#     metainfo (appstreamcli) and the manual page (man, groff);
#   - checks the icon images;
#   - builds the Debian package with cpack into a temporary folder and
#     inspects it with dpkg-deb (control fields, Depends, file list).
# With --apt-install it also installs the package with apt-get, runs
# `kelvast --version`, and removes the package again (this changes the
# system; it refuses if a kelvast package is already installed).
#
# The tools it needs are installed with apt-get when missing (needs root).
# Exits 0 when every check passed, 1 when any failed, 2 on bad usage.

set -u
set -o pipefail

usage() { echo "usage: $0 BUILD_DIR [--apt-install]" >&2; exit 2; }

BUILD_DIR=""
APT_INSTALL=0
for arg in "$@"; do
    case "$arg" in
        --apt-install) APT_INSTALL=1 ;;
        -h|--help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) usage ;;
        *) [ -z "$BUILD_DIR" ] || usage; BUILD_DIR=$arg ;;
    esac
done
[ -n "$BUILD_DIR" ] || usage
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    echo "check-install: $BUILD_DIR is not a configured CMake build folder (no CMakeCache.txt)" >&2
    exit 2
fi
BUILD_DIR=$(cd "$BUILD_DIR" && pwd)
if [ ! -f "$BUILD_DIR/CPackConfig.cmake" ]; then
    echo "check-install: $BUILD_DIR/CPackConfig.cmake is missing: cmake/Install.cmake was not included" >&2
    exit 1
fi

PASSED=0
FAILED=0
pass() { PASSED=$((PASSED + 1)); echo "ok    - $*"; }
fail() { FAILED=$((FAILED + 1)); echo "FAIL  - $*"; }
# Prints a file's contents indented, for failure details.
show() { sed 's/^/        /' "$@"; }

# --- tools -----------------------------------------------------------------
need_packages=()
need() {  # need COMMAND PACKAGE
    command -v "$1" >/dev/null 2>&1 || need_packages+=("$2")
}
need desktop-file-validate desktop-file-utils
need appstreamcli appstream
need man man-db
need groff groff-base
need dpkg-shlibdeps dpkg-dev
need file file
need cmake cmake
need cpack cmake
if [ ${#need_packages[@]} -gt 0 ]; then
    echo "check-install: installing ${need_packages[*]}"
    if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
        echo "check-install: missing tools; install as root: apt-get install ${need_packages[*]}" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    if ! { apt-get -o DPkg::Lock::Timeout=300 update -qq && apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${need_packages[@]}"; } >/tmp/check-install-apt.$$ 2>&1; then
        show /tmp/check-install-apt.$$ >&2
        rm -f /tmp/check-install-apt.$$
        echo "check-install: could not install ${need_packages[*]}" >&2
        exit 1
    fi
    rm -f /tmp/check-install-apt.$$
fi

VERSION=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$BUILD_DIR/CPackConfig.cmake")
if [ -z "$VERSION" ]; then
    echo "check-install: cannot read the version from $BUILD_DIR/CPackConfig.cmake" >&2
    exit 1
fi
ARCH=$(dpkg --print-architecture)

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelvast-check.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
ROOT=$WORK/root
PREFIX=/opt/kelvast-check/usr
INST=$ROOT$PREFIX

# The files a Kelvast installation consists of, relative to the prefix.
expected_files() {
    cat <<'EOF'
bin/kelvast
libexec/kelvast/kelvast-window
share/applications/kelvast.desktop
share/icons/hicolor/16x16/apps/kelvast.png
share/icons/hicolor/32x32/apps/kelvast.png
share/icons/hicolor/scalable/apps/kelvast.svg
share/man/man1/kelvast.1
share/metainfo/kelvast.metainfo.xml
EOF
}

echo "check-install: Kelvast $VERSION, build folder $BUILD_DIR"

# --- cmake --install -------------------------------------------------------
if DESTDIR=$ROOT cmake --install "$BUILD_DIR" --prefix "$PREFIX" >"$WORK/install.log" 2>&1; then
    pass "cmake --install with DESTDIR and prefix $PREFIX"
else
    fail "cmake --install failed:"; show "$WORK/install.log"
fi

expected_files | sort >"$WORK/expected"
if [ -d "$ROOT" ]; then
    (cd "$ROOT" && find . ! -type d | sed 's|^\./||' | sort) >"$WORK/installed"
else
    : >"$WORK/installed"
fi
sed "s|^|${PREFIX#/}/|" "$WORK/expected" >"$WORK/expected-full"
if diff -u "$WORK/expected-full" "$WORK/installed" >"$WORK/list.diff"; then
    pass "installed files are exactly the expected $(wc -l <"$WORK/expected") files"
else
    fail "installed files differ from the expected list (- expected, + installed):"
    tail -n +3 "$WORK/list.diff" | show
fi
# Nothing may be written outside the prefix (absolute destinations).
outside=""
if [ -d "$ROOT" ]; then
    outside=$(find "$ROOT" ! -type d -printf './%P\n' | grep -v "^\./${PREFIX#/}/" || true)
fi
if [ -z "$outside" ]; then
    pass "nothing installed outside the prefix"
else
    fail "files installed outside the prefix: $outside"
fi

# --- the installed program -------------------------------------------------
BIN=$INST/bin/kelvast
if [ -x "$BIN" ]; then
    for program in "$BIN" "$INST/libexec/kelvast/kelvast-window"; do
        if ldd "$program" >"$WORK/ldd" 2>&1 && ! grep -q 'not found' "$WORK/ldd"; then
            pass "installed $(basename "$program") finds all its libraries"
        else
            fail "installed $(basename "$program") cannot find libraries:"; grep 'not found' "$WORK/ldd" | show
        fi
    done
    export QT_QPA_PLATFORM=offscreen
    out=$("$BIN" --version 2>"$WORK/err"); rc=$?
    if [ $rc -eq 0 ] && [ "$out" = "kelvast $VERSION" ]; then
        pass "installed kelvast --version prints 'kelvast $VERSION'"
    else
        fail "installed kelvast --version: exit $rc, printed '$out', expected 'kelvast $VERSION'"; show "$WORK/err"
    fi
    if "$BIN" --help >"$WORK/help" 2>"$WORK/err"; then
        pass "installed kelvast --help exits 0"
    else
        fail "installed kelvast --help failed"; show "$WORK/err"
    fi
    mkdir -p "$WORK/tree/sub" && printf 'hello\n' >"$WORK/tree/sub/a.txt" && : >"$WORK/tree/empty"
    if "$BIN" --report "$WORK/tree" >"$WORK/report" 2>"$WORK/err" </dev/null \
            && grep -q 'Compressability' "$WORK/report"; then
        pass "installed kelvast --report runs without a display"
    else
        fail "installed kelvast --report did not print a table:"; show "$WORK/report" "$WORK/err"
    fi
    # The window program is found from the installed kelvast: the window is
    # still open when the timeout ends it.
    timeout 3 "$BIN" "$WORK/tree" >"$WORK/window.out" 2>&1 </dev/null; rc=$?
    if [ $rc -eq 124 ]; then
        pass "installed kelvast FOLDER starts the installed window program"
    else
        fail "installed kelvast FOLDER ended with status $rc instead of showing the window:"; show "$WORK/window.out"
    fi
else
    fail "no executable $BIN"
fi

# --- desktop entry ---------------------------------------------------------
DESKTOP=$INST/share/applications/kelvast.desktop
if [ -f "$DESKTOP" ]; then
    desktop-file-validate "$DESKTOP" >"$WORK/dfv" 2>&1; rc=$?
    if [ $rc -eq 0 ] && ! grep -qE '(error|warning):' "$WORK/dfv"; then
        pass "desktop-file-validate accepts kelvast.desktop"
        grep -q . "$WORK/dfv" && show "$WORK/dfv"
    else
        fail "desktop-file-validate rejects kelvast.desktop:"; show "$WORK/dfv"
    fi
    bad=""
    for line in 'Type=Application' 'Name=Kelvast' 'GenericName=Disk Usage Analyser' 'Exec=kelvast %f' \
                'Icon=kelvast' 'Terminal=false' 'MimeType=inode/directory;'; do
        grep -qxF "$line" "$DESKTOP" || bad="$bad [$line]"
    done
    grep -q '^Comment=.' "$DESKTOP" || bad="$bad [Comment=...]"
    for cat in Utility System; do
        grep -qE "^Categories=(.*;)?$cat;" "$DESKTOP" || bad="$bad [Categories with $cat]"
    done
    if [ -z "$bad" ]; then
        pass "kelvast.desktop has the expected entries"
    else
        fail "kelvast.desktop lacks:$bad"
    fi
else
    fail "no desktop entry installed"
fi

# --- AppStream metainfo ----------------------------------------------------
METAINFO=$INST/share/metainfo/kelvast.metainfo.xml
if [ -f "$METAINFO" ]; then
    if appstreamcli validate --no-net "$METAINFO" >"$WORK/asv" 2>&1; then
        pass "appstreamcli validate accepts kelvast.metainfo.xml"
    else
        fail "appstreamcli validate rejects kelvast.metainfo.xml:"; show "$WORK/asv"
    fi
    bad=""
    grep -qF '<launchable type="desktop-id">kelvast.desktop</launchable>' "$METAINFO" || bad="$bad [launchable kelvast.desktop]"
    grep -qF '<url type="homepage">https://kelvast.example.org/</url>' "$METAINFO" || bad="$bad [homepage url]"
    grep -q '<caption>.' "$METAINFO" || bad="$bad [screenshot caption]"
    grep -q '<image>https://kelvast.example.org/' "$METAINFO" || bad="$bad [screenshot image]"
    grep -q '<description>' "$METAINFO" || bad="$bad [description]"
    latest=$(sed -n 's/.*<release [^>]*version="\([^"]*\)".*/\1/p' "$METAINFO" | head -n 1)
    [ "$latest" = "$VERSION" ] || bad="$bad [newest release is '$latest', not $VERSION]"
    if [ -z "$bad" ]; then
        pass "kelvast.metainfo.xml has launchable, homepage, screenshot, description, release $VERSION"
    else
        fail "kelvast.metainfo.xml:$bad"
    fi
else
    fail "no metainfo installed"
fi

# --- manual page -----------------------------------------------------------
MANPAGE=$INST/share/man/man1/kelvast.1
if [ -f "$MANPAGE" ]; then
    MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$MANPAGE" >"$WORK/man.txt" 2>"$WORK/man.err"; rc=$?
    if [ $rc -eq 0 ] && [ ! -s "$WORK/man.err" ] && [ -s "$WORK/man.txt" ]; then
        pass "man renders kelvast.1 without warnings"
    else
        fail "man -l kelvast.1: exit $rc, messages:"; show "$WORK/man.err"
    fi
    if groff -man -ww -z "$MANPAGE" >"$WORK/groff.err" 2>&1 && [ ! -s "$WORK/groff.err" ]; then
        pass "groff -man -ww finds nothing to warn about"
    else
        fail "groff -man -ww kelvast.1:"; show "$WORK/groff.err"
    fi
    bad=""
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT 'EXIT STATUS' EXAMPLES; do
        grep -qx "$section" "$WORK/man.txt" || bad="$bad [section $section]"
    done
    for word in --report --sort --json --help --version KELVAST_WORKERS Nodes Bytes Compressability 'Empty Nodes'; do
        grep -qF -- "$word" "$WORK/man.txt" || bad="$bad [$word]"
    done
    # Every option the program lists in --help must be documented.
    if [ -s "$WORK/help" ]; then
        while read -r opt; do
            grep -qF -- "$opt" "$WORK/man.txt" || bad="$bad [$opt from --help]"
        done < <(grep -oE -- '--[a-z][a-z-]*' "$WORK/help" | sort -u)
    fi
    grep -qE "^\.TH KELVAST 1 .*\"Kelvast $VERSION\"" "$MANPAGE" || bad="$bad [.TH with Kelvast $VERSION]"
    if [ -z "$bad" ]; then
        pass "kelvast.1 has the sections and documents every option"
    else
        fail "kelvast.1 lacks:$bad"
    fi
else
    fail "no manual page installed"
fi

# --- icons -----------------------------------------------------------------
check_icon() {  # check_icon PATH PATTERN
    local desc
    desc=$(file -b "$1" 2>/dev/null)
    if [[ "$desc" =~ $2 ]]; then
        pass "${1#"$INST"/}: $desc"
    else
        fail "${1#"$INST"/}: '$desc' is not $2"
    fi
}
check_icon "$INST/share/icons/hicolor/16x16/apps/kelvast.png" '^PNG image data, 16 x 16,'
check_icon "$INST/share/icons/hicolor/32x32/apps/kelvast.png" '^PNG image data, 32 x 32,'
check_icon "$INST/share/icons/hicolor/scalable/apps/kelvast.svg" '^SVG Scalable Vector Graphics image'

# --- Debian package --------------------------------------------------------
DEB=$WORK/pkg/kelvast_${VERSION}_${ARCH}.deb
if (cd "$BUILD_DIR" && cpack -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$WORK/pkg") >"$WORK/cpack.log" 2>&1 \
        && [ -f "$DEB" ]; then
    pass "cpack -G DEB made $(basename "$DEB")"
    if grep -q 'CMake Warning' "$WORK/cpack.log"; then show "$WORK/cpack.log"; fi
    dpkg-deb -I "$DEB" >"$WORK/deb.info" 2>&1
    field() { sed -n "s/^ $1: //p" "$WORK/deb.info"; }
    bad=""
    [ "$(field Package)" = kelvast ] || bad="$bad [Package]"
    [ "$(field Version)" = "$VERSION" ] || bad="$bad [Version $(field Version)]"
    [ "$(field Architecture)" = "$ARCH" ] || bad="$bad [Architecture]"
    [ "$(field Section)" = utils ] || bad="$bad [Section]"
    [ -n "$(field Maintainer)" ] || bad="$bad [Maintainer]"
    [ -n "$(field Description)" ] || bad="$bad [Description]"
    depends=$(field Depends)
    for dep in libqt6core6 libqt6widgets6 qt6-qpa-plugins libc6; do
        [[ ", $depends," =~ ,\ ${dep}[\ ,] ]] || bad="$bad [Depends on $dep]"
    done
    if [ -z "$bad" ]; then
        pass "package control: kelvast $VERSION $ARCH, section utils, Depends: $depends"
    else
        fail "package control fields wrong:$bad"; show "$WORK/deb.info"
    fi
    dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | sort >"$WORK/deb.files"
    sed 's|^|usr/|' "$WORK/expected" >"$WORK/expected-deb"
    if diff -u "$WORK/expected-deb" "$WORK/deb.files" >"$WORK/deb.diff"; then
        pass "package holds exactly the expected files under /usr (with /usr/bin/kelvast)"
    else
        fail "package files differ from the expected list (- expected, + packaged):"
        tail -n +3 "$WORK/deb.diff" | show
    fi
    # The unpacked package as a system tree: AppStream checks that the
    # launchable desktop entry is really there. The metainfo file keeps the
    # program's short name, so the file-name-versus-id remark is expected.
    mkdir -p "$WORK/deb-root" && dpkg-deb -x "$DEB" "$WORK/deb-root"
    appstreamcli validate-tree --no-net "$WORK/deb-root" >"$WORK/astree" 2>&1
    if ! grep -E '^ *[EW]: ' "$WORK/astree" | grep -vq 'metainfo-filename-cid-mismatch'; then
        pass "appstreamcli validate-tree finds the package's metainfo and desktop entry consistent"
    else
        fail "appstreamcli validate-tree on the package contents:"; show "$WORK/astree"
    fi
else
    fail "cpack -G DEB did not make $(basename "$DEB"):"; show "$WORK/cpack.log"; find "$WORK/pkg" -mindepth 1 -maxdepth 1 2>/dev/null | show
fi

# --- optional: install the package for real --------------------------------
if [ $APT_INSTALL -eq 1 ] && [ -f "$DEB" ]; then
    if dpkg -s kelvast >/dev/null 2>&1; then
        fail "--apt-install: a kelvast package is already installed; not touching it"
    elif DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq "$DEB" >"$WORK/apt.log" 2>&1; then
        out=$(QT_QPA_PLATFORM=offscreen /usr/bin/kelvast --version 2>&1)
        if [ "$out" = "kelvast $VERSION" ]; then
            pass "apt-get install of the package works and kelvast --version prints '$out'"
        else
            fail "after apt-get install, kelvast --version printed '$out'"
        fi
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 remove -y -qq kelvast >>"$WORK/apt.log" 2>&1 \
            || fail "apt-get remove kelvast failed"
    else
        fail "apt-get install of the package failed:"; show "$WORK/apt.log"
    fi
fi

echo "check-install: $PASSED passed, $FAILED failed"
[ $FAILED -eq 0 ]
