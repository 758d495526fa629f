; SPDX-License-Identifier: MIT
; usb_loader.asm: the BIOS loader in the system area of a prepared image.
;
; A BIOS that boots the image from a CD reads the El Torito boot catalog and
; emulates the boot image as a floppy or a hard disk. A BIOS that boots the
; same image from a USB stick or a hard disk reads only the first 512-byte
; sector, the master boot record. This loader sits there and does for the
; disk what the BIOS does for a CD: it finds the boot record in ISO sector
; 17, checks the catalog's validation and default entries, puts an INT 13h
; handler at the top of conventional memory that serves the boot image as
; drive 00h (floppy) or 80h (hard disk), loads the image's first sectors to
; the load segment and jumps there.
;
; Assembled with  nasm -f bin -o usb_loader.bin usb_loader.asm  into
; 512 * (1 + k) bytes, k = STAGE2_SECTORS (at most 15):
;
;   offset  size   what
;   000h    3      EB 58 90: a short jump over the BPB area
;   003h    87     zeros. Some BIOSes write a BIOS parameter block into
;                  0Bh to 59h of the MBR as they load it (they take any
;                  boot sector for a FAT one): no code or data lives here.
;   05Ah    350    stage 1, the MBR's code: moves itself from 0000:7C00 to
;                  0000:0600, reads sectors 1 to k of the disk to 0000:0800
;                  in one call, checks stage 2's signature, jumps to it.
;                  Also the way the disk is read (disk_setup's cells) and
;                  the failure lines that stage 2 uses.
;   1B8h    72     zeros: prepare-iso writes the disk signature, the
;                  partition table and 55 AA here.
;   200h    k*512  stage 2 (sectors 1 to k): the checks of the boot record
;                  and the catalog, the setup, and the resident block:
;     200h  2      signature 'T' 'v' (stage 1 checks it)
;     202h  9      the settings block (src/core/loader_settings.h): zeros
;                  here; prepare-iso fills it in. 202h the flags (01h
;                  writable), 203h the first sector and 207h the sectors
;                  of the boot image that writes may reach (32 bits each)
;     20Bh         stage 2's steps and messages
;     res_start    the resident block, RES_KB KiB when copied: the INT 13h
;                  handler and its data, addressed from its own start (its
;                  segment's offset 0), then its stack, which is not
;                  copied; the rest of the last sector is zero.
;
; With -DCHS_ONLY the loader reads by CHS whatever the BIOS has: the tests'
; way to take the path of a BIOS without the extensions.
;
; The image, seen as a disk in 512-byte sectors: ISO sector N is disk LBA
; 4N to 4N+3. The boot record is ISO sector 17 (LBA 68 to 71); the catalog
; and the boot image are at the 2048-byte sectors the record and the default
; entry name.
;
; Memory while the loader runs (segment 0): 0600h stage 1, 0800h stage 2,
; 3000h the boot record's first 512 bytes, 3800h the catalog's first 512
; bytes and the hard disk image's MBR, the stack below 7C00h; the boot
; image is loaded to the load segment (0 in the entry means 07C0h,
; 0000:7C00).
;
; How the disk is read: stage 1 reads stage 2 in one call; stage 2 reads
; the boot record, the catalog, the hard disk image's MBR and the boot
; image's first sectors through the resident block's transfer where it
; lies, as the handler reads the image once the block is installed:
;   - with INT 13h AH=42h when AH=41h finds the packet functions, else by
;     CHS (AH=02h) with the geometry of AH=08h;
;   - a read (or the handler's write) that fails is tried again after a
;     reset (AH=00h), up to READ_TRIES times in all;
;   - when the packet call fails so although AH=41h offered it (some
;     BIOSes serve USB sticks so), by CHS from then on;
;   - stage 1 only: a BIOS may start the loader with DL 00h or 01h for a
;     disk it serves as 80h; when DL is below 80h and stage 2 cannot be read
;     or lacks its signature, the loader tries drive 80h once.
;
; The emulation, once installed, answers its drive from a table of
; functions (floppy_functions, disk_functions), on a stack of its own
; (unless the call comes on it: a call from inside another one is
; answered, see serve):
;   floppy (media 1 to 3): drive 00h, 80 cylinders, 2 heads, 15, 18 or 36
;     sectors per track. 00h to 05h, 08h, 15h to 18h are answered; every
;     other function fails with 01h, the packet functions 41h to 48h among
;     them: when the BIOS serves the stick itself as drive 00h (USB-FDD),
;     none of its calls reaches the stick. The machine's floppy drives 00h,
;     01h, ... are 01h, 02h, ...: their calls go to the previous handler
;     with the drive number one less, and the equipment word counts one
;     floppy drive more. The INT 1Eh vector points at the emulated drive's
;     parameter table.
;   hard disk (media 4): drive 80h, its geometry from the end of the
;     partitions of the image's MBR. 00h to 05h, 08h, 09h, 0Ch, 0Dh, 10h,
;     11h, 14h, 15h, 41h to 44h, 47h, 48h are answered; other functions
;     fail with 01h. The BIOS's disks 80h, 81h, ... are 81h, 82h, ...:
;     their calls go to the previous handler with the drive number one
;     less, and 0040:0075 counts one disk more.
;   Reads past the image's end fail with 04h. Writes (03h, 43h) go to the
;   image's own sectors on the disk when the settings block says writable
;   and names the place of the image the catalog's default entry names;
;   one that would end past the image or past the block's count fails with
;   04h and writes nothing, and 05h fails with 01h. Else they and 05h fail
;   with 03h (write-protected). A read or write of N sectors goes to the
;   disk in as few calls as their limits allow: at most 127 sectors a
;   call, by CHS none past the end of a track, and when the BIOS numbers
;   the disk as a floppy drive no buffer across a 64 KiB boundary of
;   physical memory (a sector that would cross one goes through a bounce
;   buffer on the stack; see transfer). Every other drive goes to the
;   previous handler as it is.
;
; The bytes of this file must not hold the names of the catalog's and the
; boot image's files, nor AA 55 55 AA: telvaro finds those in the image.
; The build checks that (usb_loader_header.cmake).

        bits 16
        cpu 386
        org 0x0600

; kSectorSize, kBootRecordSector, kCatalogPointerAt, kDefaultEntryAt, the
; catalog entries' fields (kValidation*At, kEntry*At), kBootable, the boot
; record's first bytes: the figures of ISO 9660 and El Torito, generated
; from src/core/iso9660.h.
%include "iso9660.inc"
; kSettingsAt, kSettingsFlagsAt, kFlagWritable, kWritableFirstAt,
; kWritableSectorsAt, kSettingsSize: the settings block, generated from
; src/core/loader_settings.h.
%include "loader_settings.inc"
; kPartitionTableAt, kEntrySize, kEntries, kTypeAt, kLastChsAt,
; kSignatureAt: the master boot record's, generated from
; src/formats/master_boot_record.h.
%include "master_boot_record.inc"
SECTOR_PARTS    equ kSectorSize / 512   ; the disk's sectors in an ISO sector
%if SECTOR_PARTS != 4
%error "iso_to_disk multiplies by 4"
%endif

STAGE1_BASE     equ 0x0600      ; where stage 1 runs
STAGE2_BASE     equ 0x0800      ; where stage 2 is read to
RECORD_BUF      equ 0x3000      ; ISO sector 17's first 512 bytes
CATALOG_BUF     equ 0x3800      ; 512 bytes
DEFAULT_ENTRY   equ CATALOG_BUF + kDefaultEntryAt
STACK_TOP       equ 0x7C00
BOOT_ADDRESS    equ 0x7C00          ; where the BIOS loads a boot sector

BDA_EQUIPMENT   equ 0x0410      ; 0040:0010, as segment-0 addresses
BDA_MEMORY_KB   equ 0x0413      ; 0040:0013
BDA_HARD_DISKS  equ 0x0475      ; 0040:0075
IVT_INT13       equ 0x13 * 4
IVT_INT1E       equ 0x1E * 4

STAGE2_SIGNATURE equ kStage2Signature   ; 'T' 'v'
READ_TRIES      equ 4           ; a call and three more after a reset each
BPB_END         equ 0x5A        ; the end of the largest BPB (FAT32's)
MAX_PACKET      equ 127         ; sectors a call (EDD's limit for AH=42h)
BOUNCE_SIZE     equ 512

; A partition entry's last sector (kLastChsAt): its head, its sector with
; bits 8 and 9 of its cylinder, the cylinder's bits 0 to 7.
LAST_HEAD_AT     equ kLastChsAt
LAST_SECTOR_AT   equ kLastChsAt + 1
LAST_CYLINDER_AT equ kLastChsAt + 2

; INT 13h AH=42h's and 43h's disk address packet.
struc packet
.size:          resb 1                  ; 10h
.reserved:      resb 1
.count:         resw 1                  ; the sectors; back: those that went
.offset:        resw 1                  ; the buffer
.segment:       resw 1
.lba:           resq 1
endstruc

; AH=48h's buffer of the drive's parameters, as EDD 1.1 has it.
struc params
.size:          resw 1                  ; the caller's buffer; back: ours
.flags:         resw 1
.cylinders:     resd 1
.heads:         resd 1
.spt:           resd 1
.sectors:       resq 1
.sector_size:   resw 1
endstruc

; R(label): a resident label's offset in the resident segment.
%define R(label) ((label) - res_start)

; ==== Stage 1: the master boot record's code ===============================

mbr:
        jmp short stage1
        nop
        times BPB_END - ($ - $$) db 0

stage1:
        cli
        xor ax, ax
        mov ss, ax
        mov sp, STACK_TOP
        mov ds, ax
        mov es, ax
        sti
        cld
        mov si, BOOT_ADDRESS
        mov di, STAGE1_BASE
        mov cx, kSize / 2
        rep movsw
        jmp 0x0000:.moved
.moved:
        mov [disk_drive], dl
.load_stage2:
        call disk_setup
        call read_stage2
        jc .wrong_drive
        cmp word [stage2], STAGE2_SIGNATURE
        je stage2_entry
.wrong_drive:
        ; Drive 00h or 01h may be a BIOS's wrong number for disk 80h.
        cmp byte [disk_drive], 0x80
        jae disk_error
        mov byte [disk_drive], 0x80
        jmp .load_stage2

; disk_setup: how the disk [disk_drive] is read: [disk_ext] 1 when AH=41h
; finds the packet functions; [disk_spt] and [disk_heads] the geometry of
; AH=08h, [disk_spt] 0 when it has none.
; OUT: ES = 0. Uses AX, BX, CX, DX, DI.
disk_setup:
        mov word [disk_ext], 0          ; and disk_spt
%ifndef CHS_ONLY
        mov ah, 0x41
        mov bx, 0x55AA
        mov dl, [disk_drive]
        int 0x13
        jc .geometry
        cmp bx, 0xAA55
        jne .geometry
        and cl, 1                       ; the fixed disk access functions
        mov [disk_ext], cl
%endif
.geometry:
        mov ah, 0x08
        mov dl, [disk_drive]
        xor di, di
        int 0x13
        jc .done
        and cl, 0x3F
        mov [disk_spt], cl
        movzx dx, dh
        inc dx
        mov [disk_heads], dx
.done:
        xor ax, ax
        mov es, ax                      ; AH=08h may have set ES:DI
        ret

; read_stage2: the disk's sectors 1 to STAGE2_SECTORS to STAGE2_BASE in one
; call: by a packet, or by CHS from cylinder 0, head 0, sector 2 on, which
; takes no conversion when the first track holds them all (a disk's
; geometry has 63 sectors a track, or 32 for a small one). A failed call
; is tried again after a reset; when the packet calls fail for good
; although AH=41h offered them, by CHS, and [disk_ext] 0 from then on.
; IN:  ES = 0. OUT: CF on failure. Uses AX, BX, CX, DX, SI, BP.
read_stage2:
.method:
        mov byte [tries], READ_TRIES
.again:
        mov bp, sp
        mov bx, STAGE2_BASE
        cmp byte [disk_ext], 0
        je .chs
        push dword 0                    ; the packet, on the stack (SS = DS = 0)
        push dword 1                    ; LBA 1
        push es
        push bx
        push byte STAGE2_SECTORS
        push byte packet_size
        mov si, sp
        mov ah, 0x42
        jmp .call
.chs:
        cmp byte [disk_spt], STAGE2_SECTORS
        jbe .fail                       ; no geometry, or a track too short
        mov ax, 0x0200 | STAGE2_SECTORS
        mov cx, 0x0002
        xor dh, dh
.call:
        mov dl, [disk_drive]
        int 0x13
        mov sp, bp
        jnc .done
        dec byte [tries]
        jz .exhausted
        xor ah, ah                      ; reset, then again
        mov dl, [disk_drive]
        int 0x13
        jmp .again
.exhausted:
        ; The packet read failed although AH=41h offered it: by CHS.
        shr byte [disk_ext], 1
        jc .method
.fail:
        stc
.done:
        ret

disk_error:
        mov si, msg_disk_error
; fail_with: prints the line at SI, waits for a key and gives the boot back
; to the BIOS (INT 18h: the next boot device).
fail_with:
        call print
        xor ah, ah
        int 0x16
        int 0x18
.halt:
        hlt
        jmp .halt

; print: writes the zero-terminated text at DS:SI on the screen.
; Uses AX, BX, SI.
print:
        lodsb
        test al, al
        jz .done
        mov ah, 0x0E
        mov bx, 0x0007
        int 0x10
        jmp print
.done:
        ret

msg_disk_error: db "Disk read error", 13, 10, 0

; The disk the BIOS started (DL) and how it is read.
disk_drive:     db 0
disk_ext:       db 0                    ; 1: INT 13h AH=42h
disk_spt:       db 0                    ; CHS: sectors per track (0: none)
disk_heads:     dw 0                    ; and heads
tries:          db 0


%if $ - $$ > kCodeSize
%error "stage 1 is longer than the MBR's code"
%endif
        times kDiskSignatureAt - ($ - $$) db 0   ; the MBR's code ends at the disk signature
        times kSize - ($ - $$) db 0     ; signature, partitions, 55 AA: prepare-iso's

; ==== Stage 2 ===============================================================
;
; The checks of the boot record and the catalog, the setup of the emulation
; and the boot image's load, as named steps. The disk is read through the
; resident block's transfer where it lies, before the block is copied
; (read_disk): its code addresses its data through CS, so a far call with
; the block's own segment reaches it there as the handler reaches it later.
; A step that finds the image unfit prints its line and ends the boot
; there (not_patched, no_partitions, disk_error); it does not return.

stage2:
        dw STAGE2_SIGNATURE
%if stage2 - mbr != kStage2At
%error "stage 2 does not begin where core/loader_settings.h puts it"
%endif
; The settings block (core/loader_settings.h): zeros here, which are the
; read-only emulation; prepare-iso fills it in.
settings:
        times kSettingsSize db 0
%if settings - mbr != kSettingsAt || kSettingsFlagsAt - kSettingsAt != 0
%error "the settings block is not where core/loader_settings.h puts it"
%endif
SETTINGS_FLAGS   equ STAGE1_BASE + kSettingsFlagsAt       ; as stage 2 runs
SETTINGS_FIRST   equ STAGE1_BASE + kWritableFirstAt
SETTINGS_SECTORS equ STAGE1_BASE + kWritableSectorsAt

; The resident block's segment while it lies in stage 2.
RES_SEGMENT     equ (res_start - $$ + STAGE1_BASE) / 16

stage2_entry:
        call take_disk
        call check_boot_record
        call check_validation_entry
        call take_default_entry
        cmp byte [media_index], 3
        je .hard_disk
        call floppy_geometry
        jmp .geometry_done
.hard_disk:
        call hard_disk_geometry
.geometry_done:
        call check_image_size
        call set_write_limit
        call load_boot_image
        call take_memory
        call count_drives
        call install
        jmp start_boot_image

; take_disk: the disk and how to read it, as stage 1 found it (a wrong
; drive number and a failed packet read mended), into the resident block's
; cells, and the previous handler, which read_disk calls.
; Uses EAX.
take_disk:
        mov al, [disk_drive]
        mov [stick_drive], al
        mov al, [disk_ext]
        mov [stick_ext], al
        mov al, [disk_spt]
        mov [stick_spt], al
        mov ax, [disk_heads]
        mov [stick_heads], ax
        mov eax, [IVT_INT13]
        mov [old_int13], eax
        ret

; read_disk: sectors of the disk to memory, in as few calls as their limits
; allow, by the resident block's transfer.
; IN:  EAX = the first sector, CX = the count (1 up), ES:BX = the buffer.
; OUT: only on success (disk_error otherwise). Uses every register but ES,
;      BP, SS, SP, DS.
read_disk:
        push es
        xor dl, dl                      ; a read
        call RES_SEGMENT:R(transfer_far)
        pop es
        jc disk_error
        ret

; read_one: one sector of the disk to 0000:BX. IN: EAX = the sector.
; OUT: ES = 0; else as read_disk.
read_one:
        xor cx, cx
        mov es, cx
        inc cx
        jmp read_disk

; check_boot_record: ISO sector 17 must be the El Torito boot record (its
; first 512 bytes hold every field that is read).
; OUT: EAX = the catalog's first sector on the disk. Uses every register
;      but BP, SS, SP, DS.
check_boot_record:
        mov eax, kBootRecordSector * SECTOR_PARTS
        mov bx, RECORD_BUF
        call read_one
        mov si, RECORD_BUF
        mov di, boot_record_start
        mov cx, boot_record_start.size
        repe cmpsb
        jne not_patched
        mov eax, [RECORD_BUF + kCatalogPointerAt]    ; the catalog's 2048-byte sector
        jmp iso_to_disk

; check_validation_entry: the catalog's first sector, to CATALOG_BUF: the
; validation entry's header 01h, its key 55h AAh, its words summing to 0.
; IN:  EAX = the catalog's first sector on the disk.
; Uses every register but BP, SS, SP, DS.
check_validation_entry:
        mov bx, CATALOG_BUF
        call read_one
        cmp byte [CATALOG_BUF + kValidationHeaderAt], kValidationHeaderId
        jne not_patched
        cmp word [CATALOG_BUF + kValidationKeyAt], 0xAA55
        jne not_patched
        mov si, CATALOG_BUF
        mov cx, kCatalogEntrySize / 2
        xor dx, dx
.sum:
        lodsw
        add dx, ax
        loop .sum
        test dx, dx
        jnz not_patched
        ret

; take_default_entry: the default entry behind it: bootable, media type 1
; to 4 ([media_index] 0 to 3), the load segment (0: 07C0h), the sector
; count (0 is taken as 1), the image's place ([image_base]).
; Uses EAX.
take_default_entry:
        cmp byte [DEFAULT_ENTRY + kEntryIndicatorAt], kBootable
        jne not_patched
        mov al, [DEFAULT_ENTRY + kEntryMediaAt]
        dec al
        cmp al, 4
        jae not_patched
        mov [media_index], al
        mov ax, [DEFAULT_ENTRY + kEntryLoadSegmentAt]
        test ax, ax
        jnz .segment
        mov ax, 0x07C0
.segment:
        cmp ax, 0x07C0                  ; below, the load would overwrite this loader
        jb not_patched
        mov [load_segment], ax
        mov ax, [DEFAULT_ENTRY + kEntrySectorCountAt]
        test ax, ax
        jnz .count
        inc ax
.count:
        mov [load_count], ax
        mov eax, [DEFAULT_ENTRY + kEntryLoadRbaAt]
        call iso_to_disk
        mov [image_base], eax
        ret

; floppy_geometry: the emulated floppy drive of media type [media_index] 0
; to 2: drive 00h, 80 cylinders, 2 heads, its sectors per track and type.
; Uses AL, BX.
floppy_geometry:
        movzx bx, byte [media_index]
        mov byte [emu_drive], 0x00
        mov al, [floppy_spt + bx]
        mov [emu_spt], al
        mov [dpt + DPT_SPT_AT], al
        mov al, [floppy_type + bx]
        mov [emu_type], al
        mov word [emu_heads], 2
        mov word [emu_cyls], 80
        ret

; hard_disk_geometry: the emulated hard disk, drive 80h, from the image's
; MBR (to CATALOG_BUF): heads and sectors per track from the end of its
; first partition, cylinders from the last end of all of them.
; Uses every register but BP, SS, SP, DS.
hard_disk_geometry:
        mov byte [emu_drive], 0x80
        mov eax, [image_base]
        mov bx, CATALOG_BUF
        call read_one
        cmp word [CATALOG_BUF + kSignatureAt], 0xAA55
        jne no_partitions
        mov si, CATALOG_BUF + kPartitionTableAt
        mov cx, kEntries
.partition:
        cmp byte [si + kTypeAt], 0      ; type 0: an empty entry
        je .next_partition
        mov al, [si + LAST_SECTOR_AT]   ; and cylinder bits 8 and 9
        mov ah, al
        and al, 0x3F
        jz no_partitions
        cmp byte [emu_spt], 0
        jne .cylinder
        mov [emu_spt], al
        movzx dx, byte [si + LAST_HEAD_AT]
        inc dx
        mov [emu_heads], dx
.cylinder:
        shr ah, 6
        mov al, [si + LAST_CYLINDER_AT] ; AX = the last cylinder
        inc ax
        cmp ax, [emu_cyls]
        jbe .next_partition
        mov [emu_cyls], ax
.next_partition:
        add si, kEntrySize
        loop .partition
        cmp byte [emu_spt], 0
        je no_partitions
        ret

; check_image_size: the image's size in 512-byte sectors from the emulated
; geometry ([image_total]); the boot sectors must lie within it.
; OUT: EAX = the size. Uses ECX.
check_image_size:
        movzx eax, word [emu_cyls]
        movzx ecx, word [emu_heads]
        imul eax, ecx
        movzx ecx, byte [emu_spt]
        imul eax, ecx
        mov [image_total], eax
        movzx ecx, word [load_count]
        cmp ecx, eax
        ja not_patched
        ret

; set_write_limit: writes only when the settings block asks for them and
; names the place of the image the default entry names; up to the end of
; the smaller of the emulated geometry and the block's count.
; IN:  EAX = the image's size. Uses ECX, EDX.
set_write_limit:
        xor ecx, ecx
        test byte [SETTINGS_FLAGS], kFlagWritable
        jz .write_limit
        mov edx, [image_base]
        cmp edx, [SETTINGS_FIRST]
        jne .write_limit
        mov ecx, [SETTINGS_SECTORS]
        cmp ecx, eax
        jbe .write_limit
        mov ecx, eax
.write_limit:
        mov [write_limit], ecx
        ret

; load_boot_image: the boot image's first sectors to the load segment, as
; the BIOS loads them from a CD, in as few calls as their limits allow;
; before anything of the BIOS's is changed: in a hard disk emulation the
; disk's number is the image's.
; Uses every register but BP, SS, SP, DS.
load_boot_image:
        mov eax, [image_base]
        mov es, [load_segment]
        xor bx, bx
        mov cx, [load_count]
        jmp read_disk

; take_memory: the resident block's memory, the top of conventional memory
; RES_KB KiB lower. OUT: ES = its segment. Uses AX.
take_memory:
        mov ax, [BDA_MEMORY_KB]
        sub ax, RES_KB
        mov [BDA_MEMORY_KB], ax
        shl ax, 6
        mov es, ax
        ret

; count_drives: the drives the BIOS tells of: one floppy drive more (the
; machine's move up one; four at most, bits 6 and 7 of the equipment word
; the drives less one) and INT 1Eh at the emulated drive's table, or one
; hard disk more; [drive_count] the drives of the kind.
; IN:  ES = the resident block's segment. Uses AX, CL.
count_drives:
        cmp byte [emu_drive], 0
        jne .disks
        mov ax, [BDA_EQUIPMENT]
        mov cl, 1                       ; none of the machine's: one
        test al, 1
        jz .floppies
        mov cl, al
        shr cl, 6
        add cl, 2
        cmp cl, 4
        jbe .floppies
        mov cl, 4
.floppies:
        mov [drive_count], cl
        dec cl
        shl cl, 6
        and al, 0x3F
        or al, cl
        or al, 1
        mov [BDA_EQUIPMENT], ax
        mov word [IVT_INT1E], R(dpt)
        mov [IVT_INT1E + 2], es
        ret
.disks:
        mov al, [BDA_HARD_DISKS]
        inc al
        mov [BDA_HARD_DISKS], al
        mov [drive_count], al
        ret

; install: the resident block copied to ES:0, and INT 13h pointed at its
; handler. IN: ES = its segment. Uses CX, SI, DI.
install:
        xor di, di
        mov si, res_start
        mov cx, res_end - res_start
        rep movsb
        cli
        mov word [IVT_INT13], R(int13)
        mov [IVT_INT13 + 2], es
        sti
        ret

; start_boot_image: jumps to the boot image's first sector with DL = the
; emulated drive, ES = 0.
start_boot_image:
        xor ax, ax
        mov es, ax
        mov dl, [emu_drive]
        mov bx, [load_segment]
        cmp bx, 0x07C0
        jne .far
        jmp 0x0000:BOOT_ADDRESS
.far:
        push bx
        push ax
        retf

; iso_to_disk: EAX, a 2048-byte ISO sector, to the disk's 512-byte sector;
; not_patched when that does not fit in 32 bits.
iso_to_disk:
        cmp eax, 0x40000000
        jae not_patched
        shl eax, 2
        ret

not_patched:
        mov si, msg_not_patched
        jmp fail_with
no_partitions:
        mov si, msg_no_partitions
        jmp fail_with

; Sector 17's first bytes: type 0, "CD001", version 1, the boot system's
; identifier.
boot_record_start:
        db kBootRecord, kStandardIdentifier, kDescriptorVersion, kElToritoIdentifier
.size   equ $ - boot_record_start

msg_not_patched:   db "This image must first be patched with telvaro.", 13, 10, 0
msg_no_partitions: db "The hard disk boot image has no partition table.", 13, 10, 0

; Sectors per track and the drive type of AH=08h (BL) of media types 1 to 3.
floppy_spt:     db 15, 18, 36
floppy_type:    db 2, 4, 6

media_index:    db 0                    ; media type - 1
load_segment:   dw 0
load_count:     dw 0

; ==== The resident block ====================================================
;
; Copied to the top of conventional memory; INT 13h points at int13. Its
; data is addressed through CS. Each routine states its registers: IN what
; it takes, OUT what it gives back; the caller's other registers come back
; as they were unless it says "uses".
;
; The handler can be entered again: an interrupt's handler (a timer hook, a
; disk cache, a TSR) may call INT 13h while a call of ours waits for the
; previous handler, and is answered. So the state of a call lives on the
; stack, in the frames of its routines, and the cells below are the
; drive's, written by the setup only, but for status (AH=01h's: the last
; call's, a nested one's too, as a BIOS keeps it), stick_ext (cleared for
; good by the call whose packet calls fail; one it interrupted goes on by
; CHS at its next try) and int13's entry_* (read and written with
; interrupts off and no INT between: no other call can run in between).

        align 16
res_start:

old_int13:      dd 0                    ; the previous handler
stick_drive:    db 0                    ; the disk the loader came from
stick_ext:      db 0                    ; 1: read and written with AH=42h/43h
stick_spt:      db 0                    ; CHS: sectors per track (0: none)
stick_heads:    dw 0
image_base:     dd 0                    ; the image's first sector on the disk
image_total:    dd 0                    ; its size in 512-byte sectors
write_limit:    dd 0                    ; the sectors a write may reach (0: none)
emu_drive:      db 0                    ; 00h or 80h
emu_type:       db 0                    ; AH=08h's BL for a floppy
emu_spt:        db 0
emu_heads:      dw 0
emu_cyls:       dw 0
drive_count:    db 0                    ; AH=08h's DL: the drives of the kind
status:         db 0                    ; AH=01h: the last call's status
entry_ax:       dw 0                    ; int13's, while it changes stacks
entry_sp:       dw 0
entry_ss:       dw 0
hops:           dw 0                    ; the calls under way that came from another stack
; The diskette parameter table of AH=08h and INT 1Eh (a 1.44 MB drive's,
; with the emulated sectors per track at DPT_SPT_AT).
DPT_SPT_AT      equ 4
dpt:            db 0xDF, 0x02, 0x25, 0x02, 18, 0x1B, 0xFF, 0x6C, 0xF6, 0x0F, 0x08

; The functions of each kind of drive, by AH. The hard disk's table goes on
; with the packet functions 41h to 48h.
floppy_functions:
        dw R(f_success)                 ; 00h reset
        dw R(f_status)                  ; 01h status of the last call
        dw R(f_read)                    ; 02h read
        dw R(f_read)                    ; 03h write
        dw R(f_read)                    ; 04h verify
        dw R(f_format)                  ; 05h format
        times 2 dw R(f_invalid)         ; 06h, 07h
        dw R(f_parameters)              ; 08h parameters
        times 0x15 - 0x09 dw R(f_invalid) ; 09h to 14h: hard disks'
        dw R(f_type)                    ; 15h type
        dw R(f_success)                 ; 16h change line: never changed
        dw R(f_success)                 ; 17h set the disk type
        dw R(f_media)                   ; 18h set the media type
FUNCTIONS       equ ($ - floppy_functions) / 2

disk_functions:
        dw R(f_success)                 ; 00h reset
        dw R(f_status)                  ; 01h status of the last call
        dw R(f_read)                    ; 02h read
        dw R(f_read)                    ; 03h write
        dw R(f_read)                    ; 04h verify
        dw R(f_format)                  ; 05h format
        times 2 dw R(f_invalid)         ; 06h, 07h
        dw R(f_parameters)              ; 08h parameters
        dw R(f_success)                 ; 09h initialise
        times 2 dw R(f_invalid)         ; 0Ah, 0Bh long reads and writes
        dw R(f_success)                 ; 0Ch seek
        dw R(f_success)                 ; 0Dh reset
        times 2 dw R(f_invalid)         ; 0Eh, 0Fh
        dw R(f_success)                 ; 10h ready
        dw R(f_success)                 ; 11h recalibrate
        times 2 dw R(f_invalid)         ; 12h, 13h
        dw R(f_success)                 ; 14h diagnostic
        dw R(f_type)                    ; 15h type
        times 3 dw R(f_invalid)         ; 16h to 18h: floppies'
%if ($ - disk_functions) / 2 != FUNCTIONS
%error "the two tables of functions differ in length"
%endif
        dw R(f_extensions)              ; 41h the extensions are there
        dw R(f_extended_read)           ; 42h read
        dw R(f_extended_read)           ; 43h write
        dw R(f_extended_read)           ; 44h verify
        times 2 dw R(f_invalid)         ; 45h lock, 46h eject
        dw R(f_success)                 ; 47h seek
        dw R(f_extended_parameters)     ; 48h parameters
EXTENDED_FIRST  equ 0x41
EXTENDED_LAST   equ 0x48

; int13: the INT 13h entry. The emulated drive and the machine's drives of
; its kind one number up (floppies 01h on, or disks 81h on) are served on
; the handler's own stack; every other call goes to the previous handler
; as it is.
int13:
        cmp dl, [cs:R(emu_drive)]
        je serve
        push ax
        mov al, dl
        xor al, [cs:R(emu_drive)]
        test al, 0x80
        jnz .as_it_is                   ; the other kind of drive
        mov al, dl
        and al, 0x7F
        cmp al, [cs:R(drive_count)]     ; 01h up to count - 1 (81h up to 80h + count - 1)
        pop ax
        jb serve
        jmp pass
.as_it_is:
        pop ax
pass:
        jmp far [cs:R(old_int13)]

; serve: a call of the emulated drive or of a drive one number up. As
; SeaBIOS's stack_hop, it changes to the handler's own stack only when the
; call did not come on it: a call from inside one of ours (an interrupt
; taken while the previous handler reads the stick for us) goes on below
; the frames of the call it interrupted. A call from another stack while
; one of ours is under way (an interrupt's handler that changed stacks
; first, as DOS does for hardware interrupts with CONFIG.SYS's STACKS=)
; takes the next of the STACK_SLOTS parts of our stack, below the part
; that the interrupted call's frames may fill; with none left it fails
; with 80h (timeout), and the calls under way go on unharmed. The
; caller's SS:SP and the count of such calls to restore at the end are
; kept on our stack; the cells entry_* hold them only while interrupts
; are off.
; serve's frame, as .back sees it with BP pushed (BP+0 the caller's BP):
%define V_CALLER   [bp + 2]             ; the caller's SP, then its SS
%define V_HOPS     word [bp + 6]        ; hops when the call came
; And IRET's frame on the caller's stack, BP pushed on it: BP+2 IP, +4 CS,
%define V_FLAGS    byte [bp + 6]        ; the flags IRET takes
serve:
        cli
        mov [cs:R(entry_ax)], ax
        mov [cs:R(entry_sp)], sp
        mov ax, ss
        mov [cs:R(entry_ss)], ax
        mov ax, cs
        cmp ax, [cs:R(entry_ss)]
        je .on_ours
        cmp word [cs:R(hops)], STACK_SLOTS
        jae .no_stack
        mov ss, ax
        mov sp, [cs:R(hops)]
        shl sp, STACK_SLOT_SHIFT
        neg sp
        add sp, R(stack_top)            ; the top of the next free part
        push word [cs:R(hops)]
        inc word [cs:R(hops)]
        jmp .saved
.no_stack:
        mov ax, [cs:R(entry_ax)]
        mov ah, 0x80
        mov [cs:R(status)], ah
        push bp
        mov bp, sp
        jmp .carry
.on_ours:
        push word [cs:R(hops)]
.saved:
        push word [cs:R(entry_ss)]
        push word [cs:R(entry_sp)]
        mov ax, [cs:R(entry_ax)]
        sti
        cld
        cmp dl, [cs:R(emu_drive)]
        jne .moved
        call emulated
        jmp .back
.moved:
        call moved
.back:
        ; The caller's stack again, CF into the flags that IRET takes
        ; (MOV and LSS keep the flags).
        cli
        push bp
        mov bp, sp                      ; BP+0 the caller's BP
        push ax
        mov ax, V_HOPS
        mov [cs:R(hops)], ax
        pop ax
        lss sp, V_CALLER
        mov bp, [cs:bp]                 ; our stack is in our segment
        push bp
        mov bp, sp
        jc .carry
        and V_FLAGS, 0xFE
        pop bp
        iret
.carry:
        or V_FLAGS, 0x01
        pop bp
        iret

; moved: a drive of the machine's one number up, through the previous
; handler with its own number.
; IN:  the caller's registers.
; OUT: the previous handler's, with the caller's DL but for AH=08h (the
;      number of drives of the kind, one more) and a hard disk's AH=15h
;      (DX is part of its size); CF as it gave it.
%define M_FUNCTION byte [bp + 3]        ; the caller's AH
%define M_DL       byte [bp + 4]        ; and DL
%define M_FLAGS    byte [bp - 2]        ; the previous handler's
moved:
        push dx
        push ax
        dec dl
        pushf
        call far [cs:R(old_int13)]
        push bp
        mov bp, sp
        pushf
        cmp M_FUNCTION, 0x15
        jne .drive
        test M_DL, 0x80
        jnz .done
.drive:
        mov dl, M_DL
        cmp M_FUNCTION, 0x08
        jne .done
        test M_FLAGS, 0x01              ; AH=08h failed: DL as it is
        jnz .done
        mov dl, [cs:R(drive_count)]
.done:
        popf
        pop bp
        lea sp, [esp + 4]               ; past the saved AX and DX, CF kept
        ret

; emulated: a call for the emulated drive, through its kind's table. The
; function's address goes on the stack, under the address it returns to,
; so that a call from inside it finds its own.
; IN:  the caller's registers.
; OUT: the function's results; CF set with AH = the status on failure. The
;      status is kept for AH=01h.
; Its frame while it finds the function, BP pushed (BP+0):
%define E_FUNCTION word [bp + 2]        ; the caller's BX, then the function
emulated:
        push word R(.returned)
        push bx                         ; the function's address, once found
        push bp
        movzx bp, ah
        mov bx, R(floppy_functions)
        test byte [cs:R(emu_drive)], 0x80
        jz .first_table
        mov bx, R(disk_functions)
        cmp ah, EXTENDED_FIRST
        jb .first_table
        cmp ah, EXTENDED_LAST
        ja .invalid
        sub bp, EXTENDED_FIRST - FUNCTIONS
        jmp .found
.first_table:
        cmp ah, FUNCTIONS
        jae .invalid
.found:
        add bp, bp
        add bx, bp
        mov bx, [cs:bx]
        jmp .call
.invalid:
        mov bx, R(f_invalid)
.call:
        mov bp, sp
        xchg bx, E_FUNCTION             ; the caller's BX back, the function there
        pop bp
        ret                             ; to the function, which returns below
.returned:
        jc .failed
        mov byte [cs:R(status)], 0
        ret
.failed:
        mov [cs:R(status)], ah
        ret

; The functions. Each: IN the caller's registers; OUT its results, CF set
; with AH = the status on failure.

f_success:
        xor ah, ah                      ; CF clear
        ret
f_invalid:
        mov ah, 0x01
        stc
        ret
f_write_protected:
        mov ah, 0x03
        stc
        ret
f_status:
        mov ah, [cs:R(status)]
        cmp ah, 1
        cmc                             ; CF unless it is 0
        ret

; AH=05h: a track's format, which a writable image does not take (its
; sectors are only written); a read-only one is write-protected.
f_format:
        cmp dword [cs:R(write_limit)], 0
        je f_write_protected
        jmp f_invalid

; AH=15h: a floppy drive that tells of disk changes (AH 02h), a hard disk
; with its size in CX:DX (AH 03h). CF clear.
f_type:
        test byte [cs:R(emu_drive)], 0x80
        jnz .disk
        mov ah, 0x02
        clc
        ret
.disk:
        mov dx, [cs:R(image_total)]
        mov cx, [cs:R(image_total) + 2]
        mov ah, 0x03
        clc
        ret

; AH=18h: the media type for a format: the drive's own, its parameter
; table at ES:DI.
f_media:
        push cs
        pop es
        mov di, R(dpt)
        xor ah, ah
        ret

; AH=08h: the geometry; a floppy's drive type and parameter table.
; OUT: CH, CL the last cylinder and sectors per track, DH the last head, DL
;      the drives; a floppy: BL its type, ES:DI its table. AX = 0.
f_parameters:
        mov ax, [cs:R(emu_cyls)]
        dec ax                          ; the last cylinder
        mov ch, al
        shl ah, 6
        mov cl, [cs:R(emu_spt)]
        or cl, ah
        mov dh, [cs:R(emu_heads)]
        dec dh
        mov dl, [cs:R(drive_count)]
        xor ax, ax
        test byte [cs:R(emu_drive)], 0x80
        jnz .done
        movzx bx, byte [cs:R(emu_type)]
        push cs
        pop es
        mov di, R(dpt)
.done:
        clc
        ret

; The frame of f_read and f_extended_read: ES, then PUSHAD's registers,
; BP pointing at them. The caller's AX comes back from it: AL (a CHS
; call's count), AH the status.
%define P_AL byte [bp + 28]
%define P_AH byte [bp + 29]

; AH=02h (read), 03h (write) and 04h (verify): AL sectors from CHS CX/DH,
; to or from ES:BX.
; OUT: AL the sectors read (written, verified), AH the status; a write to
;      a read-only image fails with 03h.
f_read:
        push es
        pushad
        mov bp, sp
        mov dl, P_AH
        call write_protected
        jc .protected
        call chs_to_lba
        jc .not_found
        movzx ecx, P_AL
        test cx, cx
        jz end_invalid
        mov dl, P_AH
        call in_range
        jc .not_found
        cmp P_AH, 0x04
        je end_success                  ; verify: in the image is enough
        call image_transfer
        jnc end_success
        mov P_AL, cl                    ; the sectors that went before the failure
        jmp end_failure
.not_found:
        mov P_AL, 0                     ; none
        jmp end_not_found
.protected:
        mov P_AL, 0
        jmp end_write_protected

; write_protected: whether the call is a write (DL = the function, bit 0
; set: 03h, 43h) and the image is read-only. OUT: CF when so.
write_protected:
        test dl, 0x01                   ; CF clear
        jz .done
        cmp dword [cs:R(write_limit)], 1 ; CF when 0
.done:
        ret

; chs_to_lba: the emulated drive's sector of a CHS address.
; IN:  CX and DH as AH=02h takes them.
; OUT: EAX = the sector (LBA); CF when CX and DH lie outside the geometry.
;      Uses ECX, EDX.
chs_to_lba:
        push esi
        push edi
        movzx eax, cl
        shl ax, 2
        mov al, ch                      ; AX = the cylinder
        cmp ax, [cs:R(emu_cyls)]
        jae .outside
        movzx edi, dh
        cmp di, [cs:R(emu_heads)]
        jae .outside
        movzx esi, cl
        and si, 0x3F
        jz .outside
        movzx ecx, byte [cs:R(emu_spt)]
        cmp si, cx
        ja .outside
        movzx edx, word [cs:R(emu_heads)]
        imul eax, edx
        add eax, edi
        imul eax, ecx
        lea eax, [eax + esi - 1]
        clc
        jmp .done
.outside:
        stc
.done:
        pop edi
        pop esi
        ret

; in_range: whether the emulated sectors EAX to EAX + ECX - 1 lie in the
; image, and for a write within the sectors it may write.
; IN:  EAX, ECX (below 10000h), DL = the function: bit 0 set for a write
;      (03h, 43h).
; OUT: CF when they do not. Keeps every register.
in_range:
        push edx
        push eax
        add eax, ecx                    ; the sector behind the last
        jc .done
        test dl, 0x01
        mov edx, [cs:R(image_total)]
        jz .compare
        mov edx, [cs:R(write_limit)]
.compare:
        cmp edx, eax                    ; CF when the limit is below it
.done:
        pop eax
        pop edx
        ret

; AH=41h: the extensions are there: EDD 1.1, the fixed disk access
; functions (42h, 43h, 44h, 47h, 48h). OUT: BX AA55h, CX 0001h, AH 21h.
f_extensions:
        cmp bx, 0x55AA
        jne f_invalid
        mov bx, 0xAA55
        mov cx, 0x0001
        mov ah, 0x21
        clc
        ret

; AH=42h (read), 43h (write) and 44h (verify): the packet at DS:SI.
; OUT: the packet's count the sectors read (written, verified), AH the
;      status; a write to a read-only image fails with 03h.
f_extended_read:
        push es
        pushad
        mov bp, sp
        cmp byte [si + packet.size], packet_size
        jb end_invalid
        mov cx, [si + packet.count]
        mov word [si + packet.count], 0
        mov dl, P_AH
        call write_protected
        jc end_write_protected
        cmp dword [si + packet.offset], 0xFFFFFFFF  ; a 64-bit address: not taken
        je end_invalid
        les bx, [si + packet.offset]
        cmp dword [si + packet.lba + 4], 0
        jne end_not_found
        mov eax, [si + packet.lba]
        movzx ecx, cx
        mov dl, P_AH
        call in_range
        jc end_not_found
        jecxz .done
        cmp P_AH, 0x44
        je .done                        ; verify: in the image is enough
        push si
        call image_transfer
        pop si
        mov [si + packet.count], cx     ; the sectors that went
        jc end_failure
        jmp end_success
.done:
        mov [si + packet.count], cx
        jmp end_success

; The ends of f_read and f_extended_read, in their frame: AX comes back
; from it, its AH the status, with CF.
end_invalid:
        mov P_AH, 0x01
        jmp end_failure_ah
end_not_found:
        mov P_AH, 0x04
        jmp end_failure_ah
end_write_protected:
        mov P_AH, 0x03
        jmp end_failure_ah
end_failure:
        mov P_AH, ah
end_failure_ah:
        popad
        pop es
        stc
        ret
end_success:
        mov P_AH, 0
        popad
        pop es
        clc
        ret

; AH=48h: the drive's parameters in the buffer at DS:SI (params_size bytes).
f_extended_parameters:
        cmp word [si + params.size], params_size
        jb f_invalid
        push eax
        mov word [si + params.size], params_size
        mov word [si + params.flags], 0x0002    ; the CHS fields are valid
        movzx eax, word [cs:R(emu_cyls)]
        mov [si + params.cylinders], eax
        movzx eax, word [cs:R(emu_heads)]
        mov [si + params.heads], eax
        movzx eax, byte [cs:R(emu_spt)]
        mov [si + params.spt], eax
        mov eax, [cs:R(image_total)]
        mov [si + params.sectors], eax
        mov dword [si + params.sectors + 4], 0
        mov word [si + params.sector_size], 512
        pop eax
        xor ah, ah                      ; CF clear
        ret

; image_transfer: sectors of the boot image read to memory or written from
; it: transfer with EAX the image's first sector.
; transfer: sectors of the disk read to memory or written from it, passed
; on to the previous handler in as few calls as their limits allow: at most
; MAX_PACKET sectors a call (EDD's limit of a packet; SeaBIOS's disk code,
; process_op in block.c, fails a call of more than 64 KiB with 09h), by CHS
; none past a track's end (stick_transfer). A disk that the BIOS numbers as
; a floppy drive (below 80h) may be served by its diskette code, whose
; transfers go through the 8237's DMA, which cannot cross a 64 KiB page
; (SeaBIOS's dma_floppy fails such a floppy transfer with 09h): for such a
; disk no call's buffer crosses a 64 KiB boundary of physical memory, and a
; sector that would cross one goes through a bounce buffer. A disk numbered
; 80h up takes any buffer: SeaBIOS's ATA, AHCI, USB and other drivers move
; it as it is.
; IN:  EAX = the first sector, CX = the count (1 up; of the image: all in
;      it), ES:BX = the buffer, DL bit 0: clear read, set write.
; OUT: CX = the sectors that went; CF clear: all of them. CF set: AH = the
;      status. Uses every other register but BP, SS, SP, DS.
%define T_LBA  dword [bp - 4]           ; the next sector of the disk
%define T_PHYS dword [bp - 8]           ; the next physical address
%define T_PHYS_LOW word [bp - 8]
%define T_LEFT word [bp - 10]           ; the sectors still to go
%define T_DONE word [bp - 12]           ; and those gone
%define T_DIR  byte [bp - 13]           ; 0 read, 1 write
T_SIZE          equ 14
image_transfer:
        add eax, [cs:R(image_base)]
transfer:
        enter T_SIZE, 0
        mov T_LBA, eax
        mov T_LEFT, cx
        mov T_DONE, 0
        and dl, 0x01
        mov T_DIR, dl
        xor edx, edx
        mov dx, es
        shl edx, 4
        movzx ebx, bx
        add edx, ebx
        mov T_PHYS, edx
.chunk:
        mov cx, T_LEFT
        test cx, cx
        jz .done
        cmp cx, MAX_PACKET
        jbe .fits
        mov cx, MAX_PACKET
.fits:
        test byte [cs:R(stick_drive)], 0x80
        jnz .direct                     ; a disk: any buffer
        ; The sectors that fit below the next 64 KiB boundary.
        movzx eax, T_PHYS_LOW           ; the offset in its 64 KiB
        neg eax
        add eax, 0x10000
        shr eax, 9
        cmp cx, ax
        jbe .direct
        mov cx, ax
        jcxz .bounce
.direct:
        mov edx, T_PHYS
        call physical_buffer
        mov eax, T_LBA
        mov dl, T_DIR
        call stick_transfer
        jc .failed
.advance:
        movzx ecx, cx                   ; CX: the sectors that went
        add T_LBA, ecx
        add T_DONE, cx
        sub T_LEFT, cx
        shl ecx, 9
        add T_PHYS, ecx
        jmp .chunk
.bounce:
        ; This sector crosses a 64 KiB boundary: it goes through a buffer on
        ; the stack (a call from inside this one has its own), at a
        ; multiple of 512 (our segment starts at a multiple of 1 KiB, so
        ; the buffer crosses no 64 KiB boundary). A write's sector is copied
        ; in before, a read's out after.
        sub sp, BOUNCE_SIZE
        and sp, -BOUNCE_SIZE            ; the buffer at SP, below it what calls push
        mov edx, T_PHYS
        call physical_buffer            ; ES:BX = the sector in the caller's memory
        cmp T_DIR, 0
        je .bounce_transfer
        mov si, bx
        mov di, sp
        push ds
        push es
        pop ds
        push ss
        pop es
        mov cx, BOUNCE_SIZE / 2
        rep movsw
        pop ds
.bounce_transfer:
        push ss
        pop es
        mov bx, sp
        mov eax, T_LBA
        mov cx, 1
        mov dl, T_DIR
        call stick_transfer
        jc .failed
        cmp T_DIR, 0
        jne .bounced
        mov edx, T_PHYS
        call physical_buffer
        mov di, bx
        mov si, sp
        push ds
        push ss
        pop ds
        mov cx, BOUNCE_SIZE / 2
        rep movsw
        pop ds
.bounced:
        lea sp, [bp - T_SIZE]           ; the buffer given back
        mov cx, 1
        jmp .advance
.failed:
        stc
.done:                                  ; CF clear from the TEST above
        mov cx, T_DONE
        leave
        ret

; transfer_far: transfer for a far call: stage 2's, where the block lies
; before it is copied.
transfer_far:
        call transfer
        retf

; physical_buffer: a physical address as a segment and a small offset.
; IN:  EDX = the address (below 10FFF0h).
; OUT: ES:BX = it, BX below 16 (in the high memory area, segment FFFFh).
;      Uses EDX.
physical_buffer:
        mov ebx, edx
        shr edx, 4
        cmp edx, 0xFFFF
        jbe .segment
        mov edx, 0xFFFF
.segment:
        mov es, dx
        shl edx, 4
        sub ebx, edx
        ret

; stick_transfer: one read or write of the disk the loader came from,
; through the previous handler (AH=42h/43h, or 02h/03h by CHS); tried again
; after a reset, and by CHS when the packet call fails for good.
; IN:  EAX = the disk's sector, CX = the sectors (1 to MAX_PACKET), ES:BX =
;      the buffer (of a disk below 80h, not across a 64 KiB boundary), DL
;      = 0 read, 1 write.
; OUT: CF clear: CX = the sectors that went, all of them or by CHS up to the
;      track's end. CF set: AH = the status; EAX's other bits are kept.
; Its frame: ENTER's below PUSHAD's registers, the caller's, taken again
; for each try.
%define S_EAX    dword [bp + 2 + 28]
%define S_AH     byte [bp + 2 + 29]     ; the status that comes back
%define S_COUNT  byte [bp + 2 + 24]     ; CL: by CHS cut to the track's end
%define S_DIR    byte [bp + 2 + 20]     ; DL
%define S_BX     word [bp + 2 + 16]
%define S_TRIES  byte [bp - 1]
%define S_STATUS byte [bp - 2]          ; the last try's
%define S_PACKETS byte [bp - 3]         ; 1: the last try was by packet
S_SIZE          equ 4 + packet_size
S_PACKET        equ -S_SIZE             ; BP + S_PACKET: AH=42h's and 43h's packet
stick_transfer:
        pushad
        enter S_SIZE, 0
.method:
        mov S_TRIES, READ_TRIES
.again:
        mov al, [cs:R(stick_ext)]
        mov S_PACKETS, al
        test al, al
        jz .chs
        push ds
        push ss
        pop ds
        lea si, [bp + S_PACKET]         ; DS:SI: the packet, on our stack
        mov word [si + packet.size], packet_size   ; and its reserved byte
        movzx ax, S_COUNT
        mov [si + packet.count], ax
        mov ax, S_BX
        mov [si + packet.offset], ax
        mov [si + packet.segment], es
        mov eax, S_EAX
        mov [si + packet.lba], eax
        mov dword [si + packet.lba + 4], 0
        mov ax, 0x4200                  ; AL 0: a write without a verify
        add ah, S_DIR
        mov dl, [cs:R(stick_drive)]
        pushf
        call far [cs:R(old_int13)]
        pop ds
        jmp .called
.chs:
        movzx ecx, byte [cs:R(stick_spt)]
        test cx, cx
        jz .no_geometry
        push ecx
        mov eax, S_EAX
        movzx esi, word [cs:R(stick_heads)]
        call lba_to_chs
        pop eax                         ; sectors per track
        mov ah, 0x04
        jc .fail
        ; Up to the track's end: the sector is CL's bits 0 to 5.
        mov dl, cl
        and dl, 0x3F
        sub al, dl
        inc al                          ; AL = the sectors to the track's end
        cmp al, S_COUNT
        jbe .count
        mov al, S_COUNT
.count:
        mov S_COUNT, al
        mov ah, 0x02
        add ah, S_DIR
        mov bx, S_BX
        mov dl, [cs:R(stick_drive)]
        pushf
        call far [cs:R(old_int13)]
.called:
        jnc .done
        mov S_STATUS, ah
        dec S_TRIES
        jz .exhausted
        xor ah, ah                      ; reset, then again
        mov dl, [cs:R(stick_drive)]
        pushf
        call far [cs:R(old_int13)]
        jmp .again
.exhausted:
        ; The packet call failed although AH=41h offered it: by CHS from
        ; now on (which fails at once when AH=08h told no geometry), for
        ; this call and every other.
        mov ah, S_STATUS
        cmp S_PACKETS, 0
        je .fail
        mov byte [cs:R(stick_ext)], 0
        jmp .method
.no_geometry:
        mov ah, 0x01
.fail:
        mov S_AH, ah
        leave
        popad
        stc
        ret
.done:
        leave
        popad
        ret

; lba_to_chs: a sector's LBA as INT 13h AH=02h takes it.
; IN:  EAX = the LBA, ECX = sectors per track (1 to 63), ESI = heads.
; OUT: CH = cylinder bits 0 to 7, CL = the sector (1 up) with cylinder
;      bits 8 and 9 in bits 6 and 7, DH = the head; CF when the cylinder
;      is above 1023. Uses EAX, ECX, EDX.
lba_to_chs:
        xor edx, edx
        div ecx                         ; EAX = track, EDX = sector - 1
        mov cl, dl
        inc cl
        xor edx, edx
        div esi                         ; EAX = cylinder, EDX = head
        cmp eax, 1024
        cmc
        jc .done
        mov ch, al
        shl ah, 6
        or cl, ah                       ; cylinder bits 8 and 9; CF clear
        mov dh, dl
.done:
        ret

res_end:

; Behind the copied bytes, in the same memory: the handler's stack, in
; STACK_SLOTS parts, one for the call that came from its caller's stack and
; one for a call from another stack while that one is under way (serve).
; A part holds two calls, one from inside the other on the same stack,
; each with the previous handler's use of its caller's stack (an interrupt
; taken there among it): a call's frames take about 130 bytes, a bounce
; buffer 512 and up to 511 to its multiple of 512, the previous handler
; 512 or so (SeaBIOS's moves to a stack of its own), which is 1.7 KiB a
; call; and a margin.
STACK_SLOT_SHIFT equ 12
STACK_SLOT_SIZE equ 1 << STACK_SLOT_SHIFT   ; 4 KiB
STACK_SLOTS     equ 2
STACK_SIZE      equ STACK_SLOTS * STACK_SLOT_SIZE
stack_top       equ res_start + (res_end - res_start + 15) / 16 * 16 + STACK_SIZE
RES_KB          equ (stack_top - res_start + 1023) / 1024

        times (512 - ($ - $$) % 512) % 512 db 0
image_end:

STAGE2_SECTORS  equ (image_end - stage2) / 512
