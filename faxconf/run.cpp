// The run of faxconf: its command line, the mode that says what to do, the detection,
// the files, the messages and the exit status (the channel count, or -1, -2, -3).
//
//     faxconf country shutdown fax directory mode voice sender
//
// A command line that stops early is taken as far as it goes: a missing number is 0
// and a missing text is empty; without a directory the run ends at once.
#include "faxconf/faxconf.h"
#include "faxconf/ports.h"

#include <cctype>
#include <climits>
#include <cstring>

enum { DIR_LIMIT = 90 };

long decimal_value(const char *text) {
    if (text == nullptr) return 0;
    const char *p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') p++;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long value = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        // Held where a long cannot overflow; the fields take their low bits anyway.
        if (value < LONG_MAX / 10 - 10) value = value * 10 + (*p - '0');
        p++;
    }
    return negative ? -value : value;
}

namespace {
bool writes_batch(long mode) {
    return mode == 2 || mode == 3 || mode == 4 || mode == 5 || mode == 8 || mode == 9;
}
bool writes_cover(long mode) { return mode == 4 || mode == 5 || mode == 8 || mode == 9; }
} // namespace

int faxconf_run(int argc, char **argv) {
    auto arg = [&](int i) -> const char * {
        return i < argc && argv[i] != nullptr ? argv[i] : nullptr;
    };
    auto text = [&](int i) -> const char * { return arg(i) != nullptr ? arg(i) : ""; };

    long country = decimal_value(arg(1));
    long shutdown = decimal_value(arg(2));
    const char *fax = text(3);
    const char *dir = arg(4);
    long mode = decimal_value(arg(5));
    const char *voice = text(6);
    const char *sender = text(7);

    if (dir == nullptr || dir[0] == '\0') {
        std::printf("\nORVX environment variable not set.  Exiting installation");
        std::fflush(stdout);
        return -1;
    }
    // Every file name is built from the directory in a buffer of 100 bytes.
    if (std::strlen(dir) > DIR_LIMIT) {
        std::printf("\nThe directory %s is longer than %d characters.  Exiting installation\n", dir,
                    DIR_LIMIT);
        std::fflush(stdout);
        return -1;
    }

    init_channel_table(channel_table);
    int count = 0;
    if (mode & 1) {
        std::printf("Performing Orvanto fax channel detection.  Please wait...\n");
        std::printf("(this could take up to 5 minutes)\n\n\n");
        std::fflush(stdout);
        if (!ports_open()) return -1;
        count = detect_channels(0, CHANNEL_COUNT, channel_table);
        ports_close();
        if (count == 0) {
            std::printf("\nno Quintrel boards found");
            std::fflush(stdout);
            return -2;
        }
        std::printf("\n\nPress any key to continue \n\n\n");
        wait_key();

        // The file is reported made only once it is.
        std::fflush(stdout);
        FILE *config = open_product_file(dir, "ORVX.$DC");
        if (config == nullptr) {
            std::printf("Error opening ORVX.$DC file.  Exiting installation\n");
            std::fflush(stdout);
            return -1;
        }
        std::printf("Created configuration file: %s\\orvx.$dc\n", dir);
        std::printf("Configuring Quintrel channels\n");
        if (write_config(config, dir, channel_table, count, country, shutdown, fax) != 0) {
            std::printf("Error writing to ORVX.$DC file.  Exiting installation \n");
            std::fclose(config);
            std::fflush(stdout);
            return -3;
        }
        std::fclose(config);
        std::printf("Closed configuration file: %s\\orvx.$dc\n", dir);
    }

    if (writes_batch(mode)) write_batch_files(dir);
    if (writes_cover(mode)) write_cover_file(dir, fax, voice, sender);

    std::printf("Installation completed successfully.\n");
    std::printf("\n\n\nPress any key to continue\n");
    wait_key();
    return count;
}
