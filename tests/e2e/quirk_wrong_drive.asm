; SPDX-License-Identifier: MIT
; quirk_wrong_drive.asm: a stand-in for a BIOS that starts the MBR of the
; disk it serves as 80h (a USB stick) with a wrong drive number in DL, for
; usb_boot_test.sh.
;
; The boot sector of a floppy (drive 00h), loaded by the BIOS to 0000:7C00:
; it moves itself to 0000:0600, loads the first sector of disk 80h to
; 0000:7C00 and starts it with DL = 00h. The MBR's loader then finds no
; stage 2 of its own on drive 00h (the floppy's other sectors are zeros)
; and has to read disk 80h instead.
;
; When disk 80h cannot be read it writes
;   quirk_wrong_drive: disk 80h cannot be read
; on the screen and halts.
;
; Build:  nasm -f bin -i DIR/ -o floppy.img quirk_wrong_drive.asm   (DIR: this folder, for chain.inc)
; and pad the image to a floppy's size with zeros.

        bits 16
        org 0x0600

%include "chain.inc"

start:
        RELOCATE_TO_0600 moved

moved:
        CHAIN_MBR 0x80, "quirk_wrong_drive: disk 80h cannot be read"

        times 510 - ($ - $$) db 0
        dw 0xAA55
