; SPDX-License-Identifier: MIT
; Boot program of usb_boot_test.sh that writes through the emulated drive:
; the boot image's first PROBE_SECTORS sectors (probe.inc). It writes
; patterns with AH=03h (by CHS) and, on a hard disk, AH=43h (by packet),
; reads each back, and writes one line on COM2, e.g. for a hard disk
; booted from a writable stick:
;
;   WRITE-PROBE DL=80 TRACK=OK BOUNCE=OK MANY=OK PAST=ER04/KEPT FORMAT=ER01
;   XMANY=OK XBOUNCE=OK XPAST=ER04/0/KEPT END     (one line)
;
; The pattern of sector L (LBA) is 128 dwords, dword j = 57000000h + 128 L
; + j. Each case writes it to its sectors, then reads them back (AH=02h or
; 42h) into a buffer filled with FFh; its result is OK, or the write's
; fault ERxx (CF set, xx the status in AH, hex), ALn or CNn (the count it
; told, n, not all), or the read's: RERxx, BAD@L (the first sector that
; does not hold its pattern).
;
;   TRACK   AH=03h of 4 sectors from the last but one of track 1 on,
;           across the track's end
;   BOUNCE  AH=03h of 16 sectors from 100 on, from 1FF0:0000 (the first
;           sector crosses the 64 KiB boundary at 20000h)
;   MANY    AH=03h of 127 sectors from 200 on, from 1000:0000
;   PAST    AH=03h of 2 sectors from the last on, past the image's end:
;           ERxx, then /KEPT when the last sector still holds its stamp
;           (its LBA as the first dword, as usb_boot_test.sh stamps the
;           sectors behind the probe's own), /CHANGED when not
;   FORMAT  AH=05h of track 0: ERxx, or OK
; and on a hard disk (DL 80h or above):
;   XMANY   AH=43h of 127 sectors from 400 on, one packet, from 1000:0000
;   XBOUNCE AH=43h of 16 sectors from 600 on, from 2FF0:0080 (across
;           30000h)
;   XPAST   AH=43h of 2 sectors from the last on: ERxx/n (n the packet's
;           count written back, decimal) and /KEPT or /CHANGED
; From a read-only drive each write fails (ER03) and nothing is read back.
;
; Build:  nasm -f bin -DSPT=18 -DHEADS=2 -DCYLS=80 -o probe.img usb_write_probe.asm
;         nasm -f bin -DHARDDISK -o disk.img usb_write_probe.asm

%define PROBE_NAME "WRITE-PROBE"
%include "probe.inc"

READ_SEG  equ 0x5000                    ; the reads back (127 sectors fit)
LAST_BUF  equ 0x9000                    ; PAST's read of the last sector

; The variables, behind probe.inc's drive.
case      equ 0x0602                    ; word: the case's row
cases_last equ 0x0604                   ; word: behind the last case to run
packet    equ 0x0610                    ; 16 bytes: AH=42h's and 43h's packet

main:
        mov si, msg_dl
        call puts
        mov al, [drive]
        call put_hex8
        mov word [cases_last], cases_disk
        test byte [drive], 0x80
        jz .first
        mov word [cases_last], cases_end ; a hard disk: the packets' too
.first:
        mov bx, cases
.case:
        mov [case], bx
        mov si, [bx + C_TEXT]
        call puts
        call [bx + C_RUN]
        mov bx, [case]
        add bx, CASE_SIZE
        cmp bx, [cases_last]
        jb .case
        mov si, msg_end
        call puts
        jmp halt

; The cases, CASE_SIZE bytes each: the text, the routine that runs it,
; the function, the first sector, the count, the buffer (offset, segment).
C_TEXT    equ 0
C_RUN     equ 2
C_FN      equ 4
C_LBA     equ 5
C_COUNT   equ 9
C_BUFFER  equ 11
CASE_SIZE equ 15
%macro CASE 7
        dw %1, %2
        db %3
        dd %4
        dw %5, %6, %7
%endmacro
cases:
        CASE msg_track,   write_case, 0x03, 2 * SPT - 2, 4, 0x0000, 0x1000
        CASE msg_bounce,  write_case, 0x03, 100, 16, 0x0000, 0x1FF0
        CASE msg_many,    write_case, 0x03, 200, 127, 0x0000, 0x1000
        CASE msg_past,    past_case,  0x03, TOTAL - 1, 2, 0x0000, 0x1000
        CASE msg_format,  format_case, 0x05, 0, SPT, 0x0000, 0x1000
cases_disk:                             ; a hard disk's only
        CASE msg_xmany,   write_case, 0x43, 400, 127, 0x0000, 0x1000
        CASE msg_xbounce, write_case, 0x43, 600, 16, 0x0080, 0x2FF0
        CASE msg_xpast,   past_case,  0x43, TOTAL - 1, 2, 0x0000, 0x1000
cases_end:
%if (cases_end - cases) % CASE_SIZE
%error "a case of the wrong size"
%endif

; write_case: the case at [case]: its pattern written and read back.
write_case:
        call fill
        call transfer
        jc .fault
        cmp dx, [bx + C_COUNT]
        jne .count
        ; Read back: the function one less (02h, 42h) into READ_SEG.
        push READ_SEG
        pop es
        xor di, di
        mov cx, [bx + C_COUNT]
        shl cx, 7
        mov eax, 0xFFFFFFFF
        rep stosd
        mov word [bx + C_BUFFER], 0
        mov word [bx + C_BUFFER + 2], READ_SEG
        dec byte [bx + C_FN]
        call transfer
        jc .read_fault
        call check
        ret
.read_fault:
        mov al, 'R'
        call putc
.fault:
        jmp put_result
.count:
        mov si, msg_al
        cmp byte [bx + C_FN], 0x40
        jb .told
        mov si, msg_cn
.told:
        call puts
        movzx eax, dx
        jmp put_dec

; past_case: the case at [case], past the image's end: its fault, the
; packet's count after it, whether the last sector kept its stamp.
past_case:
        call fill
        call transfer
        call put_result
        cmp byte [bx + C_FN], 0x40
        jb .kept
        mov al, '/'
        call putc
        movzx eax, dx
        call put_dec
.kept:
        mov al, '/'
        call putc
        mov ax, 0x0201
        mov cx, LAST_CX
        mov dh, LAST_DH
        mov dl, [drive]
        push 0
        pop es
        mov bx, LAST_BUF
        int 0x13
        mov si, msg_changed
        jc .told
        cmp dword [LAST_BUF], TOTAL - 1
        jne .told
        mov si, msg_kept
.told:
        jmp puts

; format_case: AH=05h of track 0 (CHS 0/0), AL sectors, the address
; fields at the case's buffer (not looked at by an emulation).
format_case:
        les bx, [bx + C_BUFFER]
        mov ah, 0x05
        mov al, SPT
        xor cx, cx
        inc cx
        xor dh, dh
        mov dl, [drive]
        int 0x13
        push 0
        pop es
        jmp put_result

; fill: the case's buffer holds the pattern of its sectors.
; IN: BX = the case. Keeps BX.
fill:
        les di, [bx + C_BUFFER]
        mov eax, [bx + C_LBA]
        mov cx, [bx + C_COUNT]
.sector:
        push cx
        push eax
        shl eax, 7
        add eax, 0x57000000
        mov cx, 128
.dword:
        stosd
        inc eax
        loop .dword
        pop eax
        inc eax
        mov dx, es                      ; on by 512 bytes through the segment
        add dx, 512 / 16
        mov es, dx
        sub di, 512
        pop cx
        loop .sector
        push 0
        pop es
        ret

; transfer: the case's call: by CHS (its function below 40h: AL = the
; count, CX/DH the first sector's place) or by a packet.
; IN: BX = the case. OUT: CF and AH as the call gave them, DX = the count
; it told (AL, or the packet's count). Keeps BX.
transfer:
        push bx
        cmp byte [bx + C_FN], 0x40
        jae .packet
        mov eax, [bx + C_LBA]
        xor edx, edx
        mov ecx, SPT
        div ecx                         ; EAX = the track, DX = the sector - 1
        mov cl, dl
        inc cl
        xor dx, dx
        mov si, HEADS
        div si                          ; AX = the cylinder, DX = the head
        mov dh, dl
        mov ch, al
        shl ah, 6
        or cl, ah
        mov ah, [bx + C_FN]
        mov al, [bx + C_COUNT]
        les bx, [bx + C_BUFFER]
        mov dl, [drive]
        int 0x13
        movzx dx, al
        jmp .done
.packet:
        mov word [packet], 0x0010
        mov ax, [bx + C_COUNT]
        mov [packet + 2], ax
        mov eax, [bx + C_BUFFER]
        mov [packet + 4], eax
        mov eax, [bx + C_LBA]
        mov [packet + 8], eax
        mov dword [packet + 12], 0
        mov ah, [bx + C_FN]
        xor al, al
        mov dl, [drive]
        mov si, packet
        int 0x13
        mov dx, [packet + 2]
.done:
        push 0
        pop es
        pop bx
        ret

; check: the sectors read back to READ_SEG hold the case's patterns: OK, or
; BAD@L for the first that does not. IN: BX = the case.
check:
        push READ_SEG
        pop es
        mov eax, [bx + C_LBA]
        mov cx, [bx + C_COUNT]
.sector:
        push eax
        shl eax, 7
        add eax, 0x57000000
        xor di, di
.dword:
        cmp [es:di], eax
        jne .bad
        inc eax
        add di, 4
        cmp di, 512
        jb .dword
        pop eax
        inc eax
        mov dx, es
        add dx, 512 / 16
        mov es, dx
        loop .sector
        push 0
        pop es
        mov si, msg_ok
        jmp puts
.bad:
        pop eax
        push 0
        pop es
        mov si, msg_bad
        call puts
        jmp put_dec

msg_dl:      db "WRITE-PROBE DL=", 0
msg_track:   db " TRACK=", 0
msg_bounce:  db " BOUNCE=", 0
msg_many:    db " MANY=", 0
msg_past:    db " PAST=", 0
msg_format:  db " FORMAT=", 0
msg_xmany:   db " XMANY=", 0
msg_xbounce: db " XBOUNCE=", 0
msg_xpast:   db " XPAST=", 0
msg_end:     db " END", 13, 10, 0
msg_al:      db "AL", 0
msg_cn:      db "CN", 0
msg_bad:     db "BAD@", 0
msg_kept:    db "KEPT", 0
msg_changed: db "CHANGED", 0

        PROBE_END
