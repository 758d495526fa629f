# Sourced by the end-to-end tests.

# fail MESSAGE [FILE]: ends the test as failed (status 1), showing the end
# of FILE; fail_label, when the test sets it, names the case.
fail() {
    echo "FAIL${fail_label:+ ($fail_label)}: $1" >&2
    if [ $# -ge 2 ] && [ -f "$2" ]; then
        echo "---- $2:" >&2
        cat -v "$2" | tail -n 60 >&2
        echo "----" >&2
    fi
    exit 1
}

# skip_without_builder TOOL ends the test with status 77 (skipped), saying
# why, when the ISO builder TOOL cannot be used here. cdrtools' mkisofs is
# not in Debian, whose mkisofs command is genisoimage under another name.
skip_without_builder() {
    if ! command -v "$1" >/dev/null 2>&1; then
        echo "SKIP: the ISO builder $1 is not installed"
        exit 77
    fi
    if [ "$1" = mkisofs ] && mkisofs -version 2>&1 | grep -q genisoimage; then
        echo "SKIP: mkisofs here is genisoimage under another name, not cdrtools' mkisofs"
        exit 77
    fi
}
