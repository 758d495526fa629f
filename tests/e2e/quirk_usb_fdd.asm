; SPDX-License-Identifier: MIT
; quirk_usb_fdd.asm: a stand-in for a BIOS that serves a USB stick as a
; floppy drive (USB-FDD), drive 00h, for usb_boot_test.sh.
;
; The MBR of the first hard disk (80h); the stick is the second (81h). It
; moves itself to 0000:0600, takes 1 KiB from the top of conventional
; memory (0040:0013) for an INT 13h hook that serves drive 00h by the
; stick, shows one floppy drive in the equipment word (0040:0010), loads the
; stick's MBR to 0000:7C00 and starts it with DL = 00h.
;
; The hook passes every call for drive 00h to the previous handler as a
; call for disk 81h, the extensions (41h, 42h, 48h) among them, and gives
; back its results with CF, and DL 00h but for AH=08h and 15h, whose DL is
; one of them. Calls for the other drives go to the previous handler as
; they are. With -DPACKET_WRITES_FAIL it fails each AH=43h itself with
; status 80h (time-out), as a BIOS that reads a stick by packets but
; cannot write it so.
;
; When the stick cannot be read it writes
;   quirk_usb_fdd: disk 81h cannot be read
; on the screen and halts.
;
; Build:  nasm -f bin -i DIR/ -o disk.img quirk_usb_fdd.asm   (DIR: this folder, for chain.inc)
; and pad the image to a disk's size (a multiple of 512 bytes) with zeros.

        bits 16
        cpu 386
        org 0x0600

STICK   equ 0x81

; H(label): a label of the hook as an offset in the hook's segment.
%define H(label) ((label) - hook)

%include "chain.inc"

start:
        RELOCATE_TO_0600 moved

moved:
        ; The hook's memory: 1 KiB from the top of conventional memory.
        mov ax, [0x413]
        dec ax
        mov [0x413], ax
        shl ax, 6
        mov es, ax
        mov eax, [0x13 * 4]
        mov [old_int13], eax
        xor di, di
        mov si, hook
        mov cx, hook_end - hook
        rep movsb
        cli
        mov word [0x13 * 4], H(hook)
        mov [0x13 * 4 + 2], es
        sti
        ; One floppy drive: bit 0, bits 6 and 7 (the drives less one) 0.
        mov al, [0x410]
        and al, 0x3F
        or al, 0x01
        mov [0x410], al

        ; The stick's MBR, started as drive 00h.
        CHAIN_MBR STICK, "quirk_usb_fdd: disk 81h cannot be read"

; The hook, copied to offset 0 of its segment; its data addressed through
; CS.
hook:
        test dl, dl
        jz .stick
        jmp far [cs:H(old_int13)]
.stick:
        mov [cs:H(function)], ah
        mov dl, STICK
%ifdef PACKET_WRITES_FAIL
        cmp ah, 0x43
        jne .pass
        mov ah, 0x80                    ; time-out, and nothing written
        stc
        jmp .answered
.pass:
%endif
        pushf
        call far [cs:H(old_int13)]
.answered:
        push bp
        mov bp, sp                      ; BP+2 IP, +4 CS, +6 the caller's flags
        jc .carry
        and byte [bp + 6], 0xFE
        jmp .drive
.carry:
        or byte [bp + 6], 0x01
.drive:
        cmp byte [cs:H(function)], 0x08
        je .done
        cmp byte [cs:H(function)], 0x15
        je .done
        mov dl, 0x00
.done:
        pop bp
        iret
old_int13:      dd 0
function:       db 0
hook_end:

        times 510 - ($ - $$) db 0
        dw 0xAA55
