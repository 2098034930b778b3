# The programs that run often and briefly (an installation of a few files, `mkdist crc`
# of a small one) are written again after the link, in one stream of large writes. The
# kernel keeps a file's cached pages in pieces as large as the writes that made them, and
# the linker writes its output a few kilobytes at a time: every start of a program held
# in small pieces maps its code and data page by page at its faults, about 0.2 ms of
# each run of INSTALL here (an empty installation takes 1.5 ms in all). Written again,
# the file is held as a copy that a package manager installed, or one read from a disk,
# already is.
function(write_whole target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/write-whole $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()
