// The system's explanations of operating-system error codes and their retry marks.
// Called by every file, disk and directory operation before its Retry/Abort dialog.
#pragma once

enum { DOSPROB_RETRY = 0x0001 }; // bit 0 of the mark word: the user can clear it

// "Error: " + the explanation of *code (the last error code of the platform layer
// when code is null), or null for code 0. Codes above 509 read as 124. When code is
// given it is replaced by the row's mark word (0 for code 0). The text lives in one
// shared 100-character buffer until the next call.
char *dosprob(unsigned short *code);
