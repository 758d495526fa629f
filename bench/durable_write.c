// SPDX-License-Identifier: MIT
// The least a patch in place must do to be durable: open the image, read
// two sectors, write them back where they were and hand them to storage.
// A yardstick for bench/typical_patch.sh, which times telvaro beside it.
//
//   durable_write IMAGE SECTOR SECTOR
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

enum { kSectorSize = 2048 };

int main(int argc, char** argv) {
  if (argc != 4) {
    fputs("usage: durable_write IMAGE SECTOR SECTOR\n", stderr);
    return 2;
  }
  int fd = open(argv[1], O_RDWR);
  if (fd < 0) {
    perror(argv[1]);
    return 1;
  }
  static unsigned char sectors[2][kSectorSize];
  const off_t at[2] = {(off_t)atol(argv[2]) * kSectorSize, (off_t)atol(argv[3]) * kSectorSize};
  for (int i = 0; i < 2; ++i)
    if (pread(fd, sectors[i], kSectorSize, at[i]) != kSectorSize) return perror("pread"), 1;
  for (int i = 0; i < 2; ++i)
    if (pwrite(fd, sectors[i], kSectorSize, at[i]) != kSectorSize) return perror("pwrite"), 1;
  if (fsync(fd) != 0) return perror("fsync"), 1;
  return close(fd) == 0 ? 0 : 1;
}
