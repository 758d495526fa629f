#!/usr/bin/env bash
# The failure report of the built telvaro, byte for byte, for the failures
# of the open and of the length test (stage 3): standard input redirected
# from a file holding the key 2, standard output redirected to a file.
#
# Usage: binary_report_test.sh CASE TELVARO GIVEN_NAME FAMILY_NAME CONTACT
# TELVARO: the program, or for a cross build the script that runs it behind
# its emulator.
# CASE: missing_file short_image missing_directory directory device_name blank_in_name
#       null_device, and for Windows: windows_devices drive_relative missing_drive
set -euo pipefail

case_name=$1
telvaro=$2
given=$3
family=$4
contact=$5

fail() {
  echo "FAIL ($case_name): $*" >&2
  exit 1
}

work=$(mktemp -d /tmp/tvXXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir run
cd run
printf 2 >../key

# Each argument is one line, ended by carriage return and line feed.
lines() {
  local line
  for line in "$@"; do printf '%s\r\n' "$line"; done
}

# What the run prints: banner, menu, then the report for stage 3 with
# media type 2 and nothing else set. $1 is the error number as the integer
# format prints it (sign position, digits, one blank).
expected_output() {
  lines "ISO Patch for EL TORITO Specification - Version 1.00" \
        "By $given $family ($contact)" \
        "Please read README.TXT before proceeding" \
        "" \
        "Please select the type of image file used:" \
        "1)1.2MB Floppy" \
        "2)1.44MB Floppy" \
        "3)2.88MB Floppy" \
        "4)Hard Disk <650MB " \
        "" \
        "**Error opening ISO File" \
        "" \
        "An error has occurred. This probably means you did not create the ISO" \
        "file correctly. If you are SURE it is correct, please E-Mail $given" \
        "$family at $contact. Include in your message the following" \
        "information as well as any relevant information about your hardware/software." \
        "Error Code:  3 " \
        "Data:  2   0   0   0   0   $1"
}

# Runs telvaro on the name, without a controlling terminal where setsid
# is at hand (so the width is the 80 columns of redirected output), and
# checks the exit status and the output against the report.
run_and_compare() {
  local name=$1 number=$2 status=0
  if command -v setsid >/dev/null 2>&1; then
    setsid -w "$telvaro" "$name" <../key >../out || status=$?
  else
    "$telvaro" "$name" <../key >../out || status=$?
  fi
  [ "$status" -eq 0 ] || fail "exit status $status"
  expected_output "$number" >../expected
  if ! cmp -s ../expected ../out; then
    diff <(od -An -c ../expected) <(od -An -c ../out) >&2 || true
    fail "the output differs from the report (< expected, > actual)"
  fi
}

# The entries of the run folder, one per line, sorted.
entries() { ls -A | LC_ALL=C sort; }

case "$case_name" in
  missing_file)
    # Created empty, refused by the length test, still there afterwards.
    run_and_compare new.iso " 0 "
    created=$(entries)
    [ "$(printf '%s' "$created" | tr a-z A-Z)" = NEW.ISO ] || fail "created: '$created'"
    [ -f "$created" ] && [ ! -s "$created" ] || fail "$created is not an empty file"
    ;;
  short_image)
    # One byte shorter than the shortest image the length test lets pass,
    # though full of the name the scan would look for.
    head -c 36861 <(yes BOOTCAT.BIN) >short.iso
    cp short.iso ../short.copy
    run_and_compare short.iso " 0 "
    cmp -s short.iso ../short.copy || fail "the image changed"
    [ "$(entries)" = short.iso ] || fail "entries: $(entries)"
    ;;
  missing_directory)
    run_and_compare nodir/x.iso " 76 "
    [ -z "$(entries)" ] || fail "created: $(entries)"
    ;;
  directory)
    mkdir sub
    run_and_compare sub " 75 "
    [ "$(entries)" = sub ] && [ -z "$(ls -A sub)" ] || fail "entries: $(entries) / $(ls -A sub)"
    ;;
  device_name)
    run_and_compare COM1:x " 54 "
    [ -z "$(entries)" ] || fail "created: $(entries)"
    ;;
  null_device)
    # A character device opens; its length counts as 0.
    run_and_compare /dev/null " 0 "
    [ -c /dev/null ] || fail "/dev/null is no longer a character device"
    [ -z "$(entries)" ] || fail "created: $(entries)"
    ;;
  windows_devices)
    # The devices of Windows, with or without an extension, in any case.
    for name in NUL nul.iso CON Com1.ISO LPT9 aux.txt; do
      run_and_compare "$name" " 0 "
    done
    [ -z "$(entries)" ] || fail "created: $(entries)"
    ;;
  blank_in_name)
    # One argument with a blank: the quotes were the shell's.
    run_and_compare "my cd.iso" " 0 "
    [ "$(entries)" = "my cd.iso" ] || fail "entries: $(entries)"
    ;;
  drive_relative)
    # Z: is wine's drive of the Unix root, so the run folder is Z:'s
    # current directory: the name is created there.
    run_and_compare z:new.iso " 0 "
    [ "$(entries)" = new.iso ] || fail "entries: $(entries)"
    ;;
  missing_drive)
    # No such drive, its rest relative or not; the drives of wine are C: and Z:.
    for name in q:x.iso 'Q:\x.iso' q:; do
      run_and_compare "$name" " 68 "
    done
    [ -z "$(entries)" ] || fail "created: $(entries)"
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "ok: $case_name"
