; SPDX-License-Identifier: MIT
; Boot program of usb_boot_test.sh: the boot image's first three sectors.
; The BIOS (from a CD) or the image's loader (from a disk) loads the first
; to 0000:7C00 and starts it with DL = the emulated drive; it reads the
; other two behind it (CHS 0/0/2, two sectors) through that drive.
;
; It asks the emulated drive what a boot program asks and writes one line on
; the second serial port (COM2, I/O port 2F8h; the BIOS may copy its screen
; to the first), e.g. for a 1.44 MB floppy booted from a stick:
;
;   USB-PROBE DL=00 SPT=18 HEADS=2 CYLS=80 LAST=OK PAST=ER04 WRITE=ER03
;   EQ=07 HD=01 MEM=OK OTHER=FA31 END     (one line)
;
;   DL      the drive it was started with, hex
;   SPT, HEADS, CYLS   the geometry of INT 13h AH=08h, decimal (GEO=ERxx:
;           AH=08h failed with status xx)
;   LAST    a read by CHS (AH=02h) of the image's last sector, which must
;           start with the marker "USB-PROBE-LAST-SECTOR": OK, BAD (other
;           bytes) or ERxx (the status of a failed read)
;   PAST    a read of two sectors from the last one on: past the image's end
;   WRITE   a write (AH=03h) of the last sector with other bytes: it must
;           fail, ERxx; OK means the drive took it
;   EQ      the equipment word's low byte (0040:0010: bit 0 a floppy drive,
;           bits 6 and 7 the floppy drives less one), hex
;   HD      the number of hard disks (0040:0075), hex
;   MEM     OK when INT 13h's handler lies in memory taken from the top
;           of conventional memory: at or above the top (0040:0013, in KiB)
;           and below the EBDA (0040:000E); ERFF when not
;   OTHER   the first two bytes of the first sector of the other drive:
;           80h for a floppy, 81h for a hard disk (the BIOS's first disk, one
;           number up), hex; ERxx when that read fails
; and, started as a hard disk (DL 80h or above):
;   EXT     AH=41h: OK, or ERxx
;   XREAD   after EXT=OK: a read (AH=42h) of the last sector by its LBA, as
;           LAST
;   XSIZE   after EXT=OK: the sectors AH=48h tells of (the low 16 bits),
;           decimal, or ERxx
; Then it writes EXIT_CODE to I/O port F4h, which ends QEMU when it runs with
; "-device isa-debug-exit,iobase=0xf4,iosize=0x04" (QEMU's exit status is
; then EXIT_CODE * 2 + 1), and halts where no such device is.
;
; When those two sectors cannot be read it writes "USB-PROBE LOAD-ERROR".
;
; Build:  nasm -f bin -DSPT=18 -DHEADS=2 -DCYLS=80 -o probe.img usb_probe.asm
;         nasm -f bin -DHARDDISK -o disk.img usb_probe.asm
; and pad the image to its size (SPT * HEADS * CYLS sectors) with its last
; sector starting with the marker.
;
; With HARDDISK the first sector is a master boot record with the partition
; table of bootsector.asm: one FAT12 partition ending at CHS 7/3/32 on a disk
; of 8 cylinders, 4 heads and 32 sectors per track (1024 sectors, 512 KiB).

%ifndef EXIT_CODE
%define EXIT_CODE 0x10
%endif
%ifdef HARDDISK
%define SPT 32
%define HEADS 4
%define CYLS 8
%endif
%ifndef SPT
%error "SPT, HEADS and CYLS (or HARDDISK) must be defined"
%endif

COM2    equ 0x2F8
BUFFER  equ 0x9000
LAST_CX equ ((CYLS - 1) & 0xFF) << 8 | ((CYLS - 1) >> 8) << 6 | SPT
LAST_DH equ HEADS - 1

        bits 16
        cpu 386
        org 0x7C00

start:
        cli
        xor ax, ax
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov sp, 0x7C00
        sti
        jmp 0x0000:.here                ; some BIOSes enter at 07C0:0000
.here:
        cld
        mov [drive], dl
        ; Sectors 2 and 3 (CHS 0/0/2 and 0/0/3), the rest of the probe,
        ; through the drive it was started from.
        mov ax, 0x0202
        mov cx, 0x0002
        xor dh, dh
        mov bx, 0x7E00
        int 0x13
        jnc main
        mov si, msg_load_error
        call puts
        jmp halt

; puts: writes the zero-terminated text at DS:SI.
puts:
        push ax
.next:
        lodsb
        test al, al
        jz .done
        call putc
        jmp .next
.done:
        pop ax
        ret

; putc: writes AL on COM2.
putc:
        push dx
        push ax
        mov dx, COM2 + 5                ; line status register
.wait:
        in al, dx
        test al, 0x20                   ; transmitter holding register empty
        jz .wait
        pop ax
        mov dx, COM2
        out dx, al
        pop dx
        ret

halt:
        mov al, EXIT_CODE
        out 0xF4, al                    ; QEMU's isa-debug-exit
.halt:
        cli
        hlt
        jmp .halt

msg_load_error: db "USB-PROBE LOAD-ERROR", 13, 10, 0
drive:     db 0

%ifdef HARDDISK
        times 446 - ($ - $$) db 0
; partition 1: active, FAT12, CHS 0/1/1 .. 7/3/32, LBA 32, 992 sectors
        db 0x80
        db 1, 1, 0
        db 0x01
        db 3, 32, 7
        dd 32
        dd 992
        times 3 * 16 db 0
%endif
        times 510 - ($ - $$) db 0
        dw 0xAA55

; ---- Sectors 2 and 3 -------------------------------------------------------

