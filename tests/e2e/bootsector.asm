; SPDX-License-Identifier: MIT
; Boot sector for telvaro's end-to-end tests and for tools/sample-run.
;
; The BIOS loads this sector from the CD's El Torito boot image to 0000:7C00
; and jumps to it with DL = the BIOS drive number of the emulated drive
; (00h for a floppy emulation, 80h for a hard-disk emulation).
;
; It writes, on the screen (INT 10h teletype) and on the first serial port
; (COM1, I/O port 3F8h):
;
;   Hello from a telvaro-patched CD
;   TELVARO-BOOT DL=00 SPT=18 HEADS=2 CYLS=80
;
; DL is the start drive in hex; SPT (sectors per track), HEADS and CYLS are
; the geometry that INT 13h function 08h returns for that drive, in decimal.
; When function 08h fails the second line reads
;   TELVARO-BOOT DL=00 INT13-08-ERROR AH=xx
; Then it writes EXIT_CODE to I/O port F4h, which ends QEMU when QEMU runs
; with "-device isa-debug-exit,iobase=0xf4,iosize=0x04" (QEMU's exit status
; is then EXIT_CODE * 2 + 1), and halts for good where no such device is.
;
; Build:  nasm -f bin -o floppy.bin bootsector.asm             (floppy)
;         nasm -f bin -DHARDDISK -o mbr.bin bootsector.asm     (hard disk)
;
; With HARDDISK the sector is a master boot record: the code stays below
; offset 446 and the partition table holds one FAT12 partition on a disk of
; 8 cylinders, 4 heads and 32 sectors per track (1024 sectors = 524288
; bytes): LBA 32 to 1023, CHS 0/1/1 to 7/3/32.  In a hard-disk emulation the
; BIOS takes the disk's geometry from the end of that partition (and INT 13h
; function 08h may keep the last cylinder back, as PC BIOSes traditionally
; do, so CYLS can read one less).

%ifndef EXIT_CODE
%define EXIT_CODE 0x10
%endif

COM1    equ 0x3F8

        bits 16
        org 0x7C00

start:
        cli
        xor ax, ax
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov sp, 0x7C00
        sti
        jmp 0x0000:main                 ; some BIOSes enter at 07C0:0000
main:
        cld
        mov [boot_drive], dl

        mov si, msg_hello
        call puts
        mov si, msg_tag
        call puts
        mov al, [boot_drive]
        call put_hex8

        ; INT 13h AH=08h: get drive parameters.  ES:DI = 0 guards against
        ; BIOSes that return a floppy parameter table pointer in ES:DI.
        xor di, di
        mov es, di
        mov dl, [boot_drive]
        mov ah, 0x08
        int 0x13
        jc .error

        mov [geom_cx], cx
        mov [geom_dh], dh

        mov si, msg_spt
        call puts
        mov al, [geom_cx]               ; CL bits 0-5: sectors per track
        and ax, 0x003F
        call put_dec

        mov si, msg_heads
        call puts
        xor ax, ax
        mov al, [geom_dh]               ; DH: highest head number
        inc ax
        call put_dec

        mov si, msg_cyls
        call puts
        mov al, [geom_cx + 1]           ; CH: cylinder bits 0-7
        mov ah, [geom_cx]               ; CL bits 6-7: cylinder bits 8-9
        shr ah, 6
        inc ax
        call put_dec
        jmp .done

.error:
        mov [geom_dh], ah
        mov si, msg_error
        call puts
        mov al, [geom_dh]
        call put_hex8

.done:
        mov si, msg_crlf
        call puts

        mov al, EXIT_CODE
        out 0xF4, al                    ; QEMU isa-debug-exit
.halt:
        cli
        hlt
        jmp .halt

; puts: write the zero-terminated string at DS:SI
puts:
        lodsb
        test al, al
        jz .ret
        call putc
        jmp puts
.ret:
        ret

; putc: write AL on the screen and on COM1
putc:
        push ax
        push bx
        push dx
        push ax
        mov ah, 0x0E                    ; INT 10h teletype output
        mov bx, 0x0007
        int 0x10
        mov dx, COM1 + 5                ; line status register
.wait:
        in al, dx
        test al, 0x20                   ; transmitter holding register empty
        jz .wait
        pop ax
        mov dx, COM1
        out dx, al
        pop dx
        pop bx
        pop ax
        ret

; put_hex8: write AL as two hex digits
put_hex8:
        push ax
        shr al, 4
        call .digit
        pop ax
        and al, 0x0F
.digit:
        add al, '0'
        cmp al, '9'
        jbe .out
        add al, 'A' - '9' - 1
.out:
        jmp putc

; put_dec: write AX in decimal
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

msg_hello:  db "Hello from a telvaro-patched CD", 13, 10, 0
msg_tag:    db "TELVARO-BOOT DL=", 0
msg_spt:    db " SPT=", 0
msg_heads:  db " HEADS=", 0
msg_cyls:   db " CYLS=", 0
msg_error:  db " INT13-08-ERROR AH=", 0
msg_crlf:   db 13, 10, 0

boot_drive: db 0
geom_dh:    db 0
geom_cx:    dw 0

%ifdef HARDDISK
        times 446 - ($ - $$) db 0
; partition 1: active, FAT12, CHS 0/1/1 .. 7/3/32, LBA 32, 992 sectors
        db 0x80                         ; active
        db 1, 1, 0                      ; first CHS: head 1, sector 1, cyl 0
        db 0x01                         ; type: FAT12
        db 3, 32, 7                     ; last CHS: head 3, sector 32, cyl 7
        dd 32                           ; first LBA
        dd 992                          ; sector count
        times 3 * 16 db 0               ; partitions 2 to 4: empty
%endif
        times 510 - ($ - $$) db 0
        dw 0xAA55                       ; boot signature: bytes 55 AA
