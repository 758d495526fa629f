; SPDX-License-Identifier: MIT
; Boot program of usb_boot_test.sh: the boot image's first PROBE_SECTORS
; sectors. The BIOS (from a CD) or the image's loader (from a disk) loads
; the first to 0000:7C00 and starts it with DL = the emulated drive; it
; reads the others behind it (CHS 0/0/2 on, one call) through that drive.
;
; It calls the emulated drive as boot programs do and writes one line on
; the second serial port (COM2, I/O port 2F8h; the BIOS may copy its screen
; to the first), e.g. for a 1.44 MB floppy booted from a stick:
;
;   USB-PROBE DL=00 SPT=18 HEADS=2 CYLS=80 LAST=OK PAST=ER04 STATUS=ER04
;   WRITE=ER03 BADFN=ER01 TYPE=02 READ=OK EQ=07 HD=01 MEM=OK OTHER=EB58
;   NEXT=ER01 COUNT=01 EXT=ER01 REGS=OK END     (one line)
;
; Each sector of the image behind the probe's own starts with its number
; (LBA) as a dword, its stamp; the last one holds behind it the marker
; "USB-PROBE-LAST-SECTOR" (the probe's own sectors stand for their stamps
; with their first four bytes). A call's result is OK (CF clear), or ERxx: CF
; set, xx the status in AH, hex.
;
;   DL      the drive it was started with, hex
;   SPT, HEADS, CYLS   the geometry of INT 13h AH=08h, decimal (GEO=ERxx:
;           AH=08h failed)
;   LAST    AH=02h of the image's last sector: OK when it holds its stamp
;           and the marker, BAD when not, or ERxx
;   PAST    AH=02h of two sectors from the last one on: past the image's end
;   STATUS  AH=01h right behind PAST: the status of that call
;   WRITE   AH=03h of the last sector: it must fail, ERxx; OK means the
;           drive took it
;   BADFN   AH=30h, a function of neither kind of drive: ER01
;   TYPE    AH=15h: AH as it comes back, hex (02: a floppy drive that tells
;           of disk changes; 03: a hard disk, then /its sectors from CX:DX,
;           decimal), or ERxx
;   READ    the whole image by AH=02h, each track in two calls: sectors 1
;           to n and n+1 to the track's last, n = the track's number modulo
;           (SPT - 1), plus 1. OK, or the first fault of a call: ERxx (CF
;           set), AHxx (CF clear, AH not 0), ALn (AL not the sectors
;           asked for), BAD (a sector without its stamp), with @ and the
;           sector (LBA, decimal): the call's first, for BAD the sector's
;   EQ      the equipment word's low byte (0040:0010: bit 0 a floppy drive,
;           bits 6 and 7 the floppy drives less one), hex
;   HD      the number of hard disks (0040:0075), hex
;   MEM     OK when INT 13h's handler lies in memory taken from the top
;           of conventional memory: at or above the top (0040:0013, in KiB)
;           and below the EBDA (0040:000E); ERFF when not
;   OTHER   the first two bytes of the first sector of the other drive:
;           80h for a floppy, 81h for a hard disk (the BIOS's first disk, one
;           number up), hex; ERxx when that read fails
;   NEXT    the first two bytes of the first sector of the drive one
;           number up from the other: 01h for a floppy (the machine's
;           first floppy drive, one number up), 82h for a hard disk (the
;           BIOS's second disk); ERxx when that read fails
;   COUNT   AH=08h of that drive: DL, the drives of its kind, hex; or ERxx
;   EXT     started as a floppy: AH=41h to 48h must each fail with 01h (no
;           extensions): ER01; else the first that does not, its result
;           with @ and the function, e.g. OK@41.
;           Started as a hard disk (DL 80h or above): AH=41h, OK or ERxx;
;           after OK:
;   XREAD, X127, X64K, XODD   AH=42h reads by a packet: the last sector;
;           127 sectors from 250 on (across 256); 16 sectors to 1FF0:0000,
;           across the 64 KiB boundary at 20000h within the first sector;
;           9 sectors to 3000:0001, an odd offset. OK, or the first fault
;           as READ tells, CNn for the packet's count n written back
;   XPAST   AH=42h of 4 sectors from the last but one: ERxx/n, n the count
;           written back (decimal), which must be the sectors that came:
;           else !m behind, m those that came
;   XSIZE   the sectors AH=48h tells of, decimal, or ERxx
;   REGS    OK when each call gave back every register but AX and the
;           flags as it was, DS, ES and the upper halves of the 32-bit
;           registers too; else AHxx: the function of the first that did
;           not. All calls but those with results in other registers: the
;           first read, AH=08h, 15h and 41h, and 41h to 48h on a floppy
; Then it ends QEMU (probe.inc's halt).
;
; When its other sectors cannot be read it writes "USB-PROBE LOAD-ERROR".
;
; Build:  nasm -f bin -DSPT=18 -DHEADS=2 -DCYLS=80 -o probe.img usb_probe.asm
;         nasm -f bin -DHARDDISK -o disk.img usb_probe.asm
; and pad the image to its size (SPT * HEADS * CYLS sectors), each sector
; behind the probe's own (the file's size) with its stamp, the last with
; the marker. With HARDDISK the first sector is a master boot record
; (probe.inc's).

%define PROBE_NAME "USB-PROBE"
%include "probe.inc"

BUFFER    equ 0x9000                    ; LAST, PAST, WRITE, OTHER, XREAD
TRACK_SEG equ 0x1000                    ; READ's buffer
XPAST_SEG equ 0x4000
NO_FUNCTION equ 0x30                    ; BADFN's

; The variables, below the probe (segment 0), behind probe.inc's drive.
regs_fn     equ 0x0601                  ; byte: REGS: FFh, or the function
flags_after equ 0x0602                  ; word: int13_checked's
track       equ 0x0604                  ; word: READ's track
split       equ 0x0606                  ; byte: n, its first call's sectors
function    equ 0x0607                  ; byte: EXT's function
first_lba   equ 0x0608                  ; dword: check_read's read
count       equ 0x060C                  ; word: and its sectors,
count_name  equ 0x060E                  ; word: the text of the count it told
packet      equ 0x0610                  ; 66 bytes: AH=42h's packet, AH=48h's buffer

; ---- The other sectors -----------------------------------------------------

main:
        mov byte [regs_fn], 0xFF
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
        jc .geo_error
        push cx
        push dx
        mov si, msg_spt
        call puts
        movzx eax, cl
        and al, 0x3F
        call put_dec
        mov si, msg_heads
        call puts
        pop ax
        movzx eax, ah
        inc ax
        call put_dec
        mov si, msg_cyls
        call puts
        pop ax
        xchg al, ah
        shr ah, 6
        movzx eax, ax
        inc ax
        call put_dec
        jmp .last
.geo_error:
        mov si, msg_geo
        call puts
        call put_result

.last:
        mov si, msg_last
        call puts
        mov ax, 0x0201
        call chs_last
        jc .last_result
        cmp dword [BUFFER], TOTAL - 1
        jne .last_bad
        mov si, BUFFER + 4
        mov di, marker
        mov cx, marker_size
        repe cmpsb
        je .last_result
.last_bad:
        mov si, msg_bad
        call puts
        jmp .past
.last_result:
        call put_result

.past:
        mov si, msg_past
        call puts
        mov ax, 0x0202
        call chs_last
        call put_result

        ; AH=01h: the status of the call before, PAST's.
        mov si, msg_status
        call puts
        mov ah, 0x01
        mov dl, [drive]
        call int13_checked
        call put_result

        mov si, msg_write
        call puts
        mov byte [BUFFER], 'W'          ; other bytes than the image's
        mov ax, 0x0301
        call chs_last
        call put_result

        mov si, msg_badfn
        call puts
        mov ah, NO_FUNCTION
        mov dl, [drive]
        call int13_checked
        call put_result

        ; AH=15h: the drive's type; a hard disk's size in CX:DX.
        mov si, msg_type
        call puts
        mov ah, 0x15
        mov dl, [drive]
        int 0x13
        jc .type_error
        mov bp, ax
        mov al, ah
        call put_hex8
        mov ax, bp
        cmp ah, 0x03
        jne .read
        mov al, '/'
        call putc
        mov ax, cx
        shl eax, 16
        mov ax, dx
        call put_dec
        jmp .read
.type_error:
        call put_result

        ; The whole image by AH=02h, each track in two calls.
.read:
        mov si, msg_read
        call puts
        mov word [track], 0
.track:
        mov ax, [track]
        xor dx, dx
        mov bx, SPT - 1
        div bx
        inc dx                          ; n = track mod (SPT - 1) + 1
        mov [split], dl
        mov cl, 1
        mov al, dl
        call read_chs
        jc .drives
        mov cl, [split]
        inc cl
        mov al, SPT
        sub al, [split]
        call read_chs
        jc .drives
        inc word [track]
        cmp word [track], CYLS * HEADS
        jb .track
        mov si, msg_ok
        call puts

.drives:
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
        call puts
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
        call put_result

        ; The other drive's first sector.
        mov si, msg_other
        call puts
        mov dl, 0x80
        test byte [drive], 0x80
        jz .other
        inc dl
.other:
        call first_bytes

        ; The machine's drive one number up from its first of the
        ; emulated drive's kind: its first sector, and the drives of the
        ; kind that AH=08h tells of.
        mov si, msg_next
        call puts
        mov dl, 0x01
        test byte [drive], 0x80
        jz .next
        mov dl, 0x82
.next:
        push dx
        call first_bytes
        mov si, msg_count
        call puts
        pop dx
        mov ah, 0x08
        xor di, di
        int 0x13
        push 0
        pop es
        jc .count_error
        mov al, dl
        call put_hex8
        jmp .extensions
.count_error:
        call put_result

.extensions:
        mov si, msg_ext
        call puts
        test byte [drive], 0x80
        jnz .disk
        ; A floppy: AH=41h to 48h each fail with 01h. Their registers: a
        ; packet of no sectors (and AH=48h's buffer of 26 bytes), AL 02h
        ; (AH=45h: the lock's state, no change).
        mov byte [function], 0x41
.function:
        mov word [packet], 0x001A
        xor ax, ax
        mov di, packet + 2
        mov cx, 32
        rep stosw
        mov ah, [function]
        mov al, 0x02
        mov bx, 0x55AA
        mov dl, [drive]
        mov si, packet
        int 0x13
        push 0
        pop es
        jnc .not_refused
        cmp ah, 0x01
        jne .not_refused
        inc byte [function]
        cmp byte [function], 0x48
        jbe .function
        stc
        call put_result                 ; ER01
        jmp .registers
.not_refused:
        call put_result
        mov al, '@'
        call putc
        mov al, [function]
        call put_hex8
        jmp .registers

.disk:
        mov ah, 0x41
        mov bx, 0x55AA
        mov dl, [drive]
        int 0x13
        call put_result
        jc .registers
        mov bx, packet_reads
.packet_read:
        mov si, [bx]
        call puts
        push bx
        mov eax, [bx + 2]
        mov cx, [bx + 6]
        les di, [bx + 8]
        call read_packet
        pop bx
        les di, [bx + 8]
        push bx
        call check_read
        jc .packet_next
        mov si, msg_ok
        call puts
.packet_next:
        pop bx
        push 0
        pop es
        add bx, 12
        cmp bx, packet_reads_end
        jb .packet_read

        ; Past the end: the count written back, the sectors that came.
        mov si, msg_xpast
        call puts
        mov eax, TOTAL - 2
        mov cx, 4
        push XPAST_SEG
        pop es
        xor di, di
        call read_packet
        call put_result
        jnc .size
        mov al, '/'
        call putc
        movzx eax, word [packet + 2]
        call put_dec
        mov ebp, TOTAL - 2
        mov cx, 4
        call match_stamps               ; BX: the sectors that came
        cmp bx, [packet + 2]
        je .size
        mov al, '!'
        call putc
        movzx eax, bx
        call put_dec

.size:
        push 0
        pop es
        mov si, msg_xsize
        call puts
        mov word [packet], 0x1A
        mov ah, 0x48
        mov dl, [drive]
        mov si, packet
        call int13_checked
        jc .size_error
        mov eax, [packet + 16]
        call put_dec
        jmp .registers
.size_error:
        call put_result

.registers:
        mov si, msg_regs
        call puts
        mov al, [regs_fn]
        cmp al, 0xFF
        jne .changed
        mov si, msg_ok
        call puts
        jmp .end
.changed:
        mov si, msg_ah
        call puts
        call put_hex8

.end:
        mov si, msg_end
        call puts
        jmp halt

; first_bytes: writes the first two bytes of sector 0 (CHS 0/0/1) of the
; drive DL, hex, read (int13_checked) to BUFFER; ERxx when that fails.
first_bytes:
        mov ax, 0x0201
        mov cx, 0x0001
        xor dh, dh
        mov bx, BUFFER
        call int13_checked
        jc put_result
        mov al, [BUFFER]
        call put_hex8
        mov al, [BUFFER + 1]
        jmp put_hex8

; chs_last: the call of AX (function, count) at the image's last sector,
; ES:BX = BUFFER, checked (int13_checked).
chs_last:
        mov cx, LAST_CX
        mov dh, LAST_DH
        mov dl, [drive]
        mov bx, BUFFER
        jmp int13_checked

; read_chs: AH=02h of AL sectors from sector CL of the track [track] to
; TRACK_SEG:0000, checked (int13_checked, check_read). CF after a fault,
; which it wrote.
read_chs:
        movzx dx, al
        mov [count], dx
        mov word [count_name], msg_al
        movzx edx, word [track]
        imul edx, edx, SPT
        movzx ebx, cl
        lea edx, [edx + ebx - 1]
        mov [first_lba], edx
        push ax
        push cx
        push TRACK_SEG
        pop es
        xor di, di
        call prefill
        mov ax, [track]
        xor dx, dx
        mov bx, HEADS
        div bx                          ; AX = the cylinder, DX = the head
        mov dh, dl
        pop cx
        mov ch, al
        shl ah, 6
        or cl, ah                       ; cylinder bits 8 and 9
        pop ax
        mov ah, 0x02
        mov dl, [drive]
        xor bx, bx
        call int13_checked
        movzx dx, al                    ; the flags as the call left them
        push TRACK_SEG
        pop es
        call check_read
        push 0
        pop es
        ret

; read_packet: AH=42h (int13_checked) of CX sectors from sector EAX to
; ES:DI through [packet], for check_read ([first_lba], [count]).
; OUT: CF and AX as the call gave them, DX = the packet's count after it.
read_packet:
        mov [first_lba], eax
        mov [count], cx
        mov word [count_name], msg_cn
        mov word [packet], 0x0010
        mov [packet + 2], cx
        mov [packet + 4], di
        mov [packet + 6], es
        mov [packet + 8], eax
        mov dword [packet + 12], 0
        call prefill
        mov ah, 0x42
        mov dl, [drive]
        mov si, packet
        call int13_checked
        mov dx, [packet + 2]
        ret

; check_read: the results of the read just made of [count] sectors from
; [first_lba] to ES:DI: CF and AH as it gave them, DX the sectors it tells
; of ([count_name]: AL or CN). All right: CF clear, nothing written. Else
; CF, and it writes the fault as READ tells (ERxx, AHxx, ALn or CNn, BAD,
; with @ and the sector).
check_read:
        jc .error
        test ah, ah
        jnz .status
        cmp dx, [count]
        jne .count
        mov ebp, [first_lba]
        mov cx, [count]
        call match_stamps
        jc .bad
        ret
.error:
        mov si, msg_er
        jmp .hex
.status:
        mov si, msg_ah
.hex:
        call puts
        mov al, ah
        call put_hex8
        jmp .first
.count:
        mov si, [count_name]
        call puts
        movzx eax, dx
        call put_dec
        jmp .first
.bad:
        mov si, msg_bad
        call puts
        mov eax, ebp
        jmp .at
.first:
        mov eax, [first_lba]
.at:
        push eax
        mov al, '@'
        call putc
        pop eax
        call put_dec
        stc
        ret

; prefill: [count] sectors at ES:DI start with FFFFFFFFh, no stamp.
prefill:
        pusha
        push es
        mov cx, [count]
        jcxz .done
.next:
        mov dword [es:di], 0xFFFFFFFF
        mov ax, es
        add ax, 512 / 16
        mov es, ax
        loop .next
.done:
        pop es
        popa
        ret

; match_stamps: CX sectors at ES:DI against the stamps of sector EBP on.
; OUT: BX = how many from the first hold their stamps, EBP = the first
;      that does not (or the one behind the last); CF when BX < CX.
match_stamps:
        push es
        push cx
        push edx
        xor bx, bx                      ; CF clear
        jcxz .done
.next:
        call stamp_of
        cmp edx, [es:di]
        jne .short
        inc bx
        inc ebp
        mov dx, es
        add dx, 512 / 16
        mov es, dx
        loop .next
        clc
        jmp .done
.short:
        stc
.done:
        pop edx
        pop cx
        pop es
        ret

; stamp_of: EDX = what sector EBP starts with: its stamp, and for the
; probe's own sectors their first bytes as loaded.
stamp_of:
        mov edx, ebp
        cmp ebp, PROBE_SECTORS
        jae .done
        push bx
        mov bx, bp
        shl bx, 9
        mov edx, [bx + 0x7C00]
        pop bx
.done:
        ret

; int13_checked: INT 13h, after which every register but AX and the flags
; must be as it was, DS, ES and the upper halves of the 32-bit registers
; too (which it sets to a pattern for the call); when one is not, [regs_fn]
; = the function (AH) of the first such call.
; IN, OUT: those of INT 13h (the upper halves of the registers changed).
%macro seed 3
        ror %1, 16
        mov %2, %3
        ror %1, 16
%endmacro
int13_checked:
        seed eax, ax, 0xA0A0
        seed ebx, bx, 0xB0B0
        seed ecx, cx, 0xC0C0
        seed edx, dx, 0xD0D0
        seed esi, si, 0x5151
        seed edi, di, 0xD1D1
        seed ebp, bp, 0xB1B1
        push ds
        push es
        pushad                          ; the registers before
        int 0x13
        pushf
        pop word [cs:flags_after]
        pushad                          ; and after
        mov bp, sp                      ; BP+0 after, +32 before, +64 ES, +66 DS
        xor si, si
.compare:
        cmp si, 12                      ; ESP
        je .skip
        mov eax, [bp + si]
        cmp eax, [bp + si + 32]
        jne .changed
.skip:
        add si, 4
        cmp si, 28
        jb .compare
        mov ax, [bp + 30]               ; EAX's upper half
        cmp ax, [bp + 62]
        jne .changed
        mov ax, es
        cmp ax, [bp + 64]
        jne .changed
        mov ax, ds
        cmp ax, [bp + 66]
        je .done
.changed:
        cmp byte [cs:regs_fn], 0xFF
        jne .done
        mov al, [bp + 61]               ; AH before
        mov [cs:regs_fn], al
.done:
        popad
        add sp, 32 + 4                  ; the copy before, ES, DS
        push word [cs:flags_after]
        popf
        ret

; AH=42h's reads of a hard disk (12 bytes each): the key's text, the first
; sector, the count, the buffer's offset and segment.
packet_reads:
        dw msg_xread
        dd TOTAL - 1
        dw 1, BUFFER, 0
        dw msg_x127
        dd 250
        dw 127, 0, 0x1000
        dw msg_x64k
        dd 600
        dw 16, 0, 0x1FF0
        dw msg_xodd
        dd 1000
        dw 9, 1, 0x3000
packet_reads_end:

msg_dl:     db "USB-PROBE DL=", 0
msg_geo:    db " GEO=", 0
msg_spt:    db " SPT=", 0
msg_heads:  db " HEADS=", 0
msg_cyls:   db " CYLS=", 0
msg_last:   db " LAST=", 0
msg_past:   db " PAST=", 0
msg_status: db " STATUS=", 0
msg_write:  db " WRITE=", 0
msg_badfn:  db " BADFN=", 0
msg_type:   db " TYPE=", 0
msg_read:   db " READ=", 0
msg_eq:     db " EQ=", 0
msg_hd:     db " HD=", 0
msg_mem:    db " MEM=", 0
msg_other:  db " OTHER=", 0
msg_next:   db " NEXT=", 0
msg_count:  db " COUNT=", 0
msg_ext:    db " EXT=", 0
msg_xread:  db " XREAD=", 0
msg_x127:   db " X127=", 0
msg_x64k:   db " X64K=", 0
msg_xodd:   db " XODD=", 0
msg_xpast:  db " XPAST=", 0
msg_xsize:  db " XSIZE=", 0
msg_regs:   db " REGS=", 0
msg_end:    db " END", 13, 10, 0
msg_bad:    db "BAD", 0
msg_ah:     db "AH", 0
msg_al:     db "AL", 0
msg_cn:     db "CN", 0
marker:     db "USB-PROBE-LAST-SECTOR"
marker_size equ $ - marker

        PROBE_END