main:
        mov si, msg_dl
        call puts
        mov al, [drive]
        call put_hex8

        ; AH=08h: the geometry.
        xor di, di
        mov ah, 0x08
        mov dl, [drive]
        int 0x13
        push 0
        pop es
        mov si, msg_geo
        jc .geo_error
        push cx
        push dx
        mov si, msg_spt
        call puts
        mov al, cl
        and ax, 0x3F
        call put_dec
        mov si, msg_heads
        call puts
        pop ax
        movzx ax, ah
        inc ax
        call put_dec
        mov si, msg_cyls
        call puts
        pop ax
        xchg al, ah
        shr ah, 6
        inc ax
        call put_dec
        jmp .last
.geo_error:
        call put_status

.last:
        ; AH=02h: the last sector, which holds the marker.
        mov si, msg_last
        mov ax, 0x0201
        call chs_last
        call put_read

        mov si, msg_past
        mov ax, 0x0202
        call chs_last
        call put_status

        mov si, msg_write
        mov byte [BUFFER], 'W'          ; other bytes than the image's
        mov ax, 0x0301
        call chs_last
        call put_status

        mov si, msg_eq
        call puts
        mov al, [0x410]
        call put_hex8
        mov si, msg_hd
        call puts
        mov al, [0x475]
        call put_hex8

        ; INT 13h's handler lies in memory taken from the top of
        ; conventional memory: at or above the top, below the EBDA.
        mov si, msg_mem
        mov ax, [0x413]
        shl ax, 6
        mov bx, [0x13 * 4 + 2]
        cmp bx, ax                      ; CF: below the top
        jb .mem
        mov ax, [0x40E]                 ; the EBDA's segment, 0 for none
        dec ax                          ; (none: FFFFh)
        cmp ax, bx                      ; CF: at or above the EBDA
.mem:
        mov ah, 0xFF
        call put_status

        ; The other drive's first sector.
        mov si, msg_other
        mov dl, 0x80
        test byte [drive], 0x80
        jz .other
        inc dl
.other:
        mov ax, 0x0201
        mov cx, 0x0001
        xor dh, dh
        mov bx, BUFFER
        int 0x13
        jc .other_error
        call puts
        mov al, [BUFFER]
        call put_hex8
        mov al, [BUFFER + 1]
        call put_hex8
        jmp .extensions
.other_error:
        call put_status

.extensions:
        test byte [drive], 0x80
        jz .end
        mov si, msg_ext
        mov ah, 0x41
        mov bx, 0x55AA
        mov dl, [drive]
        int 0x13
        call put_status
        jc .end
        mov si, msg_xread
        mov ah, 0x42
        mov dl, [drive]
        push si
        mov si, dap
        int 0x13
        pop si
        call put_read
        mov si, msg_xsize
        mov ah, 0x48
        mov dl, [drive]
        push si
        mov si, BUFFER
        mov word [si], 0x1A
        int 0x13
        pop si
        jc .size_error
        call puts
        mov ax, [BUFFER + 16]
        call put_dec
        jmp .end
.size_error:
        call put_status

.end:
        mov si, msg_end
        call puts
        jmp halt

; chs_last: AX as given at the image's last sector, ES:BX = BUFFER.
chs_last:
        mov cx, LAST_CX
        mov dh, LAST_DH
        mov dl, [drive]
        mov bx, BUFFER
        int 0x13
        ret

; put_read: writes the text at SI and, for CF, ERxx (AH); else OK when
; BUFFER starts with the marker, BAD when it does not.
put_read:
        jc put_status
        call puts
        mov si, marker
        mov di, BUFFER
        mov cx, marker_size
        repe cmpsb
        mov si, msg_ok
        je puts
        mov si, msg_bad
        jmp puts

; put_status: writes the text at SI and, for CF, ERxx (AH); else OK. Keeps CF.
put_status:
        pushf
        call puts
        popf
        pushf
        mov si, msg_ok
        jnc .ok
        mov si, msg_er
        call puts
        mov al, ah
        call put_hex8
        popf
        ret
.ok:
        call puts
        popf
        ret

; put_hex8: writes AL as two hex digits.
put_hex8:
        push ax
        shr al, 4
        call .digit
        pop ax
        and al, 0x0F
.digit:
        push ax
        add al, '0'
        cmp al, '9'
        jbe .out
        add al, 'A' - '9' - 1
.out:
        call putc
        pop ax
        ret

; put_dec: writes AX in decimal.
put_dec:
        xor cx, cx
        mov bx, 10
.divide:
        xor dx, dx
        div bx
        push dx
        inc cx
        test ax, ax
        jnz .divide
.print:
        pop ax
        add al, '0'
        call putc
        loop .print
        ret

msg_dl:    db "USB-PROBE DL=", 0
msg_geo:   db " GEO=", 0
msg_spt:   db " SPT=", 0
msg_heads: db " HEADS=", 0
msg_cyls:  db " CYLS=", 0
msg_last:  db " LAST=", 0
msg_past:  db " PAST=", 0
msg_write: db " WRITE=", 0
msg_eq:    db " EQ=", 0
msg_hd:    db " HD=", 0
msg_mem:   db " MEM=", 0
msg_other: db " OTHER=", 0
msg_ext:   db " EXT=", 0
msg_xread: db " XREAD=", 0
msg_xsize: db " XSIZE=", 0
msg_end:   db " END", 13, 10, 0
msg_ok:    db "OK", 0
msg_bad:   db "BAD", 0
msg_er:    db "ER", 0
marker:    db "USB-PROBE-LAST-SECTOR"
marker_size equ $ - marker

; AH=42h's packet: the last sector to BUFFER.
dap:       db 0x10, 0
           dw 1
           dw BUFFER, 0
           dd CYLS * HEADS * SPT - 1, 0

        times 1536 - ($ - $$) db 0
